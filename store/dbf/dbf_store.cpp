#include "store/dbf/dbf_store.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <limits>
#include <memory>
#include <system_error>
#include <thread>

#include "base/field_text.h"
#include "base/memory_reuse.h"
#include "dbf/bulk.h"
#include "dbf/dbf_file.h"
#include "dbf/field_codec.h"
#include "dbf/field_desc.h"
#include "dbf/record_blocks.h"
#include "store/dbf/audit_trail.h"
#include "store/dbf/hours_scan.h"
#include "store/dbf/interrupted_work.h"
#include "store/dbf/pin_file.h"
#include "store/dbf/shift_scan.h"
#include "store/dbf/standard_tables.h"
#include "store/dbf/table_archive.h"
#include "store/dbf/table_handle.h"
#include "store/dbf/table_on_disk.h"
#include "store/door_rules.h"
#include "store/employee_names.h"
#include "store/employee_rules.h"
#include "store/field_values.h"
#include "store/messages.h"
#include "store/name_rule.h"
#include "store/shift_rules.h"
#include "store/table_sort_order.h"
#include "store/work_in_parts.h"
#include "store/worked_time.h"

namespace qtc {
namespace {

namespace fs = std::filesystem;

// On-disk names: never change them.
constexpr const char* kEmployeeFile = "employee.dbf";
constexpr const char* kShiftFile = "shiftrecord.dbf";
// Where START SHIFT keeps its two tables.
constexpr int kEmployeeArea = 1;
constexpr int kShiftArea = 2;

// The width of `field` in `table`, 0 when the table has no such text field.
int textWidth(const TableHandle& table, const char* field) {
    const FieldDesc* f = table.field(field);
    return f != nullptr ? f->width : 0;
}

Shift shiftAt(TableHandle& shifts) {
    Shift s;
    s.record = shifts.recNo();
    s.name = std::string(trimRight(textOf(shifts.read("NAME"))));
    s.date = dateOf(shifts.read("SHIFTDATE"));
    s.start = std::string(trimRight(textOf(shifts.read("START"))));
    s.end = std::string(trimRight(textOf(shifts.read("END"))));
    s.done = isTrue(shifts.read("DONE"));
    const Value hours = shifts.read("HOURS");
    if (const auto* d = std::get_if<Decimal>(&hours)) s.hours = *d;
    s.deleted = shifts.isDeleted();
    return s;
}

// Moves the employee table on from where it stands to the first employee `entry` names; true
// when found, else the table stands at its end.
bool findEmployee(TableHandle& employees, const std::string& entry) {
    while (!employees.atEnd() && !namesMatch(entry, textOf(employees.read("NAME"))))
        employees.skip();
    return !employees.atEnd();
}

// Whether stored record bytes may be an open shift of `name` (without trailing blanks): not
// marked deleted, open by the state rule (DONE not true, END only blanks; a table without END
// has every END blank), NAME equal to the name once trailing blanks are removed.
struct OpenShiftTest {
    std::size_t nameOffset;
    std::size_t nameWidth;
    std::size_t doneOffset;
    std::size_t endOffset;
    std::size_t endWidth;  // 0: no END field
    std::string_view name;

    bool operator()(const char* record) const {
        if (record[0] == dbf::kDeletedFlag) return false;
        const bool endBlank =
            std::string_view(record + endOffset, endWidth).find_first_not_of(' ') ==
            std::string_view::npos;
        if (shiftState(logicalTrue(record[doneOffset]), endBlank) != ShiftState::Open) return false;
        return namesMatchField(name, record + nameOffset, nameWidth);
    }
};

// The records from `from` to the table's last that may hold an open shift, looked for on a
// thread of its own through a read-only handle of the table while the calling thread goes
// through the records before `from`. The list holds only when the whole range was read.
class LaterOpenShifts {
  public:
    LaterOpenShifts(std::unique_ptr<DbfFile> table, const OpenShiftTest& test, std::int64_t from)
        : table_(std::move(table)) {
        if (table_ == nullptr) return;
        try {
            thread_ = std::jthread([this, test, from] {
                try {
                    RecordBlocks records(*table_);
                    std::int64_t n = from;
                    for (; const char* record = records.record(n); ++n) {
                        if (test(record)) found_.push_back(n);
                    }
                    whole_ = !records.failed() && n > table_->recordCount();
                } catch (const std::exception&) {
                    whole_ = false;  // the calling thread reads the range itself
                }
            });
        } catch (const std::system_error&) {
            // no second thread: the calling thread reads the range itself
        }
    }

    // Waits for the search; the records found, or nullopt when the range was not all read.
    std::optional<std::vector<std::int64_t>> found() {
        if (!thread_.joinable()) return std::nullopt;
        thread_.join();
        if (!whole_) return std::nullopt;
        return std::move(found_);
    }

  private:
    std::unique_ptr<DbfFile> table_;
    std::vector<std::int64_t> found_;
    bool whole_ = false;
    std::jthread thread_;  // last: joined before the members it uses go
};

// Tables from this many records on are looked through by two threads.
constexpr std::int64_t kSplitFrom = 8192;

// Calls `visit(n)` for every record of `shifts` whose bytes `mayBeOpen` accepts, in order. The
// records after a visit are read afresh (a visit may show a message, during which anything may
// change). On a large table the second half is looked through on another thread meanwhile;
// its findings stand only while nothing has been visited, and only up to the first.
template <typename Visit>
void visitMaybeOpen(Engine& engine, TableHandle& shifts, const OpenShiftTest& mayBeOpen,
                    Visit&& visit) {
    RecordBlocks records(engine, shifts.area());
    const std::int64_t count = shifts.recCount();
    const std::int64_t middle =
        count >= kSplitFrom ? count / 2 + 1 : std::numeric_limits<std::int64_t>::max();
    LaterOpenShifts later(count >= kSplitFrom ? engine.readOnlyHandle(shifts.area()) : nullptr,
                          mayBeOpen, middle);
    const auto visitAfresh = [&](std::int64_t n) {
        visit(n);
        records.forget();
    };
    bool visited = false;
    bool ended = false;  // the records ran out (or a read failed) before the middle
    std::int64_t n = 1;
    for (; n < middle; ++n) {
        const char* record = records.record(n);
        if (record == nullptr) {
            ended = true;
            break;
        }
        if (!mayBeOpen(record)) continue;
        visitAfresh(n);
        visited = true;
    }
    const std::optional<std::vector<std::int64_t>> found = later.found();
    if (ended) return;
    if (found && !visited) {
        // Records added since are still read below.
        n = found->empty() ? count + 1 : found->front();
        if (!found->empty()) visitAfresh(n++);
    }
    for (; const char* record = records.record(n); ++n) {
        if (mayBeOpen(record)) visitAfresh(n);
    }
}

// The first open, undeleted shift under `entry`, if any. On a large table the second half is
// looked through on another thread meanwhile, as END SHIFT does.
std::optional<Shift> openShiftOf(Engine& engine, TableHandle& shifts, const std::string& entry) {
    const ShiftLayout layout(engine.fields(shifts.area()));
    if (const std::string_view name = trimRight(entry); layout.usable() && !name.empty()) {
        const OpenShiftTest isOpen{static_cast<std::size_t>(layout.name->offset),
                                   static_cast<std::size_t>(layout.name->width),
                                   static_cast<std::size_t>(layout.done->offset),
                                   static_cast<std::size_t>(layout.end->offset),
                                   static_cast<std::size_t>(layout.end->width),
                                   name};
        RecordBlocks records(engine, shifts.area());
        const std::int64_t count = shifts.recCount();
        const std::int64_t middle =
            count >= kSplitFrom ? count / 2 + 1 : std::numeric_limits<std::int64_t>::max();
        LaterOpenShifts later(count >= kSplitFrom ? engine.readOnlyHandle(shifts.area()) : nullptr,
                              isOpen, middle);
        std::int64_t n = 1;
        for (; n < middle; ++n) {
            const char* record = records.record(n);
            if (record == nullptr) return std::nullopt;
            if (isOpen(record)) return shiftFromBytes(record, layout, n);
        }
        if (const auto found = later.found()) n = found->empty() ? count + 1 : found->front();
        for (; const char* record = records.record(n); ++n) {
            if (isOpen(record)) return shiftFromBytes(record, layout, n);
        }
        return std::nullopt;
    }
    for (shifts.goTop(); !shifts.atEnd(); shifts.skip()) {
        if (shifts.isDeleted() || isTrue(shifts.read("DONE"))) continue;
        if (!namesMatch(entry, textOf(shifts.read("NAME")))) continue;
        Shift s = shiftAt(shifts);
        if (isOpenShift(s)) return s;
    }
    return std::nullopt;
}

// Every record of the table `path` as shifts, in record order; nullopt when it cannot be
// opened.
std::optional<std::vector<Shift>> shiftsOf(Engine& engine, const std::string& path) {
    TableHandle t = TableHandle::openQuietly(engine, path, TableHandle::AtEnd::Close);
    if (!t) return std::nullopt;
    std::vector<Shift> out;
    for (t.gotoRecord(1); !t.atEnd(); t.skip()) out.push_back(shiftAt(t));
    return out;
}

std::string text(TableHandle& t, const char* field) {
    return t.field(field) != nullptr ? std::string(trimRight(textOf(t.read(field))))
                                     : std::string{};
}

Decimal number(TableHandle& t, const char* field) {
    if (t.field(field) == nullptr) return Decimal(0, 0);
    const Value v = t.read(field);
    const auto* d = std::get_if<Decimal>(&v);
    return d != nullptr ? *d : Decimal(0, 0);
}

void writeShift(TableHandle& t, const Shift& s) {
    t.appendBlank();
    t.write("NAME", s.name);
    t.write("SHIFTDATE", s.date);
    t.write("START", s.start);
    t.write("END", s.end);
    t.write("DONE", s.done);
    t.write("HOURS", s.hours);
    if (s.deleted) t.markDeleted();
}

// Creates `path` with `fields` (replacing it when `replace`) and appends with `fill`; false
// when the table could not be made or opened.
template <typename Fill>
bool writeTable(Engine& engine, const std::string& path, const std::vector<FieldDesc>& fields,
                Fill&& fill) {
    if (!createTableFile(path, fields, engine.clock(), true, engine.fileSystem()).ok())
        return false;
    TableHandle t = TableHandle::openQuietly(engine, path, TableHandle::AtEnd::Close);
    if (!t) return false;
    fill(t);
    t.flush();
    t.end();
    return true;
}

// The shift table for one browser call: the copy this program holds, else opened and closed
// again when the call ends.
constexpr const char* kShiftTableName = kShiftFile;

// Why `plan` cannot be stored: a conflict with another shift of its name in the shift table
// `shifts` or in an archived period (when it can be placed), or an archived period that cannot
// be read. The table's record pointer is left anywhere.
std::optional<Refusal> conflictOf(Engine& engine, TableHandle& shifts, const ShiftChangePlan& plan,
                                  std::string_view outcome, bool archivesToo);

Refusal refusal(std::string message) { return Refusal{RefusalKind::Refused, std::move(message)}; }

// Whether the current record's HOURS holds a number (a blank one holds none).
bool hoursStored(TableHandle& shifts) {
    return !std::holds_alternative<std::monostate>(shifts.read("HOURS"));
}

// Writes the fields of `after` that differ from `before` into the current record.
void writeChangedFields(TableHandle& shifts, const Shift& before, const Shift& after,
                        const std::optional<std::int64_t>& workedMinutes) {
    if (after.name != before.name) shifts.write("NAME", after.name);
    if (!(after.date == before.date)) shifts.write("SHIFTDATE", after.date);
    if (after.start != before.start) shifts.write("START", after.start);
    if (after.end != before.end) shifts.write("END", after.end);
    if (after.done != before.done) shifts.write("DONE", after.done);
    if (workedMinutes) {
        // The exact worked hours: the engine rounds them once, as END SHIFT's are.
        shifts.write("HOURS", Value{Fraction{*workedMinutes, 60}});
    } else if (!(after.hours == before.hours) ||
               after.hours.decimals() != before.hours.decimals()) {
        shifts.write("HOURS", after.hours);
    }
}

}  // namespace

std::string archivedTableNames(const std::string& folder, std::vector<std::string>* names) {
    const fs::path archive = fs::path(folder) / kArchiveFolder;
    std::error_code ec;
    if (!fs::exists(archive, ec)) return {};
    fs::directory_iterator it(archive, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() <= 4 || upperAscii(name.substr(name.size() - 4)) != ".DBF") continue;
        std::error_code typeError;
        if (!it->is_regular_file(typeError)) continue;
        names->push_back(name);
    }
    if (ec) return std::string("the folder ") + kArchiveFolder + " cannot be read: " + ec.message();
    std::sort(names->begin(), names->end());
    return {};
}

StoreLimits DbfStore::limits() { return StoreLimits{}; }

Outcome<HoursFigures> DbfStore::hoursFigures(const HoursQuery& query, const StepsDone& progress) {
    // The report reads the files themselves: changes an open window holds go to disk first.
    for (const char* alias : {"SHIFTRECORD", "EMPLOYEE"}) {
        if (TableHandle held = TableHandle::find(engine_, alias)) held.flush();
    }
    return hoursFiguresOfFolder(engine_.fileSystem(), ".", query, progress);
}

std::vector<std::string> DbfStore::employeeNames() {
    return employeeNamesOnDisk(engine_.fileSystem(), kEmployeeFile);
}

Outcome<Shift> DbfStore::startShift(const std::string& entry, const DateTime& now) {
    using AtEnd = TableHandle::AtEnd;
    // Both tables are given back when the command ends, so no other program is kept out while
    // the window waits for the next person.
    TableHandle employees =
        TableHandle::tryOpen(engine_, kEmployeeFile, AtEnd::Close, kEmployeeArea);
    if (!employees) return unavailable(inUseByAnotherProgram(kEmployeeFile));
    TableHandle shifts = TableHandle::tryOpen(engine_, kShiftFile, AtEnd::Close, kShiftArea);
    if (!shifts) return unavailable(inUseByAnotherProgram(kShiftFile));
    employees.gotoRecord(1);

    if (auto refusal =
            startEntryRefusal(entry, textWidth(employees, "NAME"), textWidth(shifts, "NAME"))) {
        return *refusal;
    }
    if (!findEmployee(employees, entry)) return noEmployeeNamed(entry);
    if (const auto open = openShiftOf(engine_, shifts, entry))
        return shiftStillOpen(entry, open->date, open->start);

    shifts.appendBlank();
    shifts.write("NAME", entry);
    // One reading of the clock for date and time, so a start just before midnight keeps its
    // own date.
    shifts.write("SHIFTDATE", Date{now.year, now.month, now.day});
    shifts.write("START", timeOfDayText(now));
    shifts.write("DONE", false);
    shifts.flush();
    recordChanges(engine_, changesBetween("START SHIFT", kShiftFile, shifts.recNo(), {},
                                          recordValues(shifts)));
    Shift started = shiftAt(shifts);
    shifts.close();
    return started;
}

Outcome<int> DbfStore::endShifts(const std::string& entry, const CloseShift& close) {
    // Opened anew into the current area and closed again afterwards.
    TableHandle shifts = TableHandle::tryOpen(engine_, kShiftFile, TableHandle::AtEnd::Close);
    if (!shifts) return unavailable(inUseByAnotherProgram(kShiftFile));
    const FieldDesc* nameField = shifts.field("NAME");
    if (auto refusal = endEntryRefusal(entry, nameField != nullptr ? nameField->width : 0)) {
        shifts.close();
        return *refusal;
    }
    const FieldDesc* hoursField = shifts.field("HOURS");
    StoreLimits limits;
    if (hoursField != nullptr && hoursField->type == FieldType::Numeric) {
        limits.hoursWidth = hoursField->width;
        limits.hoursDecimals = hoursField->decimals;
    } else {
        // A table without a numeric HOURS is left to the write, which reports it.
        limits.hoursWidth = 0;
    }
    int closed = 0;
    // Closes the current record's shift when it is open under `entry`.
    const auto closeIfOpen = [&] {
        // A shift marked deleted counts nowhere, open or not; one to check is never closed.
        if (shifts.isDeleted() || isTrue(shifts.read("DONE"))) return;
        if (!namesMatch(entry, textOf(shifts.read("NAME")))) return;
        const Shift open = shiftAt(shifts);
        if (!isOpenShift(open)) return;
        const RecordValues before = recordValues(shifts);
        const ShiftClosing closing = close(open, limits);
        shifts.write("END", closing.end);
        // The exact worked hours: the engine rounds them once to the decimals of HOURS.
        shifts.write("HOURS", closing.minutes ? Value{Fraction{*closing.minutes, 60}}
                                              : Value{Decimal::whole(0)});
        shifts.write("DONE", true);
        shifts.flush();
        recordChanges(engine_, changesBetween("END SHIFT", kShiftFile, shifts.recNo(), before,
                                              recordValues(shifts)));
        ++closed;
    };
    const FieldDesc* doneField = shifts.field("DONE");
    const std::string_view name = trimRight(entry);
    if (!name.empty() && nameField != nullptr && nameField->type == FieldType::Character &&
        doneField != nullptr && doneField->type == FieldType::Logical && doneField->width > 0) {
        // Among millions of closed shifts only those that may be open are read field by field.
        const FieldDesc* endField = shifts.field("END");
        const OpenShiftTest mayBeOpen{
            static_cast<std::size_t>(nameField->offset),
            static_cast<std::size_t>(nameField->width),
            static_cast<std::size_t>(doneField->offset),
            endField != nullptr ? static_cast<std::size_t>(endField->offset) : 0,
            endField != nullptr ? static_cast<std::size_t>(endField->width) : 0,
            name};
        visitMaybeOpen(engine_, shifts, mayBeOpen, [&](std::int64_t n) {
            shifts.gotoRecord(n);
            closeIfOpen();
        });
    } else {
        for (shifts.gotoRecord(1); !shifts.atEnd(); shifts.skip()) closeIfOpen();
    }
    shifts.close();
    if (closed == 0) return noOpenShiftUnder(entry);
    return closed;
}

Outcome<Shift> DbfStore::addClosedShift(const Shift& shift, const Date& endDate,
                                        std::int64_t minutes, const ConfirmHours& confirm) {
    Shift added = shift;
    added.done = true;
    ShiftChangePlan plan;
    plan.after = added;
    plan.span = wallSpanOf(shift.date, shift.start, endDate, shift.end);
    int decimals = 2;
    // The checks; the table is given back while the office answers, and looked at again after.
    const auto check = [&](TableHandle& shifts) -> std::optional<Refusal> {
        const FieldDesc* nameField = shifts.field("NAME");
        if (nameField != nullptr && shift.name.size() > static_cast<std::size_t>(nameField->width))
            return refusal(nameTooLongToAdd(shift.name));
        const FieldDesc* hoursField = shifts.field("HOURS");
        if (hoursField != nullptr && hoursField->type == FieldType::Numeric &&
            !hoursFit(minutes, hoursField->width, hoursField->decimals))
            return refusal(hoursTooLargeMessage(minutes));
        if (hoursField != nullptr) decimals = hoursField->decimals;
        if (auto later = startsAfterNow(added, engine_.clock().now(), kNoShiftAdded)) return later;
        return conflictOf(engine_, shifts, plan, kNoShiftAdded, true);
    };
    {
        TableHandle shifts = TableHandle::tryBorrow(engine_, kShiftFile);
        if (!shifts) return unavailable(inUseByAnotherProgram(kShiftFile));
        if (auto why = check(shifts)) return *why;
    }
    if (!confirm(Decimal::fromFraction(minutes, 60, decimals)))
        return Refusal{RefusalKind::Declined, {}};
    TableHandle shifts = TableHandle::tryBorrow(engine_, kShiftFile);
    if (!shifts) return unavailable(inUseByAnotherProgram(kShiftFile));
    if (auto why = check(shifts)) return *why;
    // The shift and its audit records are two writes: a kill between them is found at the
    // next start by the record this shift is to take.
    WorkInTrail work(engine_, addShiftIntent(shift, kShiftFile, shifts.recCount() + 1));
    // As START SHIFT and END SHIFT write a shift, closed.
    shifts.appendBlank();
    shifts.write("NAME", shift.name);
    shifts.write("SHIFTDATE", shift.date);
    shifts.write("START", shift.start);
    shifts.write("END", shift.end);
    shifts.write("HOURS", Value{Fraction{minutes, 60}});
    shifts.write("DONE", true);
    shifts.flush();
    recordChanges(
        engine_, changesBetween("ADD SHIFT", kShiftFile, shifts.recNo(), {}, recordValues(shifts)));
    work.end("added");
    Shift stored = shiftAt(shifts);
    shifts.end();
    return stored;
}

namespace {

std::optional<Refusal> conflictOf(Engine& engine, TableHandle& shifts, const ShiftChangePlan& plan,
                                  std::string_view outcome, bool archivesToo) {
    if (!plan.span && !plan.openCounts) return std::nullopt;
    // No shift is under a name of blanks only.
    const std::string_view name = trimRight(plan.after.name);
    if (name.empty()) return std::nullopt;
    const ShiftLayout layout(engine.fields(shifts.area()));
    if (layout.usable()) {
        RecordBlocks records(engine, shifts.area());
        std::optional<Refusal> why;
        forEachNamed(records, layout, {name}, [&](std::int64_t n, const char* record) {
            if (record[0] == dbf::kDeletedFlag) return true;
            why = conflictInTable(plan, shiftFromBytes(record, layout, n), outcome);
            return !why;
        });
        if (why) return why;
    } else {
        for (shifts.gotoRecord(1); !shifts.atEnd(); shifts.skip()) {
            if (shifts.isDeleted() || !namesMatch(name, textOf(shifts.read("NAME")))) continue;
            if (auto why = conflictInTable(plan, shiftAt(shifts), outcome)) return why;
        }
    }
    if (!plan.span || !archivesToo) return std::nullopt;
    std::vector<std::string> archived;
    if (const std::string why = archivedTableNames(".", &archived); !why.empty())
        return unavailable(why + ".\nNothing was changed.");
    for (const std::string& period : archived) {
        const std::string path = std::string(kArchiveFolder) + "/" + period;
        TableHandle t = TableHandle::openQuietly(engine, path, TableHandle::AtEnd::Close);
        if (!t) return unavailable(inUseByAnotherProgram(path));
        const ShiftLayout kept(engine.fields(t.area()));
        std::optional<Refusal> why;
        const auto check = [&](const Shift& other) {
            why = conflictInArchive(*plan.span, other, period, outcome);
            return !why;
        };
        if (kept.usable()) {
            RecordBlocks records(engine, t.area());
            forEachNamed(records, kept, {name}, [&](std::int64_t n, const char* record) {
                return check(shiftFromBytes(record, kept, n));
            });
        } else {
            for (t.gotoRecord(1); !t.atEnd(); t.skip()) {
                if (namesMatch(name, textOf(t.read("NAME"))) && !check(shiftAt(t))) break;
            }
        }
        if (why) return why;
    }
    return std::nullopt;
}

}  // namespace

Outcome<std::int64_t> DbfStore::shiftCount() {
    TableHandle shifts = TableHandle::tryBorrow(engine_, kShiftFile);
    if (!shifts) return unavailable(inUseByAnotherProgram(kShiftFile));
    return shifts.recCount();
}

Outcome<std::vector<Shift>> DbfStore::shiftsFrom(std::int64_t first, std::int64_t count) {
    TableHandle shifts = TableHandle::tryBorrow(engine_, kShiftFile);
    if (!shifts) return unavailable(inUseByAnotherProgram(kShiftFile));
    std::vector<Shift> out;
    const std::int64_t last = std::min(shifts.recCount(), first + count - 1);
    for (std::int64_t n = std::max<std::int64_t>(first, 1); n <= last; ++n) {
        shifts.gotoRecord(n);
        out.push_back(shiftAt(shifts));
    }
    return out;
}

Outcome<Shift> DbfStore::changeShift(std::int64_t record, const ShiftChange& change,
                                     const ConfirmChange& confirm) {
    TableHandle shifts = TableHandle::tryBorrow(engine_, kShiftFile);
    if (!shifts) return unavailable(inUseByAnotherProgram(kShiftFile));
    if (record < 1 || record > shifts.recCount()) return refusal(kNoSuchShift);
    shifts.gotoRecord(record);
    const Shift before = shiftAt(shifts);
    StoreLimits limits;
    if (const FieldDesc* name = shifts.field("NAME")) limits.nameWidth = name->width;
    if (const FieldDesc* hours = shifts.field("HOURS");
        hours != nullptr && hours->type == FieldType::Numeric) {
        limits.hoursWidth = hours->width;
        limits.hoursDecimals = hours->decimals;
    }
    Outcome<ShiftChangePlan> plan = planShiftChange(before, change, limits, engine_.clock().now());
    if (!plan) return plan.refusal();
    if (auto why = conflictOf(engine_, shifts, plan.value(), kKeepsOldValue, true)) return *why;
    if (plan.value().question && !confirm(*plan.value().question))
        return Refusal{RefusalKind::Declined, {}};
    shifts.gotoRecord(record);
    const RecordValues values = recordValues(shifts);
    writeChangedFields(shifts, before, plan.value().after, plan.value().workedMinutes);
    // On disk at once: an edit must survive a crash of the program right after it.
    shifts.flush();
    recordChanges(engine_, changesBetween("EDIT SHIFT", kShiftTableName, record, values,
                                          recordValues(shifts)));
    Shift stored = shiftAt(shifts);
    shifts.end();
    return stored;
}

Outcome<Shift> DbfStore::deleteShift(std::int64_t record) {
    TableHandle shifts = TableHandle::tryBorrow(engine_, kShiftFile);
    if (!shifts) return unavailable(inUseByAnotherProgram(kShiftFile));
    if (record < 1 || record > shifts.recCount()) return refusal(kNoSuchShift);
    shifts.gotoRecord(record);
    if (shifts.isDeleted()) return shiftAt(shifts);
    shifts.markDeleted();
    shifts.flush();
    const Shift deleted = shiftAt(shifts);
    recordChange(engine_, {"DELETE SHIFT", kShiftTableName, record, "",
                           shiftSummary(deleted, hoursStored(shifts)), "deleted"});
    shifts.end();
    return deleted;
}

Outcome<Shift> DbfStore::restoreShift(std::int64_t record) {
    TableHandle shifts = TableHandle::tryBorrow(engine_, kShiftFile);
    if (!shifts) return unavailable(inUseByAnotherProgram(kShiftFile));
    if (record < 1 || record > shifts.recCount()) return refusal(kNoSuchShift);
    shifts.gotoRecord(record);
    if (!shifts.isDeleted()) return shiftAt(shifts);
    const Outcome<ShiftChangePlan> plan = planRestore(shiftAt(shifts), engine_.clock().now());
    if (!plan) return plan.refusal();
    if (auto why = conflictOf(engine_, shifts, plan.value(), kStaysDeleted, true)) return *why;
    shifts.gotoRecord(record);
    shifts.unmarkDeleted();
    shifts.flush();
    const Shift restored = shiftAt(shifts);
    recordChange(engine_, {"RESTORE SHIFT", kShiftTableName, record, "", "deleted",
                           shiftSummary(restored, hoursStored(shifts))});
    shifts.end();
    return restored;
}

Outcome<StoreContents> DbfStore::contents() {
    StoreContents c;
    {
        TableHandle t = TableHandle::openQuietly(engine_, kEmployeeFile, TableHandle::AtEnd::Close);
        if (!t) return unavailable(inUseByAnotherProgram(kEmployeeFile));
        for (t.gotoRecord(1); !t.atEnd(); t.skip()) {
            Employee e;
            e.record = t.recNo();
            e.name = text(t, "NAME");
            e.address = text(t, "ADDRESS");
            e.city = text(t, "CITY");
            e.province = text(t, "PROVINCE");
            e.postal = text(t, "POSTAL");
            e.country = text(t, "COUNTRY");
            e.phone1 = text(t, "PHONE1");
            e.phone2 = text(t, "PHONE2");
            e.email = text(t, "EMAIL");
            e.payRate = number(t, "PAYRATE");
            e.deleted = t.isDeleted();
            c.employees.push_back(std::move(e));
        }
    }
    auto shifts = shiftsOf(engine_, kShiftFile);
    if (!shifts) return unavailable(inUseByAnotherProgram(kShiftFile));
    c.shifts = std::move(*shifts);
    std::vector<std::string> archived;
    if (const std::string why = archivedTableNames(".", &archived); !why.empty())
        return unavailable(why);
    for (const std::string& name : archived) {
        const std::string path = std::string(kArchiveFolder) + "/" + name;
        auto period = shiftsOf(engine_, path);
        if (!period) return unavailable(inUseByAnotherProgram(path));
        c.periods.emplace_back(name, std::move(*period));
    }
    if (std::error_code ec; fs::exists(kAuditFile, ec)) {
        TableHandle t = TableHandle::openQuietly(engine_, kAuditFile, TableHandle::AtEnd::Close);
        if (!t) return unavailable(inUseByAnotherProgram(kAuditFile));
        for (t.gotoRecord(1); !t.atEnd(); t.skip()) {
            AuditEntry a;
            a.when = text(t, "WHEN");
            a.command = text(t, "COMMAND");
            a.table = text(t, "TABLE");
            a.record = number(t, "RECNO").rounded(0).units();
            a.field = text(t, "FIELD");
            a.oldValue = text(t, "OLDVALUE");
            a.newValue = text(t, "NEWVALUE");
            c.audit.push_back(std::move(a));
        }
    }
    Outcome<PinTable> pins = readPinFile(engine_.fileSystem());
    if (!pins) return pins.refusal();
    c.pins.assign(pins.value().begin(), pins.value().end());
    return c;
}

Outcome<std::vector<Shift>> DbfStore::openShifts() {
    // Read where the table is, when an office window holds it open (its record is put back
    // after), else opened and closed again.
    TableHandle shifts = TableHandle::tryBorrow(engine_, kShiftFile);
    if (!shifts) return unavailable(inUseByAnotherProgram(kShiftFile));
    std::vector<Shift> open;
    for (shifts.gotoRecord(1); !shifts.atEnd(); shifts.skip()) {
        Shift s = shiftAt(shifts);
        if (isOpenShift(s)) open.push_back(std::move(s));
    }
    return open;
}

Outcome<bool> DbfStore::load(const StoreContents& c, bool replace) {
    if (!replace) {
        for (const char* path : {kEmployeeFile, kShiftFile}) {
            if (std::error_code ec; !fs::exists(path, ec)) continue;
            TableHandle t = TableHandle::openQuietly(engine_, path, TableHandle::AtEnd::Close);
            if (!t) return unavailable(inUseByAnotherProgram(path));
            if (t.recCount() > 0) {
                return Refusal{RefusalKind::Refused,
                               std::string("The table ") + path +
                                   " already holds records. Nothing was written."};
            }
        }
    }
    const auto failed = [](const std::string& path) {
        return Refusal{RefusalKind::Unavailable,
                       "The table " + path + " could not be written. It may be incomplete."};
    };
    if (!writeTable(engine_, kEmployeeFile, employeeStructure(), [&](TableHandle& t) {
            for (const Employee& e : c.employees) {
                t.appendBlank();
                t.write("NAME", e.name);
                t.write("ADDRESS", e.address);
                t.write("CITY", e.city);
                t.write("PROVINCE", e.province);
                t.write("POSTAL", e.postal);
                t.write("COUNTRY", e.country);
                t.write("PHONE1", e.phone1);
                t.write("PHONE2", e.phone2);
                t.write("EMAIL", e.email);
                t.write("PAYRATE", e.payRate);
                if (e.deleted) t.markDeleted();
            }
        }))
        return failed(kEmployeeFile);
    const auto fillShifts = [](const std::vector<Shift>& shifts) {
        return [&shifts](TableHandle& t) {
            for (const Shift& s : shifts) writeShift(t, s);
        };
    };
    if (!writeTable(engine_, kShiftFile, shiftStructure(), fillShifts(c.shifts)))
        return failed(kShiftFile);
    if (!c.periods.empty()) {
        std::error_code ec;
        fs::create_directories(kArchiveFolder, ec);
    }
    for (const auto& [name, shifts] : c.periods) {
        const std::string path = std::string(kArchiveFolder) + "/" + name;
        if (!writeTable(engine_, path, shiftStructure(), fillShifts(shifts))) return failed(path);
    }
    if (!c.audit.empty() && !writeTable(engine_, kAuditFile, auditStructure(), [&](TableHandle& t) {
            for (const AuditEntry& a : c.audit) {
                t.appendBlank();
                t.write("WHEN", a.when);
                t.write("COMMAND", a.command);
                t.write("TABLE", a.table);
                t.write("RECNO", Decimal::whole(a.record));
                t.write("FIELD", a.field);
                t.write("OLDVALUE", a.oldValue);
                t.write("NEWVALUE", a.newValue);
            }
        }))
        return failed(kAuditFile);
    // pins.dat too, when there are PINs to hold or a file whose PINs must go.
    if (std::error_code ec; !c.pins.empty() || fs::exists(kPinFile, ec)) {
        const Outcome<bool> pinsWritten = changePinFile(engine_.fileSystem(), [&](PinTable& t) {
            t = PinTable(c.pins.begin(), c.pins.end());
            return true;
        });
        if (!pinsWritten) return pinsWritten.refusal();
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// The employee records.

namespace {

// On-disk names of the employee fields, by EmployeeField: never change them.
constexpr std::array<const char*, kEmployeeFieldCount> kEmployeeFields{
    "NAME",    "ADDRESS", "CITY",   "PROVINCE", "POSTAL",
    "COUNTRY", "PHONE1",  "PHONE2", "EMAIL",    "PAYRATE"};
constexpr const char* kPayRateField = "PAYRATE";
// How the audit trail names the personnel commands.
constexpr const char* kAddEmployee = "ADD EMPLOYEE";
constexpr const char* kChangeEmployee = "CHANGE EMPLOYEE";
constexpr const char* kRemoveEmployee = "REMOVE EMPLOYEE";

constexpr EmployeeField fieldAt(std::size_t i) { return static_cast<EmployeeField>(i); }

// Switches the deleted-records filter of `table` on for its lifetime, then back to what it was.
class DeletedFilterOn {
  public:
    explicit DeletedFilterOn(TableHandle& table)
        : table_(table), previous_(table.setDeletedFilter(true)) {}
    ~DeletedFilterOn() { table_.setDeletedFilter(previous_); }
    DeletedFilterOn(const DeletedFilterOn&) = delete;
    DeletedFilterOn& operator=(const DeletedFilterOn&) = delete;

  private:
    TableHandle& table_;
    bool previous_;
};

// The widths of the employee table as it is open now.
EmployeeWidths widthsOf(const TableHandle& employees) {
    EmployeeWidths w;
    for (std::size_t i = 0; i < kEmployeeFieldCount; ++i) {
        const FieldDesc* f = employees.field(kEmployeeFields[i]);
        if (f == nullptr) continue;
        const bool number = fieldAt(i) == EmployeeField::PayRate;
        if (f->type != (number ? FieldType::Numeric : FieldType::Character)) continue;
        w.width[i] = f->width;
        if (number) w.payRateDecimals = f->decimals;
    }
    return w;
}

// The current record of `employees` (blanks at the end of the table). A field the table lacks,
// or a pay rate that is not a number, goes to the failure handler as any read of it would.
Employee employeeAtCurrent(TableHandle& employees) {
    Employee e;
    e.record = employees.atEnd() ? 0 : employees.recNo();
    for (std::size_t i = 0; i + 1 < kEmployeeFieldCount; ++i) {
        const Value v = employees.read(kEmployeeFields[i]);
        const auto* text = std::get_if<std::string>(&v);
        if (text == nullptr) {
            employees.engine().failureHandler().raise(failures::dataType(kEmployeeFields[i]));
            continue;
        }
        employeeText(e, fieldAt(i)) = std::string(trimRight(*text));
    }
    const Value rate = employees.read(kPayRateField);
    if (const auto* d = std::get_if<Decimal>(&rate)) {
        e.payRate = *d;
    } else {
        employees.engine().failureHandler().raise(failures::dataType(kPayRateField));
    }
    e.deleted = employees.isDeleted();
    return e;
}

// Into the current record, field by field in order: texts as given (the engine pads them to
// the field), the pay rate rounded to the field's decimals.
void writeEmployee(TableHandle& employees, const Employee& e) {
    for (std::size_t i = 0; i + 1 < kEmployeeFieldCount; ++i)
        employees.write(kEmployeeFields[i], employeeText(e, fieldAt(i)));
    employees.write(kPayRateField, e.payRate);
}

// True when a record of `employees` other than `self` (0: none), not marked deleted, carries
// `name` by the name rule. Leaves the record pointer where the scan ended.
bool nameTaken(TableHandle& employees, std::string_view name, std::int64_t self) {
    for (employees.gotoRecord(1); !employees.atEnd(); employees.skip()) {
        if (employees.recNo() == self || employees.isDeleted()) continue;
        if (namesMatch(name, textOf(employees.read("NAME")))) return true;
    }
    return false;
}

}  // namespace

const char* employeeFieldName(EmployeeField f) {
    return kEmployeeFields.at(static_cast<std::size_t>(f));
}

Outcome<EmployeeWidths> DbfStore::employeeWidths() {
    TableHandle employees = TableHandle::tryBorrow(engine_, kEmployeeFile);
    if (!employees) return unavailable(inUseByAnotherProgram(kEmployeeFile));
    return widthsOf(employees);
}

Outcome<std::optional<Employee>> DbfStore::employeeAt(std::int64_t record) {
    TableHandle employees = TableHandle::tryBorrow(engine_, kEmployeeFile);
    if (!employees) return unavailable(inUseByAnotherProgram(kEmployeeFile));
    if (record < 1 || record > employees.recCount()) return std::optional<Employee>{};
    employees.gotoRecord(record);
    return std::optional<Employee>(employeeAtCurrent(employees));
}

Outcome<std::optional<Employee>> DbfStore::stepEmployee(std::int64_t from, EmployeeStep step) {
    TableHandle employees = TableHandle::tryBorrow(engine_, kEmployeeFile);
    if (!employees) return unavailable(inUseByAnotherProgram(kEmployeeFile));
    // The count includes records marked deleted, so stepping reaches them too.
    const std::int64_t to = stepTarget(from, employees.recCount(), step);
    if (to == 0) return std::optional<Employee>{};
    employees.gotoRecord(to);
    return std::optional<Employee>(employeeAtCurrent(employees));
}

Outcome<Employee> DbfStore::addEmployee(const Employee& employee,
                                        const std::function<bool(const EmployeeWidths&)>& confirm) {
    TableHandle employees = TableHandle::tryBorrow(engine_, kEmployeeFile);
    if (!employees) return unavailable(inUseByAnotherProgram(kEmployeeFile));
    const EmployeeWidths widths = widthsOf(employees);
    if (auto refusal = employeeTextRefusal(employee, widths)) return *refusal;
    if (nameTaken(employees, employee.name, 0)) return nameTakenRefusal(employee.name);
    if (confirm && !confirm(widths)) return Refusal{RefusalKind::Declined, {}};
    if (auto refusal = payRateRefusal(employee.payRate, widths)) return *refusal;
    employees.appendBlank();
    writeEmployee(employees, employee);
    // Written through at once (record and header): people are paid from this file.
    employees.flush();
    recordChanges(engine_, changesBetween(kAddEmployee, kEmployeeFile, employees.recNo(), {},
                                          recordValues(employees)));
    Employee stored = employeeAtCurrent(employees);
    employees.end();
    return stored;
}

Outcome<EmployeeChange> DbfStore::changeEmployee(const Employee& employee,
                                                 const EmployeeQuestions& ask) {
    TableHandle employees = TableHandle::tryBorrow(engine_, kEmployeeFile);
    if (!employees) return unavailable(inUseByAnotherProgram(kEmployeeFile));
    const std::int64_t record = employee.record;
    if (record < 1 || record > employees.recCount()) return employeeRecordGone(record);
    const EmployeeWidths widths = widthsOf(employees);
    if (auto refusal = employeeTextRefusal(employee, widths)) return *refusal;
    if (nameTaken(employees, employee.name, record)) return nameTakenRefusal(employee.name);
    if (ask.confirm && !ask.confirm(widths)) return Refusal{RefusalKind::Declined, {}};
    if (auto refusal = payRateRefusal(employee.payRate, widths)) return *refusal;
    employees.gotoRecord(record);
    const std::string oldName = textOf(employees.read("NAME"));

    // A rename: the shifts of the old name are counted, and moved only when the person says
    // so, all before anything is stored.
    EmployeeChange change;
    std::optional<TableHandle> shifts;
    std::vector<std::int64_t> underOldName;
    // Whether the old and the new name have an open shift, once the shift table is read.
    bool oldOpen = false, newOpen = false, openKnown = false;
    const bool renamed = !trimRight(oldName).empty() && !namesMatch(oldName, employee.name);
    if (renamed && (TableHandle::find(engine_, "SHIFTRECORD") || fs::exists(kShiftFile))) {
        shifts.emplace(TableHandle::tryBorrow(engine_, kShiftFile));
        if (!*shifts) return unavailable(inUseByAnotherProgram(kShiftFile));
        const ShiftLayout layout(engine_.fields(shifts->area()));
        const std::string_view was = trimRight(oldName);
        const std::string_view newName = trimRight(employee.name);
        if (layout.usable() && !newName.empty()) {
            // One read: the shifts of the old name, and whether either name has one open.
            RecordBlocks records(engine_, shifts->area());
            forEachNamed(records, layout, {was, newName}, [&](std::int64_t n, const char* rec) {
                const bool old = nameHeld(rec, layout, was);
                if (old) underOldName.push_back(n);
                if (openInBytes(rec, layout)) (old ? oldOpen : newOpen) = true;
                return true;
            });
            openKnown = true;
        } else {
            for (shifts->gotoRecord(1); !shifts->atEnd(); shifts->skip()) {
                if (namesMatch(oldName, textOf(shifts->read("NAME"))))
                    underOldName.push_back(shifts->recNo());
            }
        }
        change.shiftsUnderOldName = static_cast<std::int64_t>(underOldName.size());
    }
    if (!underOldName.empty() && ask.moveShifts &&
        ask.moveShifts(std::string(trimRight(oldName)), change.shiftsUnderOldName)) {
        const FieldDesc* name = shifts->field("NAME");
        if (name != nullptr &&
            trimRight(employee.name).size() > static_cast<std::size_t>(name->width))
            return newNameTooLongForShifts(employee.name);
        if (!openKnown) {
            for (shifts->gotoRecord(1); !shifts->atEnd(); shifts->skip()) {
                const Shift s = shiftAt(*shifts);
                if (!isOpenShift(s)) continue;
                if (namesMatch(oldName, s.name)) oldOpen = true;
                if (namesMatch(employee.name, s.name)) newOpen = true;
            }
        }
        if (oldOpen && newOpen) return bothNamesHaveAnOpenShift(oldName, employee.name);
        change.shiftsMoved = true;
    }

    // The new name is stored before the first shift moves, so a move a kill interrupted is
    // finished at the next start when the record holds the new name, and was never begun when
    // it does not.
    std::optional<WorkInTrail> move;
    if (change.shiftsMoved) {
        move.emplace(engine_, WorkIntent{kMoveShiftsWork,
                                         kEmployeeFile,
                                         record,
                                         std::string(trimRight(oldName)),
                                         std::string(trimRight(employee.name)),
                                         {},
                                         0});
    }
    employees.gotoRecord(record);
    const RecordValues before = recordValues(employees);
    writeEmployee(employees, employee);
    employees.flush();
    recordChanges(engine_, changesBetween(kChangeEmployee, kEmployeeFile, record, before,
                                          recordValues(employees)));
    change.stored = employeeAtCurrent(employees);
    if (change.shiftsMoved) {
        std::vector<AuditChange> moved;
        for (const std::int64_t n : underOldName) {
            shifts->gotoRecord(n);
            const Value was = shifts->read("NAME");
            shifts->write("NAME", employee.name);
            moved.push_back({kChangeEmployee, kShiftFile, n, "NAME", auditText(was),
                             auditText(shifts->read("NAME"))});
        }
        shifts->flush();
        recordChanges(engine_, moved);
        move->end(std::to_string(moved.size()) + (moved.size() == 1 ? " shift" : " shifts") +
                  " moved");
    }
    if (shifts) shifts->end();
    employees.end();
    return change;
}

Outcome<Employee> DbfStore::removeEmployee(std::int64_t record,
                                           const std::function<bool(const Employee&)>& confirm) {
    TableHandle employees = TableHandle::tryBorrow(engine_, kEmployeeFile);
    if (!employees) return unavailable(inUseByAnotherProgram(kEmployeeFile));
    if (record < 1 || record > employees.recCount()) return employeeRecordGone(record);
    employees.gotoRecord(record);
    const Employee removed = employeeAtCurrent(employees);
    // The record goes at once and for good: asked first.
    if (confirm && !confirm(removed)) return Refusal{RefusalKind::Declined, {}};
    employees.gotoRecord(record);
    const RecordValues before = recordValues(employees);
    {
        DeletedFilterOn filter(employees);
        employees.markDeleted();
        // Also removes records other programs marked deleted.
        employees.pack();
    }
    // The removed record's values are kept in the trail, field by field.
    recordChanges(engine_, changesBetween(kRemoveEmployee, kEmployeeFile, record, before, {}));
    employees.end();
    return removed;
}

// ---------------------------------------------------------------------------------------------
// The payroll list's source and the clear of the pay period.

namespace {

// On-disk names: never change them.
constexpr const char* kSortedFile = "sortedshiftrecord.dbf";
constexpr const char* kSortedAlias = "SORTEDSHIFTRECORD";
// The bytes of SHIFTDATE the sort compares.
constexpr std::size_t kDateWidth = 8;

// The shift table's fields as the payroll reads them from stored bytes: usable when each is of
// the kind the standard table gives it.
struct ShiftFields {
    explicit ShiftFields(const TableHandle& t)
        : name(t.field("NAME")),
          date(t.field("SHIFTDATE")),
          start(t.field("START")),
          end(t.field("END")),
          done(t.field("DONE")),
          hours(t.field("HOURS")) {}
    bool usable() const {
        const auto is = [](const FieldDesc* f, FieldType type) {
            return f != nullptr && f->type == type && f->width > 0;
        };
        return is(name, FieldType::Character) && is(date, FieldType::Date) &&
               date->width == static_cast<int>(kDateWidth) && is(start, FieldType::Character) &&
               is(end, FieldType::Character) && is(done, FieldType::Logical) &&
               is(hours, FieldType::Numeric);
    }
    const FieldDesc *name, *date, *start, *end, *done, *hours;
};

std::string trimmedField(const char* record, const FieldDesc& f) {
    return std::string(
        trimRight(std::string_view(record + f.offset, static_cast<std::size_t>(f.width))));
}

// The shifts of `shifts` not marked deleted, in record order, and the keys the table sort
// compares for each (NAME's stored bytes, then SHIFTDATE's), `keyWidth` bytes each.
std::vector<Shift> liveShifts(Engine& engine, TableHandle& shifts, std::string& keys,
                              std::size_t& keyWidth) {
    std::vector<Shift> out;
    const ShiftFields f(shifts);
    if (f.usable()) {
        // From the stored bytes, read in blocks: a million shifts cost no field reads.
        keyWidth = static_cast<std::size_t>(f.name->width) + kDateWidth;
        const auto count = static_cast<std::size_t>(std::max<std::int64_t>(shifts.recCount(), 0));
        out.reserve(count);
        keys.reserve(count * keyWidth);
        RecordBlocks records(engine, shifts.area());
        for (std::int64_t n = 1; const char* record = records.record(n); ++n) {
            if (record[0] == dbf::kDeletedFlag) continue;
            Shift s;
            s.record = n;
            s.name = trimmedField(record, *f.name);
            s.date = std::get<Date>(decodeField(*f.date, record + f.date->offset));
            s.start = trimmedField(record, *f.start);
            s.end = trimmedField(record, *f.end);
            s.done = logicalTrue(record[f.done->offset]);
            s.hours = std::get<Decimal>(decodeField(*f.hours, record + f.hours->offset));
            keys.append(record + f.name->offset, static_cast<std::size_t>(f.name->width));
            keys.append(record + f.date->offset, kDateWidth);
            out.push_back(std::move(s));
        }
        return out;
    }
    // A table of another shape: field by field, so that what it lacks is reported as ever.
    const int nameWidth = textWidth(shifts, "NAME");
    keyWidth = static_cast<std::size_t>(nameWidth) + kDateWidth;
    const bool filterWas = shifts.setDeletedFilter(true);
    for (shifts.goTop(); !shifts.atEnd(); shifts.skip()) {
        Shift s = shiftAt(shifts);
        std::string key = s.name;
        key.resize(static_cast<std::size_t>(nameWidth), ' ');
        keys += key;
        keys += s.date.storageText();
        out.push_back(std::move(s));
    }
    shifts.setDeletedFilter(filterWas);
    return out;
}

// The list's shifts in the order the table sort gives, read from the shift table itself.
void fillInTableSortOrder(Engine& engine, TableHandle& shifts, PayrollSource& source) {
    std::string keys;
    std::size_t keyWidth = 0;
    const std::vector<Shift> live = liveShifts(engine, shifts, keys, keyWidth);
    addInTableSortOrder(live, keys, keyWidth, keyWidth - kDateWidth, source.shifts, source.runs,
                        source.runNames);
}

// Writes the sorted shift table (NAME, then SHIFTDATE; shifts marked deleted left out),
// handing back its runs of names and its order when asked.
void writeSortedShifts(TableHandle& shifts, const StepsDone& progress, KeyRuns* runs,
                       std::vector<std::uint32_t>* order, std::size_t names = 0) {
    const bool filterWas = shifts.setDeletedFilter(true);
    SortOptions options;
    options.runs = runs;
    options.order = order;
    options.firstKeyValues = names;
    if (progress)
        options.progress = [&progress](std::int64_t d, std::int64_t t) { progress(0, d, t); };
    shifts.sort(kSortedFile, {"NAME", "SHIFTDATE"}, {}, options);
    shifts.setDeletedFilter(filterWas);
}

// The list's shifts read back from the sorted table just written, whose runs (their values moved
// into the list's runs) and order the sort handed back; false when the table does not hold what
// the sort said it wrote.
bool fillFromSortedTable(FileSystem& files, const ShiftFields& f, KeyRuns& runs,
                         const std::vector<std::uint32_t>& order, PayrollSource& source) {
    std::int64_t total = 0;
    for (const KeyRun& run : runs.runs) {
        if (run.first != total + 1) return false;
        total += run.count;
    }
    if (static_cast<std::size_t>(total) != order.size()) return false;
    Result<std::unique_ptr<File>> file = files.open(kSortedFile, OpenMode::ReadShared);
    if (!file.ok()) return false;
    Result<std::unique_ptr<DbfFile>> table = DbfFile::open(std::move(file.value));
    if (!table.ok() || table.value->recordCount() != total) return false;
    const std::vector<FieldDesc>& sortedFields = table.value->fields();
    const auto sameAs = [&sortedFields](const FieldDesc* mine) {
        for (const FieldDesc& d : sortedFields) {
            if (d.name == mine->name)
                return d.offset == mine->offset && d.width == mine->width && d.type == mine->type &&
                       d.decimals == mine->decimals;
        }
        return false;
    };
    if (!sameAs(f.name) || !sameAs(f.date) || !sameAs(f.start) || !sameAs(f.end) ||
        !sameAs(f.done) || !sameAs(f.hours)) {
        return false;
    }
    const auto view = [](const char* record, const FieldDesc& d) {
        return trimRight(std::string_view(record + d.offset, static_cast<std::size_t>(d.width)));
    };
    // In two halves side by side where there are two processors, the second through a handle
    // of its own.
    std::unique_ptr<DbfFile> second;
    if (partsWorthMaking(2) > 1 && total >= kSplitFrom) {
        Result<std::unique_ptr<File>> again = files.open(kSortedFile, OpenMode::ReadShared);
        if (again.ok()) {
            Result<std::unique_ptr<DbfFile>> other = DbfFile::open(std::move(again.value));
            if (other.ok() && other.value->recordCount() == total) second = std::move(other.value);
        }
    }
    const auto shifts = static_cast<std::size_t>(total);
    const bool filled = source.shifts.addInParts(
        shifts, second != nullptr ? 2 : 1,
        [&](std::size_t half, PayrollShifts::Part& part, std::size_t from, std::size_t to) {
            RecordBlocks records(half == 0 ? *table.value : *second);
            for (std::size_t k = from; k < to; ++k) {
                const char* record = records.record(static_cast<std::int64_t>(k) + 1);
                if (record == nullptr) return;  // the part ends short: nothing is added
                part.add(std::int64_t{order[k]} + 1,
                         std::get<Date>(decodeField(*f.date, record + f.date->offset)),
                         view(record, *f.start), view(record, *f.end),
                         logicalTrue(record[f.done->offset]),
                         std::get<Decimal>(decodeField(*f.hours, record + f.hours->offset)));
            }
        });
    if (!filled) return false;
    reserveInHugePages(source.runs, runs.runs.size());
    // Each run's name is its sort value, trailing blanks removed, shown where the sort left it.
    auto kept = std::make_shared<NameBytes>();
    const std::string_view values = kept->adopt(std::move(runs.values));
    for (std::size_t r = 0; r < runs.runs.size(); ++r) {
        const KeyRun& run = runs.runs[r];
        const std::string_view value = values.substr(r * runs.width, runs.width);
        source.runs.push_back({value.substr(0, trimRight(value).size()),
                               static_cast<std::uint32_t>(run.first - 1),
                               static_cast<std::uint32_t>(run.count)});
    }
    source.runNames = std::move(kept);
    return true;
}

// The employee records the table shows, in record order, with NAME and PAYRATE; a NAME that is
// no text or a PAYRATE that is no number is the data type failure of that field.
std::vector<PayrollEmployee> payrollEmployees(Engine& engine, TableHandle& employees,
                                              NameBytes& names) {
    std::vector<PayrollEmployee> out;
    const FieldDesc* name = employees.field("NAME");
    const FieldDesc* rate = employees.field("PAYRATE");
    if (name != nullptr && name->type == FieldType::Character && rate != nullptr &&
        rate->type == FieldType::Numeric) {
        // From the stored bytes, read in blocks, decoded as a read decodes them.
        const bool skipDeleted = employees.deletedFilter();
        reserveInHugePages(
            out, static_cast<std::size_t>(std::max<std::int64_t>(employees.recCount(), 0)));
        RecordBlocks records(engine, employees.area());
        for (std::int64_t n = 1; const char* record = records.record(n); ++n) {
            if (skipDeleted && record[0] == dbf::kDeletedFlag) continue;
            out.push_back({n,
                           names.keep(trimRight(std::string_view(
                               record + name->offset, static_cast<std::size_t>(name->width)))),
                           std::get<Decimal>(decodeField(*rate, record + rate->offset))});
        }
        return out;
    }
    for (employees.goTop(); !employees.atEnd(); employees.skip()) {
        PayrollEmployee e;
        e.record = employees.recNo();
        const Value nameValue = employees.read("NAME");
        if (const auto* text = std::get_if<std::string>(&nameValue)) {
            e.name = names.keep(trimRight(*text));
        } else {
            engine.failureHandler().raise(failures::dataType("NAME"));
            e.name = names.keep(trimRight(displayText(nameValue, false)));
        }
        const Value rateValue = employees.read("PAYRATE");
        if (const auto* number = std::get_if<Decimal>(&rateValue)) {
            e.payRate = *number;
        } else {
            engine.failureHandler().raise(failures::dataType("PAYRATE"));
            e.payRate = Decimal::whole(0);
        }
        out.push_back(e);
    }
    return out;
}

// A record the clear removes: marked deleted, or a closed shift. Everything else is a shift
// still in progress (or one to check), which belongs to the next period. `rec` is the stored
// record, deletion flag first.
struct ClearFields {
    explicit ClearFields(const TableHandle& t) : done(t.field("DONE")), end(t.field("END")) {}
    const FieldDesc* done;
    const FieldDesc* end;
};

bool removedByClear(const char* rec, const ClearFields& f) {
    if (rec[0] == dbf::kDeletedFlag) return true;
    if (f.done == nullptr || f.done->type != FieldType::Logical) return false;
    const bool endBlank =
        f.end == nullptr ||
        std::string_view(rec + f.end->offset, static_cast<std::size_t>(f.end->width))
                .find_first_not_of(' ') == std::string_view::npos;
    return shiftState(logicalTrue(rec[f.done->offset]), endBlank) == ShiftState::Closed;
}

PeriodShifts countPeriod(TableHandle& shifts) {
    PeriodShifts c;
    const ClearFields fields(shifts);
    RecordBlocks records(shifts.engine(), shifts.area());
    for (std::int64_t n = 1; const char* record = records.record(n); ++n) {
        ++(removedByClear(record, fields) ? c.removed : c.kept);
    }
    return c;
}

std::string shiftsText(std::int64_t n) {
    return std::to_string(n) + (n == 1 ? " shift" : " shifts");
}

// "" when the shift file still holds what this program knows of it; else the refusal. Another
// program may have added shifts since the table was opened (not every program takes the lock):
// they would be emptied away without being in the copy.
// `records`: the records this program holds in it.
std::string changedOnDiskMessage(Engine& engine, TableHandle& table, const TableOnDisk& start,
                                 std::int64_t records) {
    const std::string why =
        changeSeen(start, tableOnDisk(engine.fileSystem(), table.fileName()), records);
    if (why.empty()) return {};
    return "The shift table was not cleared: " + std::string(kShiftFile) +
           " was changed by another program since it was opened (" + why +
           ").\nNothing was removed. Close the other program, open SHIFTS RECORDED again and "
           "check the shifts before clearing.";
}

}  // namespace

Outcome<PayrollSource> DbfStore::payrollSource(const StepsDone& progress) {
    // Where this program holds the tables they are used where they are and their record
    // pointers put back.
    TableHandle employees = TableHandle::tryBorrow(engine_, kEmployeeFile);
    if (!employees) return unavailable(inUseByAnotherProgram(kEmployeeFile));
    TableHandle shifts = TableHandle::tryBorrow(engine_, kShiftFile);
    if (!shifts) return unavailable(inUseByAnotherProgram(kShiftFile));
    // A sorted table left open (by an earlier run or anything else) would refuse its
    // re-creation; one held by another program is named before anything is written.
    TableHandle::find(engine_, kSortedAlias).close();
    if (heldByAnotherProgram(engine_.fileSystem(), kSortedFile))
        return unavailable(inUseByAnotherProgram(kSortedFile));

    PayrollSource source;
    auto names = std::make_shared<NameBytes>();
    source.employees = payrollEmployees(engine_, employees, *names);
    source.employeeNames = std::move(names);
    if (const int w = textWidth(employees, "NAME"); w > 0) source.employeeNameWidth = w;
    for (auto [field, width] :
         {std::pair{"START", &source.startWidth}, std::pair{"END", &source.endWidth},
          std::pair{"HOURS", &source.hoursWidth}}) {
        if (const FieldDesc* f = shifts.field(field)) *width = f->width;
    }
    const ShiftFields fields(shifts);
    if (!fields.usable()) {
        // A table of another shape is read field by field, so that what it lacks is reported
        // as ever, before the sorted table is written.
        fillInTableSortOrder(engine_, shifts, source);
        writeSortedShifts(shifts, progress, nullptr, nullptr);
        return source;
    }
    // The sorted table on disk, as the list has always left it, and the list's shifts read
    // back from it in its order; shifts marked deleted are left out of it.
    KeyRuns runs;
    std::vector<std::uint32_t> order;
    // Most shifts' names are employees' names: the sort makes room for that many at once.
    writeSortedShifts(shifts, progress, &runs, &order, source.employees.size());
    if (!fillFromSortedTable(engine_.fileSystem(), fields, runs, order, source)) {
        // The sorted table was not written or cannot be read back (a failure passed over):
        // the same order from the shift table itself.
        source.shifts = PayrollShifts();
        source.runs.clear();
        source.runNames.reset();
        fillInTableSortOrder(engine_, shifts, source);
    }
    return source;
}

Outcome<PeriodShifts> DbfStore::periodShifts() {
    TableHandle table = TableHandle::tryBorrow(engine_, kShiftFile);
    if (!table) return unavailable(inUseByAnotherProgram(kShiftFile));
    return countPeriod(table);
}

Outcome<ClearedPeriod> DbfStore::clearPeriod(const DateTime& now, const PeriodShifts& asked,
                                             const StepsDone& progress) {
    TableHandle table = TableHandle::tryBorrow(engine_, kShiftFile);
    if (!table) return unavailable(inUseByAnotherProgram(kShiftFile));
    const TableOnDisk start = tableOnDisk(engine_.fileSystem(), table.fileName());
    const auto refused = [](std::string message) {
        return Refusal{RefusalKind::Refused, std::move(message)};
    };
    // The copy is taken from the file, so every pending change goes to disk first.
    table.flush();
    const std::int64_t records = table.recCount();
    if (std::string why = changedOnDiskMessage(engine_, table, start, records); !why.empty())
        return refused(why);
    // Framed in the trail: a kill from here on leaves the clear for the next start to finish
    // (archive copy complete) or to call not done (no copy yet).
    WorkInTrail work(engine_, WorkIntent{kClearWork,
                                         kShiftFile,
                                         table.recCount(),
                                         archiveCopyStem(table.fileName(), now),
                                         shiftsText(asked.removed) + " to remove, " +
                                             shiftsText(asked.kept) + " to keep",
                                         {},
                                         0});
    const ClearFields fields(table);
    const std::int64_t total = asked.removed + asked.kept;
    PeriodShifts counts;
    // Before the copy is named: the shifts are those of the question, and the file is the one
    // read.
    const auto lastCheck = [&]() -> std::string {
        if (counts.removed != asked.removed || counts.kept != asked.kept) {
            return "The shift table was not cleared: its shifts changed since the question (" +
                   shiftsText(counts.removed) + " to remove and " + shiftsText(counts.kept) +
                   " to keep now).\nNothing was removed. Clear again to see the new figures.";
        }
        return changedOnDiskMessage(engine_, table, start, records);
    };
    // One read of the table: the removed records go to the archive copy, the kept ones to the
    // new table, which replaces the table only once the copy is complete under its name.
    ArchiveWriter copy(engine_.fileSystem(), table.fileName(), now, lastCheck);
    const bool cleared = table.packSplit(
        [&](const char* rec) {
            const bool removed = removedByClear(rec, fields);
            ++(removed ? counts.removed : counts.kept);
            if (progress) progress(0, counts.removed + counts.kept, total);
            return !removed;
        },
        copy);
    if (!copy.refusal().empty()) return refused(copy.refusal());
    if (!copy.result().error.empty())
        return refused("The shift table was not cleared: " + copy.result().error +
                       ".\nNothing was changed.");
    if (!cleared) {
        return Refusal{RefusalKind::Unavailable,
                       "The shift table was not cleared: " + std::string(kShiftFile) +
                           " could not be rewritten.\nNothing was removed."};
    }
    if (!copy.result().rights.ok()) {
        engine_.failureHandler().tellOnce(
            "rights archive", rightsNotKeptMessage(copy.result().path, copy.result().rights));
    }
    recordChange(engine_, {"CLEAR PERIOD", kShiftFile, 0, "", shiftsText(total),
                           shiftsText(counts.removed) + " removed, " + shiftsText(counts.kept) +
                               " open kept; copy " + copy.result().path});
    work.end("cleared; copy " + copy.result().path);
    table.end();
    return ClearedPeriod{counts, copy.result().path};
}

Outcome<bool> DbfStore::recordAudit(const AuditEntry& entry) {
    recordChange(engine_, {entry.command, entry.table, entry.record, entry.field, entry.oldValue,
                           entry.newValue});
    return true;
}

Outcome<std::string> DbfStore::finishInterruptedWork() {
    return qtc::finishInterruptedWork(engine_);
}

}  // namespace qtc
