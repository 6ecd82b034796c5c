# The notification, command-file, paging and mail actions of the daemon
# program on the simulator, with recorder scripts; and the identities and
# descriptors of every program the actions start, as root in a mount
# namespace with a test account.
gk_add_daemon_test(NAME test_notify_run
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/notify_run.cpp ${CMAKE_CURRENT_SOURCE_DIR}/identity_run.cpp
  LIBS gk_server gk_upssim
  TIMEOUT 180)
