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

#include "dbf/engine.h"
#include "dbf/field_desc.h"
#include "dbf/value.h"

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

// Readies the trail for the records of a change about to be made, so the program knows before
// the change whether it will be recorded: creates audit.dbf when it is missing; one that is
// damaged or has other fields than the trail's is set aside as audit_YYYYMMDD_HHMMSS.dbf (the
// time of the engine's clock) and a new one started, and the office is told so. Returns "" when
// records can be written; else why not, in words for the office, who are told once per program
// run (FailureHandler::tellOnce) that changes are not being recorded and why. Never raises a
// failure, and touches no work area.
std::string prepareAuditTrail(Engine& engine);

// Appends `changes` in order to audit.dbf with the time of the engine's clock, readying the
// trail first as prepareAuditTrail does, and writes them to disk before returning. The trail
// never ends the program: when it cannot be written the changes go unrecorded and the office
// is told once per run, as above. Touches no work area.
void recordChanges(Engine& engine, const std::vector<AuditChange>& changes);
inline void recordChange(Engine& engine, const AuditChange& change) {
    recordChanges(engine, {change});
}

// Work that must finish or never start (a clear, a rename that moves shifts, Add Shift) is
// framed in the trail by two records of one key, so that work a kill cut short is found at the
// next start: the intent, COMMAND "<work> BEGUN", written before anything is changed, and the
// outcome, COMMAND "<work> ENDED", written after. Both carry the work's TABLE, RECNO and key
// (OLDVALUE); the intent's NEWVALUE holds what the work is to do, the outcome's what came of
// it. An intent outnumbering the outcomes of its key is work that was interrupted.
struct WorkIntent {
    std::string work;              // "CLEAR", "MOVE SHIFTS", "ADD SHIFT"
    std::string table;             // the table the work changes
    std::int64_t record = 0;       // the record it names (0: none)
    std::string key;               // names this piece of work among others of its kind
    std::string detail;            // what it is to do
    std::string when;              // as the trail shows it (unfinishedWork fills it; never written)
    std::int64_t trailRecord = 0;  // the intent's record in audit.dbf (likewise)
};

// One piece of work framed in the trail: the intent is written when it is made, the outcome
// by end(). A frame given up without end() (a refusal on the way) records "not done"; one
// left by a failure report unwinding through it records nothing, and the next start finds the
// work interrupted.
class WorkInTrail {
  public:
    WorkInTrail(Engine& engine, WorkIntent intent);
    ~WorkInTrail();
    WorkInTrail(const WorkInTrail&) = delete;
    WorkInTrail& operator=(const WorkInTrail&) = delete;
    // Records the outcome `result`; later calls do nothing.
    void end(const std::string& result);

  private:
    Engine& engine_;
    WorkIntent intent_;
    int exceptionsAtStart_;
    bool ended_ = false;
};

// The outcome of interrupted work `intent`, recorded as a frame's end() would.
void recordWorkOutcome(Engine& engine, const WorkIntent& intent, const std::string& result);

// The intents in audit.dbf without their outcome, oldest first. Reads the trail without a
// lock and raises no failure: a trail that is missing, damaged or of another structure holds
// none (a damaged one is set aside at the next change).
std::vector<WorkIntent> unfinishedWork(Engine& engine);

// The changes recorded in audit.dbf after its record `after`, texts as the trail holds them;
// read as unfinishedWork reads.
std::vector<AuditChange> changesRecordedAfter(Engine& engine, std::int64_t after);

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
