#pragma once
// The typed records of the time clock, as every store hands them out and takes them in. Field
// names and widths on disk belong to a backend; the limits a command must know (how long a name
// may be, how large HOURS may grow) come from StoreLimits.

#include <cstdint>
#include <optional>
#include <string>

#include "tables/date.h"
#include "tables/decimal.h"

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

// An open shift is one whose DONE is not true; a shift marked deleted counts nowhere.
inline bool isOpenShift(const Shift& s) { return !s.deleted && !s.done; }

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
