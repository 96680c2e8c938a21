#include "payroll/payroll_list.h"

#include <array>
#include <functional>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "commands/messages.h"
#include "commands/table_handle.h"
#include "payroll/list_output.h"
#include "payroll/payroll_file_archive.h"
#include "payroll/unpaid_shifts.h"
#include "shifts/name_match.h"
#include "tables/bulk.h"
#include "tables/dbf_file.h"
#include "tables/field_codec.h"
#include "tables/field_text.h"
#include "tables/record_blocks.h"

namespace qtc {

namespace {

const char* const kEmployeeFile = "employee.dbf";
const char* const kShiftFile = "shiftrecord.dbf";
const char* const kSortedFile = "sortedshiftrecord.dbf";
const char* const kSortedAlias = "SORTEDSHIFTRECORD";

const std::array<const char*, 12> kMonths = {"January",   "February", "March",    "April",
                                             "May",       "June",     "July",     "August",
                                             "September", "October",  "November", "December"};

std::string rightAligned(int n, std::size_t width) {
    std::string s = std::to_string(n);
    return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

// The number a field read gave; anything else is the data type failure of that field.
Decimal numberOf(Engine& e, const Value& v, const char* field) {
    if (const auto* d = std::get_if<Decimal>(&v)) return *d;
    e.failureHandler().raise(failures::dataType(field));
    return Decimal::whole(0);
}

// Each employee's run of records in the sorted table, from the runs of equal NAME bytes the
// sort reported: a matching stored name is exactly the employee's name without trailing
// blanks, padded with blanks to the field's width, so one lookup finds the run.
class SortedNames {
  public:
    SortedNames(TableHandle& sorted, const std::vector<KeyRun>& runs)
        : field_(sorted.field("NAME")), count_(sorted.recCount()) {
        byName_.reserve(runs.size());
        std::int64_t total = 0;
        for (const KeyRun& r : runs) {
            byName_.emplace(r.value, std::make_pair(r.first, r.count));
            total += r.count;
        }
        // Runs that do not cover the table opened (a sort that failed and was passed over
        // left an earlier table) are not used: every record is visited and the name decides.
        known_ = total == count_;
    }

    // First record and number of records to visit for `eName`. Without a character NAME field
    // every record is visited and the name test decides (and raises what it must).
    std::pair<std::int64_t, std::int64_t> runOf(const std::string& eName) {
        if (field_ == nullptr || field_->type != FieldType::Character || !known_) {
            return {1, count_};
        }
        const std::string_view name = trimRight(eName);
        if (name.empty() || name.size() > static_cast<std::size_t>(field_->width)) return {1, 0};
        key_.assign(name);
        key_.resize(static_cast<std::size_t>(field_->width), ' ');
        const auto found = byName_.find(key_);
        return found == byName_.end() ? std::make_pair(std::int64_t{1}, std::int64_t{0})
                                      : found->second;
    }

  private:
    const FieldDesc* field_;
    std::int64_t count_;
    bool known_ = false;
    std::unordered_map<std::string, std::pair<std::int64_t, std::int64_t>> byName_;
    std::string key_;
};

}  // namespace

std::string payrollDateText(const DateTime& today) {
    const int m = today.month >= 1 && today.month <= 12 ? today.month : 1;
    return rightAligned(today.year, 5) + "  " + kMonths[static_cast<std::size_t>(m - 1)] +
           rightAligned(today.day, 3);
}

void readEmployeePay(Program& p, TableHandle& employees, PayrollRun& run) {
    RoutineGuard guard(p.routines, "EMPLOYEECHECK");
    Engine& e = p.engine;
    const Value name = employees.read("NAME");
    if (const auto* text = std::get_if<std::string>(&name)) {
        p.eName = *text;
    } else {
        e.failureHandler().raise(failures::dataType("NAME"));
        p.eName = displayText(name, false);
    }
    run.eRate = numberOf(e, employees.read("PAYRATE"), "PAYRATE");
}

namespace {

// Writes the shift lines of the payroll list straight from the sorted table's stored bytes,
// each line as the list of SHIFTDATE, START, END and HOURS shows it (record number, deletion
// mark, the four values each followed by a blank), into one reused buffer: character fields
// are copied from the block read, the rest decoded in place. Used when the sorted table has
// those fields and a character NAME.
class ShiftLines {
  public:
    explicit ShiftLines(TableHandle& sorted) : records_(sorted.engine(), sorted.area()) {
        name_ = sorted.field("NAME");
        usable_ = name_ != nullptr && name_->type == FieldType::Character;
        for (const char* column : {"SHIFTDATE", "START", "END", "HOURS"}) {
            const FieldDesc* f = sorted.field(column);
            usable_ = usable_ && f != nullptr;
            columns_.push_back(f);
        }
        hours_ = columns_.back();
        usable_ = usable_ && hours_->type == FieldType::Numeric;
    }

    bool usable() const { return usable_; }

    // Lists records first..first+count-1 that carry `eName` and returns the sum of their hours.
    Decimal list(const std::string& eName, std::int64_t first, std::int64_t count, ListOutput& out,
                 ListStyle style) {
        Decimal total = Decimal::whole(0);
        for (std::int64_t n = first; n < first + count; ++n) {
            const char* record = records_.record(n);
            if (record == nullptr) break;
            if (!namesMatch(eName, field(*name_, record))) continue;
            line_.clear();
            if (!style.numbersOff) {
                appendRightAligned(n, 7);
                line_ += ' ';
            }
            line_ += record[0] == dbf::kDeletedFlag ? '*' : ' ';
            for (const FieldDesc* f : columns_) {
                appendValue(*f, record, style.twoDecimals);
                line_ += ' ';
            }
            out.line(line_);
            const Value hours = decodeField(*hours_, record + hours_->offset);
            total = total + std::get<Decimal>(hours);
        }
        return total;
    }

  private:
    static std::string_view field(const FieldDesc& f, const char* record) {
        return {record + f.offset, static_cast<std::size_t>(f.width)};
    }

    void appendRightAligned(std::int64_t n, std::size_t width) {
        char digits[24];
        char* end = digits + sizeof digits;
        char* at = end;
        const bool negative = n < 0;
        std::uint64_t u =
            negative ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
        do {
            *--at = static_cast<char>('0' + u % 10);
            u /= 10;
        } while (u != 0);
        if (negative) *--at = '-';
        const auto size = static_cast<std::size_t>(end - at);
        if (size < width) line_.append(width - size, ' ');
        line_.append(at, size);
    }

    void appendTwoDigits(int v) {
        line_ += static_cast<char>('0' + v / 10);
        line_ += static_cast<char>('0' + v % 10);
    }

    void appendValue(const FieldDesc& f, const char* record, bool twoDecimals) {
        if (f.type == FieldType::Character) {
            line_.append(field(f, record));
            return;
        }
        const Value v = decodeField(f, record + f.offset);
        if (const auto* d = std::get_if<Date>(&v);
            d != nullptr && !d->empty() && d->year >= 0 && d->month >= 0 && d->day >= 0) {
            appendTwoDigits(d->month % 100);
            line_ += '/';
            appendTwoDigits(d->day % 100);
            line_ += '/';
            appendTwoDigits(d->year % 100);
            return;
        }
        line_ += displayText(v, twoDecimals);
    }

    RecordBlocks records_;
    const FieldDesc* name_ = nullptr;
    const FieldDesc* hours_ = nullptr;
    std::vector<const FieldDesc*> columns_;
    bool usable_ = false;
    std::string line_;
};

// Lists the shifts of the employee p.eName from the sorted table and returns the sum of their
// hours.
Decimal listEmployeeShifts(Program& p, TableHandle& sorted, SortedNames& names, ShiftLines& lines,
                           ListOutput& out, ListStyle style) {
    Decimal total = Decimal::whole(0);
    const auto [first, count] = names.runOf(p.eName);
    if (count == 0) return total;
    if (lines.usable()) return lines.list(p.eName, first, count, out, style);

    const std::vector<std::function<Value()>> shiftLine = {
        [&sorted] { return sorted.read("SHIFTDATE"); },
        [&sorted] { return sorted.read("START"); },
        [&sorted] { return sorted.read("END"); },
        [&sorted] { return sorted.read("HOURS"); },
    };
    Scope employeeShifts;
    employeeShifts.forCond = [&] {
        const Value name = sorted.read("NAME");
        const auto* text = std::get_if<std::string>(&name);
        return text != nullptr && namesMatch(p.eName, *text);
    };
    employeeShifts.next = count;
    sorted.gotoRecord(first);
    sorted.list(out, shiftLine, style, false, employeeShifts);
    sorted.gotoRecord(first);
    sorted.scan(employeeShifts,
                [&] { total = total + numberOf(p.engine, sorted.read("HOURS"), "HOURS"); });
    return total;
}

// One block per employee record, in record order, also for an empty shift table: the name,
// the shifts, the total hours and the gross pay.
void writeEmployeeBlocks(Program& p, TableHandle& employees, TableHandle& sorted, PayrollRun& run,
                         ListOutput& out, const std::vector<KeyRun>& runs) {
    SortedNames names(sorted, runs);
    ShiftLines lines(sorted);
    ListStyle style;
    for (employees.goTop(); !employees.atEnd(); employees.skip()) {
        out.line(" ");
        out.line(" ");
        readEmployeePay(p, employees, run);
        out.line("  Employee: " + p.eName);
        run.eTtlHours = listEmployeeShifts(p, sorted, names, lines, out, style);
        run.grossPay = run.eTtlHours * run.eRate;
        // From here on shift lines show hours with two decimals; totals keep their own.
        style.twoDecimals = true;
        out.line("Total Hours Worked: " + run.eTtlHours.trimmedText() + "      Gross Pay =$" +
                 run.grossPay.trimmedText());
    }
}

// Sorts the shift table into the sorted table by name and date; shifts marked deleted are
// left out, and so out of the list. Returns each name's run in the sorted table.
std::vector<KeyRun> sortShifts(TableHandle& shifts) {
    std::vector<KeyRun> runs;
    const bool filterWas = shifts.setDeletedFilter(true);
    shifts.sort(kSortedFile, {"NAME", "SHIFTDATE"}, {}, SortOptions{.runs = &runs});
    shifts.setDeletedFilter(filterWas);
    return runs;
}

// Writes the payroll file of `run`. Returns the message to show once every table is given
// back; nullopt when there is none to show (a refusal already told, or a failure passed over).
std::optional<std::string> writePayrollFile(Program& p, PayrollRun& run) {
    TableHandle employees = TableHandle::borrow(p, kEmployeeFile);
    if (!employees) return std::nullopt;
    TableHandle shifts = TableHandle::borrow(p, kShiftFile);
    if (!shifts) return std::nullopt;
    // A sorted table left open (by an earlier run or anything else) would refuse its
    // re-creation; one held by another program is named before anything is written.
    TableHandle::find(p.engine, kSortedAlias).close();
    if (heldByAnotherProgram(p.engine.fileSystem(), kSortedFile)) {
        return inUseByAnotherProgram(kSortedFile);
    }

    // An earlier list of the same day (the period before a clear) is kept, never replaced.
    if (const std::string why =
            keepEarlierPayrollFile(p.engine.fileSystem(), run.file, p.clock.now());
        !why.empty()) {
        return "The payroll list was not written: the earlier list " + run.file +
               " could not be kept in the archive folder: " + why + ".\r\nNothing was changed.";
    }
    ListOutput out(p.engine.failureHandler(), p.engine.fileSystem());
    if (!out.openFile(run.file)) return std::nullopt;
    out.setOn(true);
    out.line("  Total Hours Worked For each Employees       " + run.dt);
    const std::vector<KeyRun> runs = sortShifts(shifts);
    TableHandle sorted = TableHandle::openQuietly(p.engine, kSortedFile, TableHandle::AtEnd::Close);
    UnpaidCounts unpaid;
    if (sorted) {
        writeEmployeeBlocks(p, employees, sorted, run, out, runs);
        unpaid = writeUnpaidShifts(employees, shifts, out);
    }
    out.setOn(false);
    out.closeFile();
    // Only another program grabbing the fresh file in between keeps it from opening.
    if (!sorted)
        return std::string("The table ") + kSortedFile +
               " is in use by another program.\r\nThe payroll list is incomplete.";
    return "Payroll List Generated!!" + unpaidSummary(unpaid);
}

}  // namespace

void writePayrollList(Program& p) {
    RoutineGuard guard(p.routines, "PERSONNELPAYLIST");
    PayrollRun run;
    run.dt = payrollDateText(p.clock.now());
    run.file = "Payroll_" + run.dt + ".txt";
    if (const auto message = writePayrollFile(p, run)) p.ui.msgInfo(*message);
}

}  // namespace qtc
