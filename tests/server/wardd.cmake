# Black-box runs of the daemon program in throw-away installations.
gk_add_test(NAME test_wardd
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/wardd_run.cpp ${CMAKE_CURRENT_SOURCE_DIR}/liveness_run.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/answers_run.cpp ${CMAKE_CURRENT_SOURCE_DIR}/sandbox.cpp
  LIBS gk_server gk_upssim gk_testpeer
  TIMEOUT 180
  SERIAL "^Liveness\\.")
target_compile_definitions(test_wardd PRIVATE
  GK_WARDD_PATH="$<TARGET_FILE:_wardd>"
  GK_RECORDER_PATH="${CMAKE_CURRENT_SOURCE_DIR}/recorder.sh"
  GK_SOURCE_PATH="${CMAKE_SOURCE_DIR}")
add_dependencies(test_wardd _wardd)
