# The stand-in companion daemon the simple-signalling tests start.
add_executable(fake_haldend ${CMAKE_CURRENT_SOURCE_DIR}/fakehaldend.cpp)
target_include_directories(fake_haldend PRIVATE ${CMAKE_SOURCE_DIR})
add_dependencies(test_ups fake_haldend)
target_compile_definitions(test_ups PRIVATE GK_FAKE_HALDEND="$<TARGET_FILE:fake_haldend>")
