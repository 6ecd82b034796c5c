# xgridkeeper itself under a private X server: in the test process against
# the real daemon on the UPS simulator, and as its own program. xwinshot
# finds a program's window by its title, saves it as a picture or closes it
# (for these runs and for scripts/demo).
if(TARGET gk_toolkit)
  find_package(X11 REQUIRED)
  find_package(PNG REQUIRED)
  add_executable(xwinshot ${CMAKE_CURRENT_SOURCE_DIR}/xwinshot.cpp)
  target_link_libraries(xwinshot PRIVATE X11::X11 PNG::PNG)
endif()
