# The toolkit seam, its Qt implementation and the main window.

# Widget tests of every module share the Qt helpers in support/.
target_link_libraries(qtc_test_support PUBLIC Qt6::Widgets)

qtc_test(ui_seam_test ui_seam_test.cpp LIBS qtc_ui)

find_package(Qt6 REQUIRED COMPONENTS Test)
qtc_test(qt_toolkit_test qt_toolkit_test.cpp LIBS qtc_ui_qt Qt6::Test)
qtc_test(main_window_test main_window_test.cpp LIBS qtc_app Qt6::Test)
qtc_test(main_exit_test main_exit_test.cpp LIBS qtc_app)
# Every window's controls where the layout puts them, on the real widgets.
qtc_test(window_layout_test window_layout_test.cpp LIBS qtc_app Qt6::Test)
