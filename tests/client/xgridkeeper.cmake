# xgridkeeper itself under a private X server: in the test process against
# the real daemon on the UPS simulator, and as its own program. xwinshot
# finds a program's window by its title, saves it as a picture or closes it
# (for these runs and for scripts/demo).
if(TARGET gk_toolkit)
  find_package(X11 REQUIRED)
  find_package(PNG REQUIRED)
  add_executable(xwinshot ${CMAKE_CURRENT_SOURCE_DIR}/xwinshot.cpp)
  target_link_libraries(xwinshot PRIVATE X11::X11 PNG::PNG)
endif()

if(TARGET xgridkeeper)
  gk_add_daemon_test(NAME test_client_xgridkeeper
                     SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/xgridkeeper_run.cpp ${GK_TOOLKIT_TEST_SUPPORT}
                     LIBS gk_client_ui gk_toolkit gk_upssim
                     TIMEOUT 240
                     ENV "${GK_MOTIF_ENV}")
  target_compile_definitions(test_client_xgridkeeper PRIVATE
    GK_XGRIDKEEPER_PATH="$<TARGET_FILE:xgridkeeper>"
    GK_XWINSHOT_PATH="$<TARGET_FILE:xwinshot>")
  add_dependencies(test_client_xgridkeeper xgridkeeper xwinshot)

  # With the network on: the whole process in a network namespace of its
  # own and on a private host (root only; the test skips otherwise).
  gk_add_daemon_test(NAME test_client_xgridkeeper_net
                     SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/xgridkeeper_net_run.cpp ${GK_TOOLKIT_TEST_SUPPORT}
                             ${CMAKE_SOURCE_DIR}/tests/comm/netns_setup.cpp
                     LIBS gk_client_ui gk_toolkit gk_upssim
                     TIMEOUT 240
                     ENV "${GK_MOTIF_ENV}")
endif()
