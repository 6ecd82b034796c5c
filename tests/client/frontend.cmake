# The client's window framework, front end and menu commands, on the
# in-memory toolkit (tables of what the toolkit was asked to do).
file(GLOB _gk_frontend_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/frontend/*_test.cpp)
gk_add_test(NAME test_client_frontend
            SOURCES ${_gk_frontend_tests} ${CMAKE_CURRENT_SOURCE_DIR}/frontend/frontend_support.cpp
                    ${GK_TOOLKIT_TEST_SUPPORT}
            LIBS gk_client_ui gk_toolkit_mem)
