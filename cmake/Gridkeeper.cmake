# Helpers shared by every folder of the build.

# gk_add_test(NAME name SOURCES a.cpp b.cpp [LIBS lib...] [LABELS l...] [TIMEOUT s] [ENV K=V...]
#             [SERIAL regex])
# Builds one GoogleTest binary and registers each of its tests with CTest.
# Tests whose names match SERIAL run alone (real-time checks that a loaded
# machine would otherwise disturb).
function(gk_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT;SERIAL" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} gk_testsupport GTest::gtest GTest::gtest_main)
  set(env "TZ=UTC" "LC_ALL=C" "GK_BUILD_DIR=${CMAKE_BINARY_DIR}" "GK_SOURCE_DIR=${CMAKE_SOURCE_DIR}" ${T_ENV})
  # The discovered tests' properties are passed on as a flat list, which
  # would split a list value such as the environment into separate
  # properties; the environment is set afterwards from a file of its own.
  if(NOT T_LABELS)
    set(T_LABELS ${T_NAME})
  endif()
  gtest_discover_tests(${T_NAME}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}")
  set(env_file "${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_env.cmake")
  file(WRITE "${env_file}"
    "if(${T_NAME}_TESTS)\n"
    "  set_tests_properties(\${${T_NAME}_TESTS} PROPERTIES ENVIRONMENT [==[${env}]==])\n"
    "endif()\n")
  if(T_SERIAL)
    file(APPEND "${env_file}"
      "foreach(_t \${${T_NAME}_TESTS})\n"
      "  if(_t MATCHES [==[${T_SERIAL}]==])\n"
      "    set_tests_properties(\${_t} PROPERTIES RUN_SERIAL TRUE)\n"
      "  endif()\n"
      "endforeach()\n")
  endif()
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${env_file}")
endfunction()

# gk_add_daemon_test(NAME name SOURCES ... [any other gk_add_test option...])
# A gk_add_test whose tests run the real daemon program in a throw-away
# installation (tests/server/sandbox.*) with the recorder scripts: the
# program is built first and its path, the recorder's and the source tree's
# are compiled in.
function(gk_add_daemon_test)
  # Every argument but the name is gk_add_test's.
  cmake_parse_arguments(D "" "NAME" "" ${ARGN})
  gk_add_test(NAME ${D_NAME} ${D_UNPARSED_ARGUMENTS})
  target_sources(${D_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests/server/sandbox.cpp)
  target_compile_definitions(${D_NAME} PRIVATE
    GK_WARDD_PATH="$<TARGET_FILE:_wardd>"
    GK_RECORDER_PATH="${CMAKE_SOURCE_DIR}/tests/server/recorder.sh"
    GK_SOURCE_PATH="${CMAKE_SOURCE_DIR}")
  add_dependencies(${D_NAME} _wardd)
endfunction()

# gk_folder_tests(folder lib...): the folder's *_test.cpp files as one test
# binary test_<folder>, then any *.cmake files of the folder. A folder may
# set GK_SERIAL_TESTS (a regex) first: those tests run alone.
macro(gk_folder_tests folder)
  file(GLOB _gk_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(_gk_tests)
    gk_add_test(NAME test_${folder} SOURCES ${_gk_tests} LIBS ${ARGN} SERIAL "${GK_SERIAL_TESTS}")
  endif()
  file(GLOB _gk_extra CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cmake)
  foreach(_f ${_gk_extra})
    include(${_f})
  endforeach()
endmacro()
