# The daemon program through outages on the UPS simulator's realistic line
# with its battery model: the outcome of each scenario (shut down or not, and
# the run time left on the battery when the shutdown script started), and a
# client's cancel through the real link.
gk_add_daemon_test(NAME test_outages
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/outages_run.cpp
  LIBS gk_server gk_upssim gk_testpeer
  TIMEOUT 240)
