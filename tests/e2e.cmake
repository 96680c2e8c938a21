# The door driven as people use it: the real program on Xvfb under a window manager, the real
# pointer and keys moved by xdotool, the shifts read back with python3-dbfread.
if(TARGET timeclock AND TARGET timeclock-tables)
  find_package(Qt6 REQUIRED COMPONENTS Gui)
  add_executable(x_screenshot ${CMAKE_CURRENT_SOURCE_DIR}/e2e/x_screenshot.cpp)
  target_link_libraries(x_screenshot PRIVATE Qt6::Gui)
  qtc_warnings(x_screenshot)
  add_test(NAME e2e.door
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/door_test.sh $<TARGET_FILE:timeclock>
                   $<TARGET_FILE:timeclock-tables> ${CMAKE_BINARY_DIR}
                   $<TARGET_FILE:x_screenshot>)
  # 77: Xvfb is not installed. Run alone: the timings of a loaded machine are not the test's.
  set_tests_properties(e2e.door PROPERTIES LABELS e2e TIMEOUT 180 SKIP_RETURN_CODE 77
                                           RUN_SERIAL TRUE)
endif()
