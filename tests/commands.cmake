# What the commands share: table handles.
qtc_test(table_handle_test table_handle_test.cpp LIBS qtc_commands)
