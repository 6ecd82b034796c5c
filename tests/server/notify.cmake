# The notification, command-file, paging and mail actions of the daemon
# program on the simulator, with recorder scripts; and the identities and
# descriptors of every program the actions start, as root in a mount
# namespace with a test account.
gk_add_test(NAME test_notify_run
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/notify_run.cpp ${CMAKE_CURRENT_SOURCE_DIR}/identity_run.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/sandbox.cpp
  LIBS gk_server gk_upssim
  TIMEOUT 180)
target_compile_definitions(test_notify_run PRIVATE
  GK_WARDD_PATH="$<TARGET_FILE:_wardd>"
  GK_RECORDER_PATH="${CMAKE_CURRENT_SOURCE_DIR}/recorder.sh"
  GK_SOURCE_PATH="${CMAKE_SOURCE_DIR}")
add_dependencies(test_notify_run _wardd)
