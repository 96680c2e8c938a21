# Failure messages, ErrorLog.Htm, the failure reporter; the fatal path run in child processes.
qtc_test(failure_test failure_test.cpp LIBS qtc_app)
qtc_test(fatal_path_test fatal_path_test.cpp LIBS qtc_app)
