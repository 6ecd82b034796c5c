# The main window on the Motif toolkit under a private X server (pictures
# and the colours where the layout puts the status box, bands and alarms).
if(TARGET gk_toolkit)
  gk_add_test(NAME test_client_panes_motif
              SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/panes_motif_test.cpp ${CMAKE_CURRENT_SOURCE_DIR}/motif_support.cpp
                      ${CMAKE_CURRENT_SOURCE_DIR}/../frontend/frontend_support.cpp ${GK_TOOLKIT_TEST_SUPPORT}
              LIBS gk_client_ui gk_toolkit
              TIMEOUT 180
              ENV "${GK_MOTIF_ENV}")
endif()
