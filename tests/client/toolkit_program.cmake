# The program on the Motif toolkit where there is no X server to show it on:
# what its user reads.
if(TARGET xgridkeeper)
  gk_add_test(NAME test_client_toolkit_program
              SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/toolkit_program_run.cpp
              LIBS gk_testsupport
              ENV "${GK_MOTIF_ENV}")
  target_compile_definitions(test_client_toolkit_program PRIVATE GK_XGRIDKEEPER_PATH="$<TARGET_FILE:xgridkeeper>")
  add_dependencies(test_client_toolkit_program xgridkeeper)
endif()
