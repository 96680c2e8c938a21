# Scans, lists, the list output and the table sort; the fuzz corpus replayed under ctest.
qtc_test(table_sort_test table_sort_test.cpp LIBS qtc_dbf)
qtc_test(table_bulk_test table_bulk_test.cpp LIBS qtc_dbf)

add_executable(fuzz_replay ${CMAKE_SOURCE_DIR}/fuzz/open_table_fuzz.cpp
                           ${CMAKE_SOURCE_DIR}/fuzz/replay_main.cpp)
target_link_libraries(fuzz_replay PRIVATE qtc_dbf qtc_testing)
qtc_warnings(fuzz_replay)
add_test(NAME fuzz_replay COMMAND fuzz_replay ${CMAKE_SOURCE_DIR}/fuzz/corpus)
set_tests_properties(fuzz_replay PROPERTIES TIMEOUT 300)
