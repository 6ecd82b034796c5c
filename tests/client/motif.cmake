# The toolkit's contract on the Motif back end. Each test process starts its
# own X server (Xvfb on a free display), so the tests run in parallel and
# need no display of their own. Motif, Xt and fontconfig keep caches for the
# life of the process; the suppressions name only those libraries' own
# allocation sites.
if(TARGET gk_toolkit)
  gk_add_test(NAME test_client_motif
              SOURCES ${GK_TOOLKIT_CONTRACT} ${CMAKE_CURRENT_SOURCE_DIR}/toolkit_demo_test.cpp ${GK_TOOLKIT_TEST_SUPPORT}
              LIBS gk_toolkit
              TIMEOUT 180
              ENV "${GK_MOTIF_ENV}")
endif()
