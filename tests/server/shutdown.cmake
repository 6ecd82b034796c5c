# A whole shutdown of the daemon program on the simulator, in a throw-away
# installation whose shutdown script is a recorder.
gk_add_daemon_test(NAME test_shutdown_run
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/shutdown_run.cpp
  LIBS gk_server gk_upssim
  TIMEOUT 180)
