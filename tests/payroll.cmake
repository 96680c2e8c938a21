# The shift records window, the payroll list and the period clearing.

qtc_test(payroll_test payroll_test.cpp LIBS qtc_payroll)
