# The store's backends: the shared suite on the folder's tables and on a PostgreSQL server the
# test starts itself, two doors at once, a server that goes away, import and export.
qtc_test(store_pg_test store_pg_test.cpp support/pg_server.cpp LIBS qtc_store_pg qtc_payroll)
add_dependencies(store_pg_test timeclock-tables)
# The payroll list's compact shifts.
qtc_test(payroll_shifts_test payroll_shifts_test.cpp LIBS qtc_commands)
