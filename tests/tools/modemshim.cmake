# The preload library that gives a test's pseudo-terminal modem-control lines.
add_library(gk_modemshim SHARED ${CMAKE_CURRENT_LIST_DIR}/modemshim.c)
target_link_libraries(gk_modemshim PRIVATE ${CMAKE_DL_LIBS})
set_target_properties(gk_modemshim PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/tools)
if(TARGET test_tools)
  add_dependencies(test_tools gk_modemshim)
endif()
# Not instrumented: it is preloaded ahead of the sanitizer runtime.
set_property(TARGET gk_modemshim PROPERTY COMPILE_OPTIONS "")
set_property(TARGET gk_modemshim PROPERTY LINK_OPTIONS "")
