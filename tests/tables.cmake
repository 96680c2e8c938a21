# The table storage core: numbers and dates, the engine, the file layer, peers and faults.
qtc_test(tables_numbers_test tables_numbers_test.cpp LIBS qtc_tables)
qtc_test(engine_test engine_test.cpp LIBS qtc_tables)
