# The loop on the real clock: idling without spinning, and SIGINT during the
# wait. Short, and kept apart from the fake-clock tests.
gk_add_test(NAME test_common_realtime
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/realtime_loop.cpp
  LIBS gk_common
  LABELS realtime
  TIMEOUT 60)
