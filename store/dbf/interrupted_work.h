#pragma once
// Work on the tables that must finish or never start, as the audit trail frames it
// (WorkInTrail), and what the next start does with work a kill cut short:
//   CLEAR        the archive copy is complete before the shift table is changed. With a copy,
//                the clear is finished: the records of the copy still in the table go. Without
//                one, nothing was changed; a working file of the copy is removed.
//   MOVE SHIFTS  a rename that moves the old name's shifts stores the new name first. When the
//                employee record holds the new name, every shift still under the old one moves;
//                when it does not, nothing was changed.
//   ADD SHIFT    the shift is written before its audit records. When the record it was to take
//                holds it, its audit records are written; else it was not added.
// Each finding is recorded as the work's outcome and told to the office.

#include <cstdint>
#include <string>

#include "dbf/engine.h"
#include "store/dbf/audit_trail.h"
#include "store/records.h"

namespace qtc {

// On-disk names of the framed work (COMMAND "<work> BEGUN" / "<work> ENDED"): never change them.
inline constexpr const char* kClearWork = "CLEAR";
inline constexpr const char* kMoveShiftsWork = "MOVE SHIFTS";
inline constexpr const char* kAddShiftWork = "ADD SHIFT";

// The intent of Add Shift storing `shift` (name, date, start, end) closed as record `record`
// of `table`: its key is "<name> <YYYY-MM-DD> <start>-<end>".
WorkIntent addShiftIntent(const Shift& shift, const std::string& table, std::int64_t record);

// Finishes or closes the framed work of the data folder (the working folder) that has no
// outcome, oldest first, and records each outcome. Work whose tables another program holds is
// left for a later start (it may be that program's work in progress). What was found and done,
// in words for the office, one paragraph per piece of work; "" when there was none. Raises no
// failure.
std::string finishInterruptedWork(Engine& engine);

}  // namespace qtc
