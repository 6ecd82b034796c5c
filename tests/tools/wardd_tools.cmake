# Black-box runs of the daemon with the real companion programs.
gk_add_daemon_test(NAME test_wardd_tools
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/wardd_tools.cpp
  LIBS gk_common gk_upssim
  TIMEOUT 180)
add_dependencies(test_wardd_tools gk_modemshim ${GK_TOOL_PROGRAMS})
