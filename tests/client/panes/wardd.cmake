# xgridkeeper's main window on Motif under a private X server against the
# real daemon on the UPS simulator (named pipes, the network off).
if(TARGET xgridkeeper)
  gk_add_daemon_test(NAME test_client_panes_wardd
                     SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/panes_wardd_run.cpp ${CMAKE_CURRENT_SOURCE_DIR}/motif_support.cpp
                             ${GK_TOOLKIT_TEST_SUPPORT}
                     LIBS gk_client_ui gk_toolkit gk_upssim
                     TIMEOUT 300
                     ENV "${GK_MOTIF_ENV}")
endif()
