# The client application against the real daemon on the UPS simulator, each
# test in network, mount and host-name namespaces of its own (root only; the
# tests skip otherwise).
gk_add_daemon_test(NAME test_client_wardd
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/client_wardd_run.cpp
          ${CMAKE_SOURCE_DIR}/tests/comm/netns_setup.cpp
  LIBS gk_client_core gk_upssim
  TIMEOUT 180)
