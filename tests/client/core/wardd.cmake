# The client application against the real daemon on the UPS simulator, each
# test in network, mount and host-name namespaces of its own (root only; the
# tests skip otherwise).
gk_add_test(NAME test_client_wardd
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/client_wardd_run.cpp ${CMAKE_SOURCE_DIR}/tests/server/sandbox.cpp
          ${CMAKE_SOURCE_DIR}/tests/comm/netns_setup.cpp
  LIBS gk_client_core gk_upssim
  TIMEOUT 180)
target_compile_definitions(test_client_wardd PRIVATE
  GK_WARDD_PATH="$<TARGET_FILE:_wardd>"
  GK_RECORDER_PATH="${CMAKE_SOURCE_DIR}/tests/server/recorder.sh"
  GK_SOURCE_PATH="${CMAKE_SOURCE_DIR}")
add_dependencies(test_client_wardd _wardd)
