# The personnel window and its commands.

qtc_test(personnel_test personnel_test.cpp LIBS qtc_personnel)
