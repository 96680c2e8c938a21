# The toolkit seam, its Qt implementation and the main window.

# Widget tests of every module share the Qt helpers in support/.
target_link_libraries(qtc_test_support PUBLIC Qt6::Widgets)
