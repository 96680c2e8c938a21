#pragma once
// The audit trail: audit.dbf in the data folder, one record per field a person's command
// changed (or one per action where no field applies), so an office can see who changed what
// and when. The program only ever appends to it; it is created when missing, with a .cpg file
// saying its text is UTF-8, and each batch of records is on disk before the command says it
// succeeded. Other programs read it as an ordinary dBase III table.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tables/engine.h"
#include "tables/field_desc.h"
#include "tables/value.h"

namespace qtc {

// On-disk name of the trail, in the data folder (the working folder).
inline constexpr const char* kAuditFile = "audit.dbf";

// One change: which command, which table and record (0: none), which field ("" when the
// change is the whole action), the value before and after as text (see auditText). Texts too
// long for their field are cut between UTF-8 characters.
struct AuditChange {
    std::string command;
    std::string table;
    std::int64_t record = 0;
    std::string field;
    std::string oldValue;
    std::string newValue;
};

// Appends `changes` in order to audit.dbf with the time of the engine's clock, creating the
// table when it is missing, and writes them to disk before returning. A failure to create,
// open or write the trail goes to the engine's failure handler like any table write failure.
// Uses the lowest empty work area for the moment; the current area is left as it was.
void recordChanges(Engine& engine, const std::vector<AuditChange>& changes);
inline void recordChange(Engine& engine, const AuditChange& change) {
    recordChanges(engine, {change});
}

// Every field of one record with its value, in the table's field order.
using RecordValues = std::vector<std::pair<std::string, Value>>;
class TableHandle;
// The fields of the current record of `table`.
RecordValues recordValues(TableHandle& table);
// One change per field whose text (auditText) differs between two readings of record `record`
// of `table`, in field order, each naming `command`.
// An empty reading stands for a record that did not exist (added) or no longer does
// (removed): every field with a text on the other side is a change.
std::vector<AuditChange> changesBetween(const std::string& command, const std::string& table,
                                        std::int64_t record, const RecordValues& before,
                                        const RecordValues& after);

// The moment of an entry as the trail shows it: "YYYY-MM-DD HH:MM:SS".
std::string auditTime(const DateTime& t);

// A field value as the trail shows it: text without trailing blanks, dates YYYY-MM-DD (""
// when empty), numbers as stored without blanks, logicals T or F.
std::string auditText(const Value& value);

}  // namespace qtc
