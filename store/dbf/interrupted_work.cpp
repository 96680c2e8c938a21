/*
 * Settles work a kill cut short by looking at what the tables themselves hold.
 * finishInterruptedWork passes the intents it knows to finishClear, finishMove or finishAdd, which
 * hold the tables exclusively, judge from the stored records how far the work came, complete or
 * close it, and return a paragraph for the office. The outcome is recorded last, after the tables
 * are written, so a second kill or a failed write leaves the intent open and the next start
 * repeats the same steps.
 */
#include "store/dbf/interrupted_work.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "base/date.h"
#include "base/field_text.h"
#include "dbf/dbf_file.h"
#include "dbf/field_codec.h"
#include "store/dbf/table_archive.h"
#include "store/name_rule.h"

namespace qtc {

namespace {

namespace fs = std::filesystem;

// On-disk names: never change them.
constexpr const char* kEmployeeFile = "employee.dbf";
constexpr const char* kShiftFile = "shiftrecord.dbf";

std::string systemText(const IoResult& r) { return std::strerror(r.isOsError() ? r.error() : EIO); }

// A table held for the work's tables alone, or why not.
struct HeldTable {
    std::unique_ptr<DbfFile> table;
    bool inUse = false;   // another program holds it
    std::string problem;  // when `table` is null and not in use
};

// Opens the table exclusively before a record is judged, so that what was judged still holds when
// it is rewritten. The table object takes over the file and keeps it held until the HeldTable goes
// out of scope.
HeldTable holdTable(FileSystem& files, const std::string& path) {
    HeldTable held;
    Result<std::unique_ptr<File>> file = files.open(path, OpenMode::ExclusiveReadWrite);
    if (!file.ok()) {
        held.inUse = file.status.isOsError() && osCodeFor(file.status.error()) == kOsCodeInUse;
        held.problem = path + " cannot be opened (" + systemText(file.status) + ")";
        return held;
    }
    Result<std::unique_ptr<DbfFile>> table = DbfFile::open(std::move(file.value));
    if (!table.ok()) {
        held.problem =
            path + " cannot be read (" +
            (table.status.isCorrupt() ? std::string("damaged") : systemText(table.status)) + ")";
        return held;
    }
    held.table = std::move(table.value);
    return held;
}

// Names must match exactly, case included. The result points into the table's own field list, so
// it must not outlive the table.
const FieldDesc* fieldNamed(const DbfFile& t, std::string_view name) {
    for (const FieldDesc& f : t.fields())
        if (f.name == name) return &f;
    return nullptr;
}

std::string shiftsText(std::int64_t n) {
    return std::to_string(n) + (n == 1 ? " shift" : " shifts");
}

// What the office is told of a piece of work that cannot be looked at now: no outcome is
// recorded, so the next start looks again.
std::string leftForLater(const std::string& what, const HeldTable& held) {
    const std::string why = held.inUse
                                ? "another program holds the tables (it may still be at that work)"
                                : held.problem;
    return what +
           " was found without its end in the audit trail, but cannot be looked at now: " + why +
           ". It is looked at again at the next start.";
}

// ---- CLEAR ----------------------------------------------------------------------------------

// Whether table record `rec` is archived record `copied`: the same bytes, and marked deleted
// when the copy is (the clear marks the shifts it removes, never unmarks one).
bool sameRecord(const char* rec, const char* copied, std::size_t length) {
    if (copied[0] == dbf::kDeletedFlag && rec[0] != dbf::kDeletedFlag) return false;
    return std::memcmp(rec + 1, copied + 1, length - 1) == 0;
}

// The records among the table's first `limit` that are the records of `copy`, in order
// (marks indexed by record number); the count found.
std::int64_t recordsInCopy(DbfFile& table, std::int64_t limit, const std::string& copy,
                           std::vector<char>* inCopy) {
    Result<std::unique_ptr<File>> file = realFileSystem().open(copy, OpenMode::ReadShared);
    if (!file.ok()) return 0;
    Result<std::unique_ptr<DbfFile>> archived = DbfFile::open(std::move(file.value));
    // sameRecord compares table.recordLength() bytes on both sides, so a copy of another record
    // length must be turned away before it.
    if (!archived.ok() || archived.value->recordLength() != table.recordLength() ||
        archived.value->fields().size() != table.fields().size()) {
        return 0;
    }
    DbfFile& a = *archived.value;
    inCopy->assign(static_cast<std::size_t>(limit) + 1, 0);
    std::int64_t found = 0;
    IoResult status;
    std::string copied;
    // One pass over the table with one place kept in the copy, which moves on only at a match, so
    // the copy must hold its records in table order. With table records A B C D and a copy of B D,
    // B matches copy record 1 and D copy record 2: records 2 and 4 are marked and the count is 2.
    // Of identical shifts only as many are marked as the copy holds. When copy record 1 is no
    // longer in the table, the place never moves and the count stays 0.
    for (std::int64_t r = 1; r <= limit && found < a.recordCount(); ++r) {
        const char* c = a.record(found + 1, &status);
        if (c == nullptr) break;
        copied.assign(c, table.recordLength());
        const char* rec = table.record(r, &status);
        if (rec == nullptr) break;
        if (sameRecord(rec, copied.data(), table.recordLength())) {
            (*inCopy)[static_cast<std::size_t>(r)] = 1;
            ++found;
        }
    }
    return found;
}

// Puts in the shift table's place a table of its records not marked in `gone`; *kept receives
// how many.
IoResult rewriteWithout(FileSystem& files, DbfFile& table, const std::vector<char>& gone,
                        std::int64_t* kept, IoResult* rights) {
    const std::string target = resolvedTablePath(kShiftFile);
    // Built in the folder of the table it will replace, so the rename stays within one file
    // system.
    const std::string building = target + ".tmp";
    Result<std::unique_ptr<File>> out = files.open(building, OpenMode::CreateWorking);
    if (!out.ok()) return out.status;
    // Rights that cannot be carried over are handed back apart from the result, so they do not
    // stop the rewrite.
    Result<std::unique_ptr<File>> original = files.open(kShiftFile, OpenMode::ReadShared);
    *rights = original.ok() ? keepRights(*original.value, *out.value) : original.status;
    original.value.reset();
    std::size_t n = 0;
    bool readFailed = false;
    IoResult r = table.copyTo(
        *out.value, table.recordCount(), &readFailed,
        [&gone, &n](const char*) {
            // This count is the record number only if copyTo asks once per record, in order. It
            // goes up before the test because `gone` is one-based: with marks {0, 0, 1, 0, 1}
            // records 2 and 4 are left out, while record 5 and later ones lie beyond the marks and
            // are kept.
            ++n;
            return !(n < gone.size() && gone[n] != 0);
        },
        kept);
    // Synced and closed before the rename, or the table's name could end up on records that never
    // reached the disk.
    if (r.ok()) r = out.value->sync();
    out.value.reset();
    if (r.ok()) r = files.rename(building, target);
    if (!r.ok()) {
        static_cast<void>(files.remove(building));
        return r;
    }
    const fs::path folder = fs::path(target).parent_path();
    // The new table is already in place, so a failed folder sync is not reported as a failed
    // rewrite.
    static_cast<void>(files.syncFolder(folder.empty() ? "." : folder.string()));
    return {};
}

std::string finishClear(Engine& engine, const WorkIntent& w) {
    FileSystem& files = engine.fileSystem();
    const std::string what = "The clear of the pay period begun " + w.when;
    HeldTable held = holdTable(files, kShiftFile);
    if (!held.table) return leftForLater(what, held);
    DbfFile& table = *held.table;

    // A working file of the copy is never a whole copy.
    std::error_code ec;
    if (const std::string part = w.key + kArchivePartExtension; fs::exists(part, ec))
        static_cast<void>(files.remove(part));

    // The copy of this clear is the one whose records the table still holds; the clear had
    // finished when a copy of its name holds records the table no longer does.
    const std::vector<std::string> copies = archiveCopiesOf(w.key);
    std::string copy;
    std::vector<char> gone;
    std::int64_t found = 0;
    // Records past w.record are not compared, so a shift appended later stays even if its bytes
    // equal an archived one. The other bound keeps the search inside a table that is shorter by
    // now.
    const std::int64_t limit = std::min(w.record, table.recordCount());
    for (const std::string& candidate : copies) {
        std::vector<char> inCopy;
        const std::int64_t n = recordsInCopy(table, limit, candidate, &inCopy);
        // The copy with the most records still in the table wins; on equal counts the earlier one
        // stays. Its marks are taken along with its name, so the two belong together.
        if (n > found) {
            found = n;
            copy = candidate;
            gone = std::move(inCopy);
        }
    }
    if (found == 0 && copies.empty()) {
        recordWorkOutcome(engine, w, "not done: interrupted before its archive copy was complete");
        return what +
               " was interrupted before its archive copy was complete. Nothing was removed "
               "from " +
               std::string(kShiftFile) + ": clear again when the period is to be cleared.";
    }
    // A kill after the new table took its place but before the outcome was recorded leads here.
    // Only the outcome is written; the table is not rewritten a second time.
    if (found == 0) {
        recordWorkOutcome(engine, w,
                          "cleared; copy " + copies.back() + " (seen at the next start)");
        return what + " was interrupted as it ended: the shifts were already out of " +
               std::string(kShiftFile) + " and are kept in " + copies.back() +
               ". Only its record in the audit trail was missing; it was written now.";
    }
    std::int64_t kept = 0;
    IoResult rights;
    // No outcome is recorded on failure: the old table is still in place, so the same copy can be
    // matched again.
    if (IoResult r = rewriteWithout(files, table, gone, &kept, &rights); !r.ok()) {
        return what + " was interrupted after its archive copy " + copy +
               " was complete, and could not be finished now: " + std::string(kShiftFile) +
               " could not be written (" + systemText(r) +
               "). It is tried again at the next start.";
    }
    if (!rights.ok())
        engine.failureHandler().tellOnce("rights " + std::string(kShiftFile),
                                         rightsNotKeptMessage(kShiftFile, rights));
    recordWorkOutcome(engine, w,
                      "finished at the next start: " + shiftsText(found) + " removed, " +
                          std::to_string(kept) + " kept; copy " + copy);
    return what + " was interrupted after its archive copy " + copy +
           " was complete. The clear was finished now: the " + shiftsText(found) +
           " kept in that copy were removed from " + std::string(kShiftFile) + " (" +
           shiftsText(kept) + " left in it).";
}

// ---- MOVE SHIFTS ----------------------------------------------------------------------------

std::string finishMove(Engine& engine, const WorkIntent& w) {
    FileSystem& files = engine.fileSystem();
    const std::string& oldName = w.key;
    const std::string& newName = w.detail;
    const std::string what = "The change of the name \"" + oldName + "\" to \"" + newName +
                             "\" with its shifts, begun " + w.when + ",";
    // Held until the return, because this table's record decides whether the shifts move and must
    // not change while they do.
    HeldTable employees = holdTable(files, kEmployeeFile);
    if (!employees.table) return leftForLater(what, employees);
    const FieldDesc* name = fieldNamed(*employees.table, "NAME");
    IoResult status;
    const char* record =
        name != nullptr && w.record >= 1 && w.record <= employees.table->recordCount()
            ? employees.table->record(w.record, &status)
            : nullptr;
    const bool renamed =
        record != nullptr &&
        namesMatch(newName,
                   std::string_view(record + name->offset, static_cast<std::size_t>(name->width)));
    if (!renamed) {
        recordWorkOutcome(engine, w, "not done: interrupted before the new name was stored");
        return what +
               " was interrupted before the new name was stored. Nothing was changed: "
               "use Change Info again to rename.";
    }

    HeldTable shifts = holdTable(files, kShiftFile);
    if (!shifts.table) return leftForLater(what, shifts);
    DbfFile& table = *shifts.table;
    const FieldDesc* shiftName = fieldNamed(table, "NAME");
    std::int64_t moved = 0;
    IoResult r;
    if (shiftName != nullptr) {
        std::string bytes;
        // Records marked deleted are renamed too, since only the name field is looked at. A repeat
        // after a stop halfway does no harm: writing the new name into a record that already has
        // it gives the same bytes.
        for (std::int64_t n = 1; n <= table.recordCount() && r.ok(); ++n) {
            const char* rec = table.record(n, &r);
            if (rec == nullptr) break;
            if (!namesMatchField(oldName, rec + shiftName->offset,
                                 static_cast<std::size_t>(shiftName->width)))
                continue;
            bytes.assign(rec, table.recordLength());
            static_cast<void>(
                encodeField(*shiftName, Value{newName}, bytes.data() + shiftName->offset));
            r = table.writeRecord(n, bytes.data());
            // Counts the writes of this run alone: if 4 of 10 shifts had moved before the kill, it
            // ends at 6.
            if (r.ok()) ++moved;
        }
    }
    if (r.ok()) r = shifts.table->rewriteHeader(engine.clock().now());
    if (!r.ok()) {
        return what +
               " was interrupted while its shifts were moved, and could not be finished "
               "now: " +
               std::string(kShiftFile) + " could not be written (" + systemText(r) +
               "). It is tried again at the next start.";
    }
    recordWorkOutcome(engine, w, "finished at the next start: " + shiftsText(moved) + " moved");
    return what + " was interrupted while its shifts were moved. The move was finished now: " +
           shiftsText(moved) + " more moved, so every shift of \"" + oldName +
           "\" is now under \"" + newName + "\".";
}

// ---- ADD SHIFT ------------------------------------------------------------------------------

// The shift an Add Shift intent names: "<name> <YYYY-MM-DD> <start>-<end>".
std::optional<Shift> shiftOfKey(const std::string& key) {
    // Read from the end, because a name may hold spaces. In "Ann Lee YYYY-MM-DD 08:00-16:30" the
    // last space is at 18 and the one before it at 7, so the name is characters 0 to 6, the date
    // the 10 characters (18 - 7 - 1) from 8, and the times start at 19.
    const std::size_t times = key.rfind(' ');
    // A space at 0 leaves no room for a date, and times - 1 would wrap round to the largest value.
    if (times == std::string::npos || times == 0) return std::nullopt;
    const std::size_t date = key.rfind(' ', times - 1);
    if (date == std::string::npos) return std::nullopt;
    const std::string span = key.substr(times + 1);
    const std::size_t dash = span.find('-');
    const std::optional<Date> d = parseIsoDate(key.substr(date + 1, times - date - 1));
    if (dash == std::string::npos || !d) return std::nullopt;
    Shift s;
    s.name = key.substr(0, date);
    s.date = *d;
    s.start = span.substr(0, dash);
    s.end = span.substr(dash + 1);
    s.done = true;
    return s;
}

// Every field of a stored record with its value, as the trail's changes read them.
RecordValues valuesOf(const DbfFile& table, const char* rec) {
    RecordValues values;
    for (const FieldDesc& f : table.fields()) {
        const std::string_view stored(rec + f.offset, static_cast<std::size_t>(f.width));
        if (f.type == FieldType::Numeric && trimLeft(stored).empty()) {
            values.emplace_back(f.name, Value{});  // nothing stored
            continue;
        }
        values.emplace_back(f.name, decodeField(f, rec + f.offset));
    }
    return values;
}

// Whether `rec` holds `s` closed, not marked deleted.
bool holdsShift(const DbfFile& table, const char* rec, const Shift& s) {
    if (rec[0] == dbf::kDeletedFlag) return false;
    // Words a field as the audit trail does, to compare it with the texts of the key. A missing
    // field gives nullopt, which equals no string, so such a table never counts as holding the
    // shift.
    const auto text = [&](const char* field) -> std::optional<std::string> {
        const FieldDesc* f = fieldNamed(table, field);
        if (f == nullptr) return std::nullopt;
        return auditText(decodeField(*f, rec + f->offset));
    };
    return text("NAME") == s.name && text("SHIFTDATE") == isoDate(s.date) &&
           text("START") == s.start && text("END") == s.end && text("DONE") == "T";
}

std::string finishAdd(Engine& engine, const WorkIntent& w) {
    const std::string what = "Add Shift of \"" + w.key + "\", begun " + w.when + ",";
    const std::optional<Shift> shift = shiftOfKey(w.key);
    HeldTable held = holdTable(engine.fileSystem(), kShiftFile);
    if (!held.table) return leftForLater(what, held);
    DbfFile& table = *held.table;
    IoResult status;
    // `rec` stays null when the key could not be read, so the test below never reaches *shift
    // without a shift in it.
    const char* rec = shift && w.record >= 1 && w.record <= table.recordCount()
                          ? table.record(w.record, &status)
                          : nullptr;
    if (rec == nullptr || !holdsShift(table, rec, *shift)) {
        recordWorkOutcome(engine, w, "not done: interrupted before the shift was stored");
        return what +
               " was interrupted before the shift was stored: it was not added. Add it "
               "again if it is needed.";
    }
    // Those of its audit records that reached the trail before the kill are not written again.
    const std::vector<AuditChange> recorded = changesRecordedAfter(engine, w.trailRecord);
    std::vector<AuditChange> missing;
    for (AuditChange& c :
         changesBetween(kAddShiftWork, kShiftFile, w.record, {}, valuesOf(table, rec))) {
        // Command, table, record and field decide; values are not compared. If the changes of two
        // fields out of five reached the trail, the other three are written.
        const bool there = std::any_of(recorded.begin(), recorded.end(), [&](const AuditChange& r) {
            return r.command == c.command && r.table == c.table && r.record == c.record &&
                   r.field == c.field;
        });
        if (!there) missing.push_back(std::move(c));
    }
    // Changes first, outcome last: after a kill between the two, the next start finds these
    // changes in the trail and writes only those still lacking.
    recordChanges(engine, missing);
    recordWorkOutcome(engine, w, "added (its audit records written at the next start)");
    return what + " was interrupted after the shift was stored as record " +
           std::to_string(w.record) + " of " + kShiftFile +
           ". It is kept, and its record in the audit trail was written now.";
}

}  // namespace

// shiftOfKey must be able to read this key back: the times may hold no space and the start no
// dash, or the key is cut in the wrong places.
WorkIntent addShiftIntent(const Shift& shift, const std::string& table, std::int64_t record) {
    return {kAddShiftWork,
            table,
            record,
            shift.name + " " + isoDate(shift.date) + " " + shift.start + "-" + shift.end,
            "to be added",
            {},
            0};
}

std::string finishInterruptedWork(Engine& engine) {
    std::string told;
    // One piece at a time: a finisher gives up its tables when it returns, so the next can hold
    // the same ones.
    for (const WorkIntent& w : unfinishedWork(engine)) {
        std::string found;
        if (w.work == kClearWork) {
            found = finishClear(engine, w);
        } else if (w.work == kMoveShiftsWork) {
            found = finishMove(engine, w);
        } else if (w.work == kAddShiftWork) {
            found = finishAdd(engine, w);
        } else {
            // Without an outcome it stays open for a program that does know it.
            continue;  // work this program does not know
        }
        if (!told.empty()) told += "\n\n";
        told += found;
    }
    return told;
}

}  // namespace qtc
