#pragma once
// The payroll list: a model made from the store (one block per employee with its shifts, total
// hours and gross pay; then the shifts not paid and those to check), formatted into the payroll
// file "Payroll_" + DT + ".txt".

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/decimal.h"
#include "commands/program.h"
#include "payroll/unpaid_shifts.h"
#include "store/time_clock_store.h"

namespace qtc {

// One employee's block: the employee record's name and rate, the run of shifts under its name
// (places first .. first + count - 1 in the sorted shift table, from 0; the shifts to check
// among them are not listed) and what they come to.
struct PayrollBlock {
    std::string_view name;  // trailing blanks removed; its bytes kept by the list's source
    Decimal rate;
    std::int64_t record = 0;  // of the employee record
    std::uint32_t first = 0;
    std::uint32_t count = 0;
    Decimal totalHours = Decimal::whole(0);  // "0" without any shift; else HOURS' decimals
    Decimal grossPay;
};

struct PayrollList {
    std::string dt;                    // the date text of the heading and the file name
    PayrollSource source;              // its employees are in the blocks
    std::vector<PayrollBlock> blocks;  // one per employee record, in record order
    UnpaidShifts unpaid;
};

// " 2016  January 15" for 15 January 2016.
std::string payrollDateText(const DateTime& today);

// The list of `source` made on `today`. A block lists the open and closed shifts under its
// employee's name (the name rule) and adds up the closed ones' hours; a shift to check (END
// without DONE) is listed only at the end.
PayrollList payrollListOf(PayrollSource source, const DateTime& today);

// The payroll file's text, handed to `put` in pieces of whole lines (each line introduced by
// CR LF); `blockDone` is told each block's employee record number once its text is handed on.
void formatPayrollList(const PayrollList& list, const std::function<void(std::string_view)>& put,
                       const std::function<void(std::int64_t record)>& blockDone = {});

// The same as one text.
std::string payrollListText(const PayrollList& list);

// "Generate Payroll List": asks the store for the employees and the sorted shifts, writes the
// payroll file complete (an earlier list of the same day is kept in the archive folder first)
// and offers to open it. A store that refuses gets its message and nothing is written.
void writePayrollList(Program& p);

}  // namespace qtc
