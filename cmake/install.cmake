# Install rules, the desktop entry with its launcher and icons, and the Debian package.
#
# Installed layout (prefix /usr in the package, /usr/local by default for cmake --install):
#   bin/timeclock             the program; it works in its current folder (options: see --help)
#   bin/timeclock-tables      the companion command that creates the two tables
#   bin/timeclock-report      the hours report of a data folder for a range of dates
#   bin/quillex-timeclock     the launcher: picks the data folder, creates the tables, starts the
#                             program there; it finds the other two next to itself
#   share/applications/quillex-timeclock.desktop
#   share/icons/hicolor/<N>x<N>/apps/quillex-timeclock.png
#   share/doc/quillex-timeclock/  copyright (MIT), the user guide (HTML when cmark is at hand at
#                             build time, else Markdown) with its screenshots; F1 opens it
include(GNUInstallDirs)

# Installing (and so cpack) takes what the build made and does not first rebuild every test
# program: build, then install or package.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

install(TARGETS timeclock RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET timeclock-tables)
  install(TARGETS timeclock-tables RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
if(TARGET timeclock-report)
  install(TARGETS timeclock-report RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(PROGRAMS ${CMAKE_CURRENT_SOURCE_DIR}/packaging/quillex-timeclock
        DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/packaging/quillex-timeclock.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# The clock logo is drawn at build time, each size at its own resolution.
set(QTC_ICON_SIZES 16 22 24 32 48 64 128 256)
find_package(Qt6 REQUIRED COMPONENTS Gui)
add_executable(qtc_make_icons ${CMAKE_CURRENT_SOURCE_DIR}/packaging/make_icons.cpp)
target_link_libraries(qtc_make_icons PRIVATE Qt6::Gui)
set(_qtc_icon_root ${CMAKE_CURRENT_BINARY_DIR}/icons/hicolor)
set(_qtc_icon_files)
foreach(_size ${QTC_ICON_SIZES})
  list(APPEND _qtc_icon_files ${_qtc_icon_root}/${_size}x${_size}/apps/quillex-timeclock.png)
endforeach()
add_custom_command(OUTPUT ${_qtc_icon_files}
                   COMMAND qtc_make_icons ${_qtc_icon_root} ${QTC_ICON_SIZES}
                   DEPENDS qtc_make_icons
                   COMMENT "Drawing the clock logo icons")
add_custom_target(qtc_icons ALL DEPENDS ${_qtc_icon_files})
install(DIRECTORY ${_qtc_icon_root} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons
        FILES_MATCHING PATTERN "*.png")

# The user guide: the README's part for users, made at build time.
set(QTC_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/quillex-timeclock)
find_program(QTC_CMARK cmark)
set(_qtc_doc_out ${CMAKE_CURRENT_BINARY_DIR}/doc)
if(QTC_CMARK)
  set(_qtc_guide ${_qtc_doc_out}/user-guide.html)
else()
  set(_qtc_guide ${_qtc_doc_out}/user-guide.md)
endif()
add_custom_command(OUTPUT ${_qtc_guide}
                   COMMAND ${CMAKE_COMMAND} -DREADME=${CMAKE_CURRENT_SOURCE_DIR}/README.md
                           -DOUT_DIR=${_qtc_doc_out} -DCMARK=${QTC_CMARK}
                           -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/user_guide.cmake
                   DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/README.md
                           ${CMAKE_CURRENT_SOURCE_DIR}/cmake/user_guide.cmake
                   COMMENT "Making the user guide from the README")
add_custom_target(qtc_user_guide ALL DEPENDS ${_qtc_guide})
install(FILES ${_qtc_guide} ${CMAKE_CURRENT_SOURCE_DIR}/packaging/copyright
        DESTINATION ${QTC_DOC_DIR})
install(DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/docs/screenshots DESTINATION ${QTC_DOC_DIR}
        FILES_MATCHING PATTERN "*.png")

# Debian package: cpack -G DEB in the build folder.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillex-timeclock)
set(CPACK_PACKAGE_VENDOR "Quillex")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "time clock and payroll aid for businesses with hourly staff")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_NAME quillex-timeclock)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Quillex Time Clock developers <timeclock@quillex.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Employees start and end their shifts by typing their name; the worked time
is stored in decimal hours. A personnel window keeps each employee's address,
telephone numbers and hourly pay rate, and at the end of a pay period the
payroll list gives every employee's shifts, total hours and gross pay in a
plain text file.
.
The data is kept in dBase III table files in one folder per user, chosen and
prepared by the menu launcher on the first start.")
# The libraries come from dpkg-shlibdeps, which reads what the binaries link to; without it they
# are named by hand. The fonts the windows are drawn in are named in any case: nothing links to
# them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation2")
find_program(QTC_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(QTC_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libqt6widgets6 (>= 6.4), libqt6gui6 (>= 6.4),"
         " libqt6network6 (>= 6.4), libqt6core6 (>= 6.4), libsodium23 (>= 1.0.18),"
         " libstdc++6 (>= 12), libgcc-s1 (>= 7), libc6 (>= 2.34)")
endif()
# xdg-open opens the data folder from the launcher, and a browser shows the user guide.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
