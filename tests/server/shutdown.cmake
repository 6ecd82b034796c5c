# A whole shutdown of the daemon program on the simulator, in a throw-away
# installation whose shutdown script is a recorder.
gk_add_test(NAME test_shutdown_run
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/shutdown_run.cpp ${CMAKE_CURRENT_SOURCE_DIR}/sandbox.cpp
  LIBS gk_server gk_upssim
  TIMEOUT 180)
target_compile_definitions(test_shutdown_run PRIVATE
  GK_WARDD_PATH="$<TARGET_FILE:_wardd>"
  GK_RECORDER_PATH="${CMAKE_CURRENT_SOURCE_DIR}/recorder.sh"
  GK_SOURCE_PATH="${CMAKE_SOURCE_DIR}")
add_dependencies(test_shutdown_run _wardd)
