#pragma once
// The end of the payroll file: the shifts the list does not pay, and the shifts to check.

#include <cstdint>
#include <string>
#include <vector>

#include "store/time_clock_store.h"

namespace qtc {

// A paid shift longer than this probably lacks its END SHIFT.
inline constexpr int kHoursToCheck = 16;

// One shift listed after the employee blocks: its place in PayrollSource::shifts and the run
// (PayrollSource::runs) it belongs to.
struct UnpaidLine {
    std::uint32_t place = 0;
    std::uint32_t run = 0;
};

// The shifts listed after the employee blocks, each list in name (byte order, trailing blanks
// removed), date, start order, shifts of equal keys in shift table order.
struct UnpaidShifts {
    // Open shifts, and closed ones under a name no employee record carries.
    std::vector<UnpaidLine> notPaid;
    // Closed shifts of an employee, longer than kHoursToCheck hours or whose hours END SHIFT left
    // to the office (hoursLeftToOffice): paid, but the office should look.
    std::vector<UnpaidLine> paidToCheck;
    // Shifts with an END but never closed (the state rule's "to check"): not paid anywhere.
    std::vector<UnpaidLine> unpaidToCheck;
};

// `paidRuns[r]`: an employee record carries the name of run r, so its closed shifts are paid.
UnpaidShifts unpaidShiftsOf(const PayrollSource& source, const std::vector<bool>& paidRuns);

// The text of the lists, each under its heading and each line introduced by CR LF; "" when
// there is nothing to list.
std::string unpaidShiftsText(const PayrollSource& source, const UnpaidShifts& unpaid);

struct UnpaidCounts {
    std::int64_t notPaid = 0;
    std::int64_t toCheck = 0;  // paid and unpaid ones together
};

UnpaidCounts unpaidCounts(const UnpaidShifts& unpaid);

// What the message after the run adds for `counts`; "" when nothing was listed.
std::string unpaidSummary(const UnpaidCounts& counts);

}  // namespace qtc
