# The whole program under random use, killed while writing, failing writes, bad table files
# and two programs in one folder. Each runs the program's parts in child processes.
find_package(Qt6 REQUIRED COMPONENTS Test)
qtc_test(random_use_test random_use_test.cpp program_driver.cpp LIBS qtc_app Qt6::Test)
qtc_test(killed_write_test killed_write_test.cpp LIBS qtc_payroll)
qtc_test(interrupted_work_test interrupted_work_test.cpp LIBS qtc_payroll)
qtc_test(whole_program_test whole_program_test.cpp program_driver.cpp LIBS qtc_app Qt6::Test)
