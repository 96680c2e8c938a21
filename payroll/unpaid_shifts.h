#pragma once
// The end of the payroll file: the shifts the list did not pay, and the paid shifts to check.

#include <cstdint>
#include <string>

#include "commands/table_handle.h"

namespace qtc {

struct UnpaidCounts {
    std::int64_t notPaid = 0;  // under a name no employee record has, or still open
    std::int64_t toCheck = 0;  // paid, longer than kHoursToCheck hours
};

// A paid shift longer than this probably lacks its END SHIFT.
inline constexpr int kHoursToCheck = 16;

// Writes to `out`, after the employee blocks, the shifts of `shifts` (records marked deleted
// left out) that no employee block paid (no employee of `employees` carries the name by the
// clocking rule, or the shift is still open) and then the paid ones of more than
// kHoursToCheck hours, each under its heading with name, date, start, end and hours. Writes
// nothing when there are none. Both tables' record pointers are left anywhere.
UnpaidCounts writeUnpaidShifts(TableHandle& employees, TableHandle& shifts, LineSink& out);

// What the message after the run adds for `counts`; "" when nothing was listed.
std::string unpaidSummary(const UnpaidCounts& counts);

}  // namespace qtc
