# The end-to-end tests again, each in a network namespace of its own on the
# link's real ports (root only; they skip otherwise).
gk_add_test(NAME test_comm_netns
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/e2e_test.cpp ${CMAKE_CURRENT_SOURCE_DIR}/netns_setup.cpp
  LIBS gk_comm gk_testpeer)
target_compile_definitions(test_comm_netns PRIVATE GK_NETNS=1)
