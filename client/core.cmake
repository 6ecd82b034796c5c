# The client's core: start-up, connection, login, alerts and server
# discovery. It needs no display and does not link the toolkit layer.
add_library(gk_client_core STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/clientapp.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/clictrl.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/cliendev.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/clibindery.cpp)
target_include_directories(gk_client_core PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(gk_client_core PUBLIC gk_comm gk_common)
