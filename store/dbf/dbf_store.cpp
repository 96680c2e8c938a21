#include "store/dbf/dbf_store.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <memory>
#include <system_error>
#include <thread>

#include "commands/audit_trail.h"
#include "commands/messages.h"
#include "commands/standard_tables.h"
#include "commands/table_handle.h"
#include "shifts/employee_names.h"
#include "shifts/field_values.h"
#include "shifts/worked_time.h"
#include "store/door_rules.h"
#include "store/name_rule.h"
#include "store/shift_rules.h"
#include "tables/dbf_file.h"
#include "tables/field_desc.h"
#include "tables/field_text.h"
#include "tables/record_blocks.h"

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

// The first open, undeleted shift under `entry`, if any.
std::optional<Shift> openShiftOf(TableHandle& shifts, const std::string& entry) {
    for (shifts.goTop(); !shifts.atEnd(); shifts.skip()) {
        if (shifts.isDeleted() || isTrue(shifts.read("DONE"))) continue;
        if (!namesMatch(entry, textOf(shifts.read("NAME")))) continue;
        return shiftAt(shifts);
    }
    return std::nullopt;
}

// Moves the employee table on from where it stands to the first employee `entry` names; true
// when found, else the table stands at its end.
bool findEmployee(TableHandle& employees, const std::string& entry) {
    while (!employees.atEnd() && !namesMatch(entry, textOf(employees.read("NAME"))))
        employees.skip();
    return !employees.atEnd();
}

// Whether stored record bytes may be an open shift of `name` (without trailing blanks): not
// marked deleted, DONE not true, NAME equal to the name once trailing blanks are removed.
struct OpenShiftTest {
    std::size_t nameOffset;
    std::size_t nameWidth;
    std::size_t doneOffset;
    std::string_view name;

    bool operator()(const char* record) const {
        if (record[0] == dbf::kDeletedFlag || logicalTrue(record[doneOffset])) return false;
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
    return true;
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
    if (const auto open = openShiftOf(shifts, entry))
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
        // A shift marked deleted counts nowhere, open or not.
        if (shifts.isDeleted() || isTrue(shifts.read("DONE"))) return;
        if (!namesMatch(entry, textOf(shifts.read("NAME")))) return;
        const RecordValues before = recordValues(shifts);
        const ShiftClosing closing = close(shiftAt(shifts), limits);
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
        const OpenShiftTest mayBeOpen{static_cast<std::size_t>(nameField->offset),
                                      static_cast<std::size_t>(nameField->width),
                                      static_cast<std::size_t>(doneField->offset), name};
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
    // Where a window holds the shift table it stays there as it stood.
    TableHandle shifts = TableHandle::tryBorrow(engine_, kShiftFile);
    if (!shifts) return unavailable(inUseByAnotherProgram(kShiftFile));
    const auto refused = [](std::string message) {
        return Refusal{RefusalKind::Refused, std::move(message)};
    };
    const FieldDesc* nameField = shifts.field("NAME");
    if (nameField != nullptr && shift.name.size() > static_cast<std::size_t>(nameField->width))
        return refused(nameTooLongToAdd(shift.name));
    const FieldDesc* hoursField = shifts.field("HOURS");
    if (hoursField != nullptr && hoursField->type == FieldType::Numeric &&
        !hoursFit(minutes, hoursField->width, hoursField->decimals))
        return refused(hoursTooLargeMessage(minutes));
    const WallSpan span = wallSpanOf(shift.date, shift.start, endDate, shift.end);
    for (shifts.gotoRecord(1); !shifts.atEnd(); shifts.skip()) {
        if (shifts.isDeleted() || !namesMatch(shift.name, textOf(shifts.read("NAME")))) continue;
        if (const auto overlap = overlapWith(shiftAt(shifts), span))
            return refused(overlapsRefusal(*overlap));
    }
    const int decimals = hoursField != nullptr ? hoursField->decimals : 2;
    if (!confirm(Decimal::fromFraction(minutes, 60, decimals)))
        return Refusal{RefusalKind::Declined, {}};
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
    return shiftAt(shifts);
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
    return true;
}

}  // namespace qtc
