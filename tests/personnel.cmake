# The personnel window and its commands.

qtc_test(personnel_test personnel_test.cpp LIBS qtc_personnel)

find_package(Qt6 REQUIRED COMPONENTS Test)
qtc_test(personnel_widget_test personnel_widget_test.cpp LIBS qtc_personnel qtc_ui_qt Qt6::Test)
