#pragma once
// The payroll list: sorts the shift table into sortedshiftrecord.dbf and writes the payroll
// file "Payroll_" + DT + ".txt" with one block per employee (the shifts listed under the
// employee's name, the total hours and the gross pay).

#include <cstdint>
#include <string>

#include "commands/program.h"
#include "commands/table_handle.h"
#include "tables/clock.h"
#include "tables/decimal.h"

namespace qtc {

// The run values of one payroll list (the employee's name is Program::eName).
struct PayrollRun {
    std::string dt;    // date text: year in 5, two blanks, month name, day in 3
    std::string file;  // "Payroll_" + dt + ".txt"
    Decimal eRate;     // PAYRATE of the current employee, with the field's decimals
    Decimal eTtlHours;
    Decimal grossPay;
    std::int64_t employees = 0;  // blocks written
};

// " 2016  January 15" for 15 January 2016.
std::string payrollDateText(const DateTime& today);

// "Generate Payroll List". Uses employee.dbf and shiftrecord.dbf where this program already
// holds them (their record positions are kept) and opens them otherwise; a table held by
// another program gets a message naming it and nothing is written. Shifts marked deleted are
// left out. Afterwards the tables the run opened itself (the sorted table included) are
// closed again, the payroll file is closed complete, and the current work area is the one
// that was current before.
void writePayrollList(Program& p);

// From the current record of `employees`: p.eName = NAME as stored, run.eRate = PAYRATE.
void readEmployeePay(Program& p, TableHandle& employees, PayrollRun& run);

}  // namespace qtc
