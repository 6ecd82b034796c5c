# Black-box runs of the daemon with the real companion programs.
gk_add_test(NAME test_wardd_tools
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/wardd_tools.cpp ${CMAKE_SOURCE_DIR}/tests/server/sandbox.cpp
  LIBS gk_common gk_upssim
  TIMEOUT 180)
target_compile_definitions(test_wardd_tools PRIVATE
  GK_WARDD_PATH="$<TARGET_FILE:_wardd>"
  GK_RECORDER_PATH="${CMAKE_SOURCE_DIR}/tests/server/recorder.sh"
  GK_SOURCE_PATH="${CMAKE_SOURCE_DIR}")
add_dependencies(test_wardd_tools _wardd gk_modemshim ${GK_TOOL_PROGRAMS})
