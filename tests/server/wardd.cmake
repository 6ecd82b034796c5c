# Black-box runs of the daemon program in throw-away installations.
gk_add_daemon_test(NAME test_wardd
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/wardd_run.cpp ${CMAKE_CURRENT_SOURCE_DIR}/liveness_run.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/answers_run.cpp
  LIBS gk_server gk_upssim gk_testpeer
  TIMEOUT 180
  SERIAL "^Liveness\\.")
