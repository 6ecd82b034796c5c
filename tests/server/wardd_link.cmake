# The daemon program's client link end to end: the real daemon on the UPS
# simulator in a throw-away installation, each test in a network namespace
# and a mount namespace of its own (root only; the tests skip otherwise),
# on the link's real ports, with a fixture account database.
gk_add_daemon_test(NAME test_wardd_link
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/wardd_link_run.cpp
          ${CMAKE_SOURCE_DIR}/tests/comm/netns_setup.cpp
  LIBS gk_server gk_upssim gk_testpeer
  TIMEOUT 180)
