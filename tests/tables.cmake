# The table storage core: numbers and dates, the engine, the file layer, peers and faults.
qtc_test(tables_numbers_test tables_numbers_test.cpp LIBS qtc_dbf)
qtc_test(engine_test engine_test.cpp LIBS qtc_dbf)
qtc_test(tables_file_test tables_file_test.cpp LIBS qtc_dbf)
qtc_test(tables_peer_test tables_peer_test.cpp LIBS qtc_dbf)
qtc_test(tables_tool_test tables_tool_test.cpp LIBS qtc_dbf)
add_dependencies(tables_tool_test timeclock-tables)
