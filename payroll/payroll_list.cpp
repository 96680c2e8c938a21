#include "payroll/payroll_list.h"

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "commands/messages.h"
#include "commands/table_handle.h"
#include "payroll/list_output.h"
#include "payroll/payroll_file_archive.h"
#include "payroll/unpaid_shifts.h"
#include "shifts/name_match.h"
#include "tables/bulk.h"
#include "tables/field_text.h"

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

// Finds the run of records whose NAME matches an employee name in the sorted table by binary
// search: the sort ordered NAME by its stored bytes, and a matching stored name is exactly the
// employee's name without trailing blanks, padded with blanks to the field's width, so all
// matches stand together. Reads single records without moving the table's pointer.
class SortedNames {
  public:
    explicit SortedNames(TableHandle& sorted)
        : e_(sorted.engine()),
          area_(sorted.area()),
          field_(sorted.field("NAME")),
          count_(sorted.recCount()) {}

    // First record and number of records to visit for `eName`. Without a character NAME field
    // every record is visited and the name test decides (and raises what it must).
    std::pair<std::int64_t, std::int64_t> runOf(const std::string& eName) {
        if (field_ == nullptr || field_->type != FieldType::Character) return {1, count_};
        const std::string_view name = trimRight(eName);
        if (name.empty() || name.size() > static_cast<std::size_t>(field_->width)) return {1, 0};
        std::string key(name);
        key.resize(static_cast<std::size_t>(field_->width), ' ');
        const std::int64_t first = firstNotBelow(key, false);
        const std::int64_t end = firstNotBelow(key, true);
        return {first, end - first};
    }

  private:
    // First record number whose name is >= key (or > key when `strictly`); count_ + 1 if none.
    std::int64_t firstNotBelow(const std::string& key, bool strictly) {
        std::int64_t lo = 1, hi = count_ + 1;
        while (lo < hi) {
            const std::int64_t mid = lo + (hi - lo) / 2;
            const std::string name = nameAt(mid);
            const bool before = strictly ? name <= key : name < key;
            if (before) {
                lo = mid + 1;
            } else {
                hi = mid;
            }
        }
        return lo;
    }

    std::string nameAt(std::int64_t recNo) {
        buffer_.clear();
        e_.readRecords(area_, recNo, 1, buffer_);
        return buffer_.substr(static_cast<std::size_t>(field_->offset),
                              static_cast<std::size_t>(field_->width));
    }

    Engine& e_;
    int area_;
    const FieldDesc* field_;
    std::int64_t count_;
    std::string buffer_;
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

// Lists the shifts of the employee p.eName from the sorted table and returns the sum of their
// hours.
Decimal listEmployeeShifts(Program& p, TableHandle& sorted, SortedNames& names, ListOutput& out,
                           ListStyle style) {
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
    Decimal total = Decimal::whole(0);
    const auto [first, count] = names.runOf(p.eName);
    if (count == 0) return total;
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
                         ListOutput& out) {
    SortedNames names(sorted);
    ListStyle style;
    for (employees.goTop(); !employees.atEnd(); employees.skip()) {
        out.line(" ");
        out.line(" ");
        readEmployeePay(p, employees, run);
        out.line("  Employee: " + p.eName);
        run.eTtlHours = listEmployeeShifts(p, sorted, names, out, style);
        run.grossPay = run.eTtlHours * run.eRate;
        // From here on shift lines show hours with two decimals; totals keep their own.
        style.twoDecimals = true;
        out.line("Total Hours Worked: " + run.eTtlHours.trimmedText() + "      Gross Pay =$" +
                 run.grossPay.trimmedText());
    }
}

// Sorts the shift table into the sorted table by name and date; shifts marked deleted are
// left out, and so out of the list.
void sortShifts(TableHandle& shifts) {
    const bool filterWas = shifts.setDeletedFilter(true);
    shifts.sort(kSortedFile, {"NAME", "SHIFTDATE"});
    shifts.setDeletedFilter(filterWas);
}

// What the payroll command tells once every table is given back.
struct PayrollOutcome {
    std::string message;
    bool written = false;  // the list is complete in its file
};

// Writes the payroll file of `run`. Returns what to tell; nullopt when there is nothing to tell
// (a refusal already told, or a failure passed over).
std::optional<PayrollOutcome> writePayrollFile(Program& p, PayrollRun& run) {
    TableHandle employees = TableHandle::borrow(p, kEmployeeFile);
    if (!employees) return std::nullopt;
    TableHandle shifts = TableHandle::borrow(p, kShiftFile);
    if (!shifts) return std::nullopt;
    // A sorted table left open (by an earlier run or anything else) would refuse its
    // re-creation; one held by another program is named before anything is written.
    TableHandle::find(p.engine, kSortedAlias).close();
    if (heldByAnotherProgram(p.engine.fileSystem(), kSortedFile)) {
        return PayrollOutcome{inUseByAnotherProgram(kSortedFile)};
    }

    // An earlier list of the same day (the period before a clear) is kept, never replaced.
    if (const std::string why =
            keepEarlierPayrollFile(p.engine.fileSystem(), run.file, p.clock.now());
        !why.empty()) {
        return PayrollOutcome{"The payroll list was not written: the earlier list " + run.file +
                              " could not be kept in the archive folder: " + why +
                              ".\r\nNothing was changed."};
    }
    ListOutput out(p.engine.failureHandler(), p.engine.fileSystem());
    if (!out.openFile(run.file)) return std::nullopt;
    out.setOn(true);
    out.line("  Total Hours Worked For each Employees       " + run.dt);
    sortShifts(shifts);
    TableHandle sorted = TableHandle::openQuietly(p.engine, kSortedFile, TableHandle::AtEnd::Close);
    UnpaidCounts unpaid;
    if (sorted) {
        writeEmployeeBlocks(p, employees, sorted, run, out);
        unpaid = writeUnpaidShifts(employees, shifts, out);
    }
    out.setOn(false);
    out.closeFile();
    // Only another program grabbing the fresh file in between keeps it from opening.
    if (!sorted)
        return PayrollOutcome{std::string("The table ") + kSortedFile +
                              " is in use by another program.\r\nThe payroll list is incomplete."};
    return PayrollOutcome{"Payroll List Generated!!" + unpaidSummary(unpaid), true};
}

}  // namespace

void writePayrollList(Program& p) {
    RoutineGuard guard(p.routines, "PERSONNELPAYLIST");
    PayrollRun run;
    run.dt = payrollDateText(p.clock.now());
    run.file = "Payroll_" + run.dt + ".txt";
    const auto outcome = writePayrollFile(p, run);
    if (!outcome) return;
    if (!outcome->written) {
        p.ui.msgWarning(outcome->message);
        return;
    }
    // Where the list is, for whoever has to find it again, and the offer to open it now.
    std::error_code error;
    std::filesystem::path where = std::filesystem::absolute(run.file, error);
    if (error) where = run.file;
    p.ui.offerToOpen(
        outcome->message + "\r\nThe list is in the file " + where.string() + ".\r\nOpen it now?",
        where.string());
}

}  // namespace qtc
