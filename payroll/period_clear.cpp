#include "payroll/period_clear.h"

#include <string>

#include "commands/audit_trail.h"
#include "commands/table_handle.h"
#include "payroll/shift_records.h"
#include "payroll/table_archive.h"
#include "payroll/table_on_disk.h"
#include "tables/field_text.h"
#include "ui/progress.h"

namespace qtc {

namespace {

const char* const kShiftFile = "shiftrecord.dbf";
constexpr std::int64_t kCountBatch = 4096;

struct ShiftCounts {
    std::int64_t total = 0;
    std::int64_t open = 0;  // DONE false and not marked deleted: kept for the next period
    std::int64_t removed() const { return total - open; }
};

// A record the clear removes: marked deleted, or a closed shift. Everything else is a shift
// still in progress, which belongs to the next period. `rec` is the stored record, deletion
// flag first.
bool removedByClear(const char* rec, const FieldDesc* done) {
    if (rec[0] == '*') return true;
    return done != nullptr && logicalTrue(rec[done->offset]);
}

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
            if (!removedByClear(rec, done)) ++c.open;
        }
        if (got < kCountBatch) break;
    }
    return c;
}

std::string shifts(std::int64_t n) { return std::to_string(n) + (n == 1 ? " shift" : " shifts"); }

std::string openKept(std::int64_t open) {
    return shifts(open) + " still open " + (open == 1 ? "is" : "are") + " kept for the next period";
}

std::string clearQuestion(const ShiftCounts& counts) {
    std::string question = "Clear the shift table for the next pay period?\r\n\r\n" +
                           shifts(counts.removed()) + " will be removed";
    if (counts.open > 0) question += "; " + openKept(counts.open);
    return question +
           ".\r\nA dated copy of the removed shifts is kept in the archive folder "
           "first.";
}

// Removes the closed shifts and the records marked deleted, keeping the open shifts in their
// order. With no open shift the table is simply emptied.
void removeClosedShifts(TableHandle& table, const ShiftCounts& counts, ui::Progress& progress) {
    if (counts.open == 0) {
        table.zap();
        table.pack();
        return;
    }
    const FieldDesc* done = table.field("DONE");
    const bool filter = table.setDeletedFilter(false);
    for (table.gotoRecord(1); !table.atEnd(); table.skip()) {
        progress.step(table.recNo());
        if (table.isDeleted()) continue;
        const std::string_view rec = table.engine().recordBytes(table.area());
        if (removedByClear(rec.data(), done)) table.markDeleted();
    }
    table.pack();
    table.setDeletedFilter(filter);
}

// "" when the shift file still holds what this program knows of it; else the refusal. Another
// program may have added shifts since the table was opened (not every program takes the lock):
// they would be emptied away without being in the copy.
std::string changedOnDiskMessage(Program& p, TableHandle& table, const TableOnDisk& start) {
    const std::string why =
        changeSeen(start, tableOnDisk(p.engine.fileSystem(), table.fileName()), table.recCount());
    if (why.empty()) return {};
    return "The shift table was not cleared: " + std::string(kShiftFile) +
           " was changed by another program since it was opened (" + why +
           ").\r\nNothing was removed. Close the other program, open SHIFTS RECORDED again and "
           "check the shifts before clearing.";
}

// What a clearing of the shift table came to, told once the table is given back.
struct ClearOutcome {
    std::string message;  // empty: nothing more to say
    bool cleared = false;
    bool refused = false;  // the clear could not be done safely: told with the warning icon
};

// Asks, keeps the dated copy and empties the shift table, wherever this program holds it (or
// opened for the purpose and closed again).
ClearOutcome clearShiftTable(Program& p) {
    TableHandle table = TableHandle::borrow(p, kShiftFile);
    if (!table) return {};
    const ShiftCounts counts = countShifts(table);
    const TableOnDisk start = tableOnDisk(p.engine.fileSystem(), table.fileName());
    if (counts.total == 0) return {"The shift table holds no shifts. Nothing was cleared."};
    if (counts.removed() == 0) {
        return {"Every shift in the shift table is still open (" + shifts(counts.open) +
                "), so there is nothing to clear.\r\nNothing was changed."};
    }
    if (!p.ui.askYesNo(clearQuestion(counts), "Clear Payroll")) return {};

    // The copy is taken from the file, so every pending change goes to disk first.
    table.flush();
    if (std::string refused = changedOnDiskMessage(p, table, start); !refused.empty()) {
        return {refused, false, true};
    }
    const FieldDesc* done = table.field("DONE");
    ui::Progress progress(p.ui, "Copying the shifts to the archive folder...", counts.total);
    std::int64_t looked = 0;
    const ArchiveResult copy =
        archiveTableCopy(p.engine.fileSystem(), table.fileName(), table.recCount(), p.clock.now(),
                         [done, &looked, &progress](const char* rec) {
                             progress.step(++looked);
                             return removedByClear(rec, done);
                         });
    if (!copy.error.empty())
        return {"The shift table was not cleared: " + copy.error + ".\r\nNothing was changed.",
                false, true};
    if (!copy.rights.ok()) {
        p.engine.failureHandler().tellOnce("rights archive",
                                           rightsNotKeptMessage(copy.path, copy.rights));
    }
    if (std::string refused = changedOnDiskMessage(p, table, start); !refused.empty()) {
        return {refused, false, true};
    }
    progress.stage("Removing the copied shifts from the shift table...", counts.total);
    removeClosedShifts(table, counts, progress);
    recordChange(p.engine, {"CLEAR PERIOD", kShiftFile, 0, "", shifts(counts.total),
                            shifts(counts.removed()) + " removed, " + shifts(counts.open) +
                                " open kept; copy " + copy.path});
    std::string message = "The shift table is cleared for the next pay period.\r\nA copy of its " +
                          shifts(counts.removed()) + " is kept in " + copy.path + ".";
    if (counts.open > 0) message += "\r\n" + openKept(counts.open) + ".";
    return {message, true};
}

}  // namespace

void clearPayPeriod(Program& p) {
    RoutineGuard guard(p.routines, "PAYROLLFILEWIPE");
    const ClearOutcome outcome = clearShiftTable(p);
    const ShiftRecordsWindow window(p.ui);
    if (outcome.cleared && window.isOpen()) window.shifts.refresh();
    if (outcome.message.empty()) return;
    if (outcome.refused) {
        p.ui.showWarning(outcome.message);
    } else {
        p.ui.showInformation(outcome.message);
    }
}

}  // namespace qtc
