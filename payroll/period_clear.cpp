#include "payroll/period_clear.h"

#include <string>

#include "payroll/area_switch.h"
#include "payroll/held_table.h"
#include "payroll/shift_records.h"
#include "payroll/table_archive.h"
#include "payroll/table_on_disk.h"
#include "tables/field_text.h"

namespace qtc {

namespace {

const char* const kShiftFile = "shiftrecord.dbf";
constexpr std::int64_t kCountBatch = 4096;

struct ShiftCounts {
    std::int64_t total = 0;
    std::int64_t open = 0;  // DONE false and not marked deleted
};

ShiftCounts countShifts(Engine& e, int area) {
    ShiftCounts c;
    c.total = e.recCount();
    const FieldDesc* done = e.field(area, "DONE");
    const std::size_t recordLength = recordLengthOf(e.fields(area));
    std::string batch;
    for (std::int64_t first = 1; first <= c.total; first += kCountBatch) {
        batch.clear();
        const std::int64_t got = e.readRecords(area, first, kCountBatch, batch);
        for (std::int64_t i = 0; i < got; ++i) {
            const char* rec = batch.data() + static_cast<std::size_t>(i) * recordLength;
            if (rec[0] == '*') continue;
            const char d = done != nullptr ? rec[done->offset] : 'F';
            if (!logicalTrue(d)) ++c.open;
        }
        if (got < kCountBatch) break;
    }
    return c;
}

std::string shifts(std::int64_t n) { return std::to_string(n) + (n == 1 ? " shift" : " shifts"); }

// Refuses the clear, with a message, when another program changed the shift file since this
// program opened it: the shifts it added would be emptied away without being in the copy.
bool refusedAsChanged(Program& p, int area, int home, const TableOnDisk& start) {
    Engine& e = p.engine;
    const std::string path = e.fileNameOf(area);
    const std::string why = changeSeen(start, tableOnDisk(e.fileSystem(), path), e.recCount());
    if (why.empty()) return false;
    e.select(home);
    p.ui.msgInfo("The shift table was not cleared: " + std::string(kShiftFile) +
                 " was changed by another program since it was opened (" + why +
                 ").\r\nNothing was removed. Close the other program, open SHIFTS RECORDED "
                 "again and check the shifts before clearing.");
    return true;
}

}  // namespace

void PAYROLLFILEWIPE(Program& p) {
    RoutineGuard guard(p.routines, "PAYROLLFILEWIPE");
    Engine& e = p.engine;
    AreaSwitch home(e, e.currentArea());

    HeldTable table(p);
    if (!table.acquire(kShiftFile)) return;
    const int area = table.area();
    e.select(area);

    const ShiftCounts counts = countShifts(e, area);
    const TableOnDisk start = tableOnDisk(e.fileSystem(), e.fileNameOf(area));
    if (counts.total == 0) {
        table.release();
        e.select(home.previous());
        p.ui.msgInfo("The shift table holds no shifts. Nothing was cleared.");
        return;
    }
    std::string question = "Clear the shift table for the next pay period?\r\n\r\n" +
                           shifts(counts.total) + " will be removed";
    if (counts.open > 0) question += ", " + std::to_string(counts.open) + " of them still open";
    question += ".\r\nA dated copy is kept in the archive folder first.";
    if (!p.ui.askYesNo(question, "Clear Payroll")) {
        table.release();
        return;
    }

    // The copy is taken from the file, so every pending change goes to disk first.
    e.select(area);
    e.flush();
    if (refusedAsChanged(p, area, home.previous(), start)) {
        table.release();
        return;
    }
    const ArchiveResult copy =
        archiveTableCopy(e.fileSystem(), e.fileNameOf(area), e.recCount(), p.clock.now());
    if (!copy.error.empty()) {
        table.release();
        e.select(home.previous());
        p.ui.msgInfo("The shift table was not cleared: " + copy.error +
                     ".\r\nNothing was changed.");
        return;
    }
    e.select(area);
    if (refusedAsChanged(p, area, home.previous(), start)) {
        table.release();
        return;
    }
    e.select(area);
    e.zap();
    e.pack();
    table.release();
    e.select(home.previous());
    if (p.ui.isDefined(kShiftRecordsWindow)) p.ui.refresh(kShiftRecordsWindow, kShiftBrowser);
    p.ui.msgInfo("The shift table is cleared for the next pay period.\r\nA copy of its " +
                 shifts(counts.total) + " is kept in " + copy.path + ".");
}

}  // namespace qtc
