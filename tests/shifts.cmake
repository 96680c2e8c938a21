qtc_test(shifts_test shifts_test.cpp LIBS qtc_shifts)
