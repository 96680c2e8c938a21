find_package(Qt6 REQUIRED COMPONENTS Test)
qtc_test(shifts_test shifts_test.cpp LIBS qtc_shifts)
qtc_test(shifts_widget_test shifts_widget_test.cpp LIBS qtc_shifts qtc_ui_qt Qt6::Test)
# PINs at the door and in the employee window.
qtc_test(door_pin_test door_pin_test.cpp LIBS qtc_shifts qtc_personnel)
