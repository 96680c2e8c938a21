#pragma once
// The typed records of the time clock, as every store hands them out and takes them in. Field
// names and widths on disk belong to a backend; the limits a command must know (how long a name
// may be, how large HOURS may grow) come from StoreLimits.

#include <cstdint>
#include <optional>
#include <string>

#include "base/date.h"
#include "base/decimal.h"

namespace qtc {

struct Employee {
    std::int64_t record = 0;  // 1-based place in the store; 0 before it is stored
    std::string name;         // text fields as stored, trailing blanks removed
    std::string address, city, province, postal, country, phone1, phone2, email;
    Decimal payRate = Decimal(0, 2);
    bool deleted = false;
};

struct Shift {
    std::int64_t record = 0;  // 1-based place in the store; 0 before it is stored
    std::string name;         // trailing blanks removed
    Date date;                // empty when none is stored
    std::string start;        // "HH:MM:SS" as stored, trailing blanks removed
    std::string end;          // blank while the shift is open
    bool done = false;
    Decimal hours = Decimal(0, 2);
    bool deleted = false;
};

// Every part of the program classifies a shift by this one rule:
//   DONE true                      closed: paid by the payroll list, counted by the report;
//   DONE not true, END blank       open: END SHIFT closes it, START SHIFT refuses a second one;
//   DONE not true, END filled      to check (another program wrote END without DONE): not paid,
//                                  listed for the office, never closed again by END SHIFT and
//                                  not blocking START SHIFT.
// A shift marked deleted counts nowhere; callers leave those out first.
enum class ShiftState { Open, Closed, ToCheck };

// The rule on what a backend reads: DONE as true or not, END as blank (only blanks) or not.
inline ShiftState shiftState(bool done, bool endBlank) {
    if (done) return ShiftState::Closed;
    return endBlank ? ShiftState::Open : ShiftState::ToCheck;
}

inline bool endIsBlank(const std::string& end) {
    return end.find_first_not_of(' ') == std::string::npos;
}

inline ShiftState shiftState(const Shift& s) { return shiftState(s.done, endIsBlank(s.end)); }

// A shift END SHIFT may close: not marked deleted, and open by the rule above.
inline bool isOpenShift(const Shift& s) { return !s.deleted && shiftState(s) == ShiftState::Open; }

// One entry of the audit trail (see commands/audit_trail.h for what the texts hold).
struct AuditEntry {
    std::string when;  // "YYYY-MM-DD HH:MM:SS", local time
    std::string command, table;
    std::int64_t record = 0;
    std::string field, oldValue, newValue;
};

// What the store can hold, for the checks a command makes before asking it to store.
struct StoreLimits {
    int nameWidth = 30;  // bytes a stored name holds
    int hoursWidth = 5;  // HOURS: width and decimals of the stored number; 0: not known
    int hoursDecimals = 2;
};

}  // namespace qtc
