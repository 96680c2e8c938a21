# The menu launcher, and the Debian package built, unpacked and started as a user would.
if(TARGET timeclock-tables)
  add_test(NAME release.launcher
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/launcher_test.sh
                   ${CMAKE_SOURCE_DIR}/packaging/quillex-timeclock $<TARGET_FILE:timeclock-tables>)
  set_tests_properties(release.launcher PROPERTIES LABELS release TIMEOUT 60)

  find_program(QTC_DPKG_DEB dpkg-deb)
  if(QTC_DPKG_DEB)
    # On X the package test also closes the main window through its close box.
    set(_x_close "")
    find_package(X11 QUIET)
    if(X11_FOUND)
      add_executable(x_close_window ${CMAKE_CURRENT_SOURCE_DIR}/x_close_window.cpp)
      target_link_libraries(x_close_window PRIVATE X11::X11)
      qtc_warnings(x_close_window)
      set(_x_close $<TARGET_FILE:x_close_window>)
    endif()
    add_test(NAME release.package
             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/release_test.sh ${CMAKE_BINARY_DIR}
                     ${CMAKE_CPACK_COMMAND} ${_x_close})
    set_tests_properties(release.package PROPERTIES LABELS release TIMEOUT 120)
  endif()
endif()
