# The hours report: its computation, the timeclock-report command and the reportscr window.

qtc_test(hours_report_test hours_report_test.cpp LIBS qtc_office)
add_dependencies(hours_report_test timeclock-report)

find_package(Qt6 REQUIRED COMPONENTS Test)
qtc_test(report_window_test report_window_test.cpp LIBS qtc_office qtc_ui_qt Qt6::Test)
