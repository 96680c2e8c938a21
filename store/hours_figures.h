#pragma once
// What the hours report is made from, as a store gives it in one unit of work: the employees,
// and per name the closed shifts of a range of days over the shift table and every archived
// period, added up by the report's rules (store/hours_count.h). A backend reads the shifts
// its own way and hands each one to an HoursCount.
//
// What counts: shifts not marked deleted that are closed by the one rule for a shift's state
// (store/records.h) and whose date is a day read. A shift whose END is filled but whose DONE
// is not true is "to check": listed, never counted. A shift is known by its name, date and
// start time (trailing blanks removed). The shift table is read first, then the archived
// periods oldest first; a shift belongs to the first of them that holds it (closed or to
// check) and is passed over in every later one. Within one of them every shift counts, as the
// payroll list paid each of them. An archived shift of a name that the audit trail records as
// renamed counts under the new name when it started before the rename (renames followed in
// the order they were made).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/date.h"
#include "base/decimal.h"
#include "store/time_clock_store.h"

namespace qtc {

// The days the report covers. With `weekStart` (0 Sunday .. 6 Saturday) the figures also
// give the hours of each week and those of the first week before `from`.
struct HoursQuery {
    Date from, to;  // valid, non-empty, from not after to
    std::optional<int> weekStart;
};

// The counted shifts of one name (the name they count under).
struct NameHours {
    std::string name;  // trailing blanks removed
    std::int64_t shifts = 0;
    Decimal hours = Decimal(0, 2);  // the exact sum of the hours
    // With weeks: the hours of the range's first week worked before `from`, and the hours of
    // each week of the range (week 0 holds `from`).
    Decimal hoursBefore = Decimal(0, 2);
    std::vector<Decimal> weekHours;
};

// A shift whose END is filled but whose DONE is not true: not counted, listed for the office.
struct ShiftToCheck {
    std::string name, start, end;  // trailing blanks removed
    Date date;
    Decimal hours = Decimal(0, 2);
    std::string table;  // where it is kept, as in HoursFigures::tables
};

// Archived shifts counted under a name other than the one they were recorded with.
struct RenameFollowed {
    std::string oldName, newName;
    std::int64_t shifts = 0;  // counted in the range
};

// An employee change of name as the audit trail records it.
struct NameRename {
    std::string when;  // "YYYY-MM-DD HH:MM:SS"
    std::string oldName, newName;
};

struct HoursFigures {
    // The employee records not marked deleted, in record order.
    std::vector<PayrollEmployee> employees;
    KeptNames employeeNames;
    // Every name with shifts counted in the range, in byte order of the names.
    std::vector<NameHours> names;
    // Where the shifts were read, in that order: "shiftrecord.dbf", then "archive/" and each
    // archived period's name.
    std::vector<std::string> tables;
    // Shifts to check dated within the range, in the order met.
    std::vector<ShiftToCheck> toCheck;
    // The renames that moved counted shifts, in byte order of the old and the new names.
    std::vector<RenameFollowed> renames;
    // Why the audit trail's renames could not be followed ("" when they were, or there is
    // none): archived shifts then count under the names they were recorded with.
    std::string renameProblem;
};

}  // namespace qtc
