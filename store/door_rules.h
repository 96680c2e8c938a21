#pragma once
// The refusals of START SHIFT and END SHIFT, the same whichever store holds the shifts.

#include <optional>
#include <string>

#include "base/date.h"
#include "store/time_clock_store.h"

namespace qtc {

// Why `entry` cannot name anyone at START SHIFT, checked before anything is read: no name, a
// control character, longer than an employee's name (`employeeNameWidth`) or a shift's name
// (`shiftNameWidth`) can be. nullopt when it can.
std::optional<Refusal> startEntryRefusal(const std::string& entry, int employeeNameWidth,
                                         int shiftNameWidth);
// The same at END SHIFT, where only the shift's name counts.
std::optional<Refusal> endEntryRefusal(const std::string& entry, int shiftNameWidth);

Refusal noEmployeeNamed(const std::string& entry);
// `start` as stored, trailing blanks removed.
Refusal shiftStillOpen(const std::string& entry, const Date& date, const std::string& start);
Refusal noOpenShiftUnder(const std::string& entry);
// A table or database that cannot be reached: nothing was changed.
Refusal unavailable(const std::string& message);

}  // namespace qtc
