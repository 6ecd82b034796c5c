# xgridkeeper's main window on Motif under a private X server against the
# real daemon on the UPS simulator (named pipes, the network off).
if(TARGET xgridkeeper)
  gk_add_test(NAME test_client_panes_wardd
              SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/panes_wardd_run.cpp ${CMAKE_CURRENT_SOURCE_DIR}/motif_support.cpp
                      ${GK_TOOLKIT_TEST_SUPPORT} ${CMAKE_SOURCE_DIR}/tests/server/sandbox.cpp
              LIBS gk_client_ui gk_toolkit gk_upssim
              TIMEOUT 300
              ENV "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/../motif.supp:print_suppressions=0")
  target_compile_definitions(test_client_panes_wardd PRIVATE
    GK_WARDD_PATH="$<TARGET_FILE:_wardd>"
    GK_RECORDER_PATH="${CMAKE_SOURCE_DIR}/tests/server/recorder.sh"
    GK_SOURCE_PATH="${CMAKE_SOURCE_DIR}")
  add_dependencies(test_client_panes_wardd _wardd)
endif()
