#include "payroll/period_clear.h"

#include <string>

#include "commands/table_handle.h"
#include "payroll/shift_records.h"
#include "payroll/table_archive.h"
#include "tables/field_text.h"

namespace qtc {

namespace {

const char* const kShiftFile = "shiftrecord.dbf";
constexpr std::int64_t kCountBatch = 4096;

struct ShiftCounts {
    std::int64_t total = 0;
    std::int64_t open = 0;  // DONE false and not marked deleted
};

ShiftCounts countShifts(TableHandle& shifts) {
    ShiftCounts c;
    c.total = shifts.recCount();
    const FieldDesc* done = shifts.field("DONE");
    const std::size_t recordLength = recordLengthOf(shifts.fields());
    std::string batch;
    for (std::int64_t first = 1; first <= c.total; first += kCountBatch) {
        batch.clear();
        const std::int64_t got =
            shifts.engine().readRecords(shifts.area(), first, kCountBatch, batch);
        for (std::int64_t i = 0; i < got; ++i) {
            const char* rec = batch.data() + static_cast<std::size_t>(i) * recordLength;
            if (rec[0] == '*') continue;
            const char d = done != nullptr ? rec[done->offset] : 'F';
            if (d != 'T' && d != 't' && d != 'Y' && d != 'y') ++c.open;
        }
        if (got < kCountBatch) break;
    }
    return c;
}

std::string shifts(std::int64_t n) { return std::to_string(n) + (n == 1 ? " shift" : " shifts"); }

std::string clearQuestion(const ShiftCounts& counts) {
    std::string question = "Clear the shift table for the next pay period?\r\n\r\n" +
                           shifts(counts.total) + " will be removed";
    if (counts.open > 0) question += ", " + std::to_string(counts.open) + " of them still open";
    return question + ".\r\nA dated copy is kept in the archive folder first.";
}

// What a clearing of the shift table came to, told once the table is given back.
struct ClearOutcome {
    std::string message;  // empty: nothing more to say
    bool cleared = false;
};

// Asks, keeps the dated copy and empties the shift table, wherever this program holds it (or
// opened for the purpose and closed again).
ClearOutcome clearShiftTable(Program& p) {
    TableHandle table = TableHandle::borrow(p, kShiftFile);
    if (!table) return {};
    const ShiftCounts counts = countShifts(table);
    if (counts.total == 0) return {"The shift table holds no shifts. Nothing was cleared."};
    if (!p.ui.askYesNo(clearQuestion(counts), "Clear Payroll")) return {};

    // The copy is taken from the file, so every pending change goes to disk first.
    table.flush();
    const ArchiveResult copy =
        archiveTableCopy(p.engine.fileSystem(), table.fileName(), table.recCount(), p.clock.now());
    if (!copy.error.empty())
        return {"The shift table was not cleared: " + copy.error + ".\r\nNothing was changed."};
    table.zap();
    table.pack();
    return {"The shift table is cleared for the next pay period.\r\nA copy of its " +
                shifts(counts.total) + " is kept in " + copy.path + ".",
            true};
}

}  // namespace

void clearPayPeriod(Program& p) {
    RoutineGuard guard(p.routines, "PAYROLLFILEWIPE");
    const ClearOutcome outcome = clearShiftTable(p);
    const ShiftRecordsWindow window(p.ui);
    if (outcome.cleared && window.isOpen()) window.shifts.refresh();
    if (!outcome.message.empty()) p.ui.msgInfo(outcome.message);
}

}  // namespace qtc
