# The office lock, the door terminal, F1's guide, the shared folder and the program's own command
# line (the passphrase set at a terminal, a second start); the latter run the built program.
qtc_test(office_test office_test.cpp LIBS qtc_app Qt6::Test util)
if(TARGET timeclock)
  add_dependencies(office_test timeclock)
endif()
