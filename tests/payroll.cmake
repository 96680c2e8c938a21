# The shift records window, the payroll list and the period clearing.

qtc_test(payroll_test payroll_test.cpp LIBS qtc_office)
qtc_test(list_output_test list_output_test.cpp LIBS qtc_office)

find_package(Qt6 REQUIRED COMPONENTS Test)
qtc_test(payroll_widget_test payroll_widget_test.cpp LIBS qtc_office qtc_ui_qt Qt6::Test)

# Files the program writes, tried as an adversary would.
qtc_test(safe_files_test safe_files_test.cpp LIBS qtc_app qtc_office qtc_personnel)

# Corrections in SHIFTS RECORDED and the audit trail of every command.
qtc_test(corrections_test corrections_test.cpp LIBS qtc_office qtc_personnel qtc_shifts)
qtc_test(corrections_widget_test corrections_widget_test.cpp LIBS qtc_office qtc_ui_qt Qt6::Test)

# Who is in now: the open shifts, from SHIFTS RECORDED.
qtc_test(who_is_in_test who_is_in_test.cpp LIBS qtc_office qtc_ui_qt Qt6::Test)

# Lists and the user guide shown and printed inside the program.
qtc_test(viewer_test viewer_test.cpp LIBS qtc_ui_qt Qt6::Test)
