# Speed at scale: the payroll list's search for each employee's shifts against the plain walk.
qtc_test(payroll_equivalence_test payroll_equivalence_test.cpp LIBS qtc_office)
