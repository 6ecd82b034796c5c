# The link's test peer, shared by the end-to-end tests and the benchmark.
if(NOT TARGET gk_testpeer)
  file(GLOB _gk_peer_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/peer/*.cpp)
  add_library(gk_testpeer STATIC ${_gk_peer_sources})
  target_include_directories(gk_testpeer PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(gk_testpeer PUBLIC gk_comm)
endif()
target_link_libraries(test_comm PRIVATE gk_testpeer)
