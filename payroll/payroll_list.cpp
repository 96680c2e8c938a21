#include "payroll/payroll_list.h"

#include <array>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "payroll/area_switch.h"
#include "payroll/held_table.h"
#include "payroll/list_output.h"
#include "shifts/name_match.h"
#include "tables/bulk.h"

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
    SortedNames(Engine& e, int area, const std::vector<KeyRun>& runs)
        : field_(e.field(area, "NAME")) {
        AreaSwitch sw(e, area);
        count_ = e.recCount();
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
    std::int64_t count_ = 0;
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

void EMPLOYEECHECK(Program& p, PayrollRun& run) {
    RoutineGuard guard(p.routines, "EMPLOYEECHECK");
    Engine& e = p.engine;
    const Value name = e.read("NAME");
    if (const auto* text = std::get_if<std::string>(&name)) {
        p.eName = *text;
    } else {
        e.failureHandler().raise(failures::dataType("NAME"));
        p.eName = displayText(name, false);
    }
    run.eRate = numberOf(e, e.read("PAYRATE"), "PAYRATE");
}

void PERSONNELPAYLIST(Program& p) {
    RoutineGuard guard(p.routines, "PERSONNELPAYLIST");
    Engine& e = p.engine;
    AreaSwitch home(e, e.currentArea());

    PayrollRun run;
    run.dt = payrollDateText(p.clock.now());
    run.file = "Payroll_" + run.dt + ".txt";

    HeldTable employees(p);
    HeldTable shifts(p);
    if (!employees.acquire(kEmployeeFile)) return;
    if (!shifts.acquire(kShiftFile)) {
        employees.release();
        return;
    }
    // A sorted table left open (by an earlier run or anything else) would refuse its
    // re-creation; one held by another program is named before anything is written.
    closeAlias(e, kSortedAlias);
    if (heldByAnotherProgram(e.fileSystem(), kSortedFile)) {
        p.ui.msgInfo(std::string("The table ") + kSortedFile +
                     " is in use by another program or cannot be opened.\r\n"
                     "Nothing was changed. Close it there and try again.");
        shifts.release();
        employees.release();
        return;
    }

    ListOutput out(e.failureHandler(), e.fileSystem());
    if (!out.openFile(run.file)) {
        shifts.release();
        employees.release();
        return;
    }
    out.setOn(true);
    out.line("  Total Hours Worked For each Employees       " + run.dt);

    // Shifts marked deleted are left out of the sorted table and so out of the list.
    e.select(shifts.area());
    const bool filterWas = e.setDeletedFilter(true);
    std::vector<KeyRun> runs;
    sortTable(e, kSortedFile, {"NAME", "SHIFTDATE"}, {}, SortOptions{.runs = &runs});
    e.setDeletedFilter(filterWas);

    e.select(e.lowestEmptyArea());
    const bool sortedOpen = e.open(kSortedFile);
    const int sortedArea = e.currentArea();
    if (!sortedOpen) {
        // Only another program grabbing the fresh file in between gets here.
        out.setOn(false);
        out.closeFile();
        shifts.release();
        employees.release();
        p.ui.msgInfo(std::string("The table ") + kSortedFile +
                     " is in use by another program.\r\nThe payroll list is incomplete.");
        return;
    }
    SortedNames names(e, sortedArea, runs);

    const std::vector<std::function<Value()>> shiftLine = {
        [&e] { return e.read("SHIFTDATE"); },
        [&e] { return e.read("START"); },
        [&e] { return e.read("END"); },
        [&e] { return e.read("HOURS"); },
    };
    Scope employeeShifts;
    employeeShifts.forCond = [&] {
        const Value name = e.read("NAME");
        const auto* text = std::get_if<std::string>(&name);
        return text != nullptr && namesMatch(p.eName, *text);
    };

    // One block per employee record, in record order, also for an empty shift table.
    ListStyle style;
    e.select(employees.area());
    e.goTop();
    while (!e.atEnd()) {
        out.line(" ");
        out.line(" ");
        EMPLOYEECHECK(p, run);
        e.select(sortedArea);
        out.line("  Employee: " + p.eName);

        const auto [first, count] = names.runOf(p.eName);
        run.eTtlHours = Decimal::whole(0);
        if (count > 0) {
            employeeShifts.next = count;
            e.gotoRecord(first);
            listTable(e, out, shiftLine, style, false, employeeShifts);
            e.gotoRecord(first);
            scanTable(e, employeeShifts, [&] {
                run.eTtlHours = run.eTtlHours + numberOf(e, e.read("HOURS"), "HOURS");
            });
        }
        run.grossPay = run.eTtlHours * run.eRate;
        // From here on shift lines show hours with two decimals; totals keep their own.
        style.twoDecimals = true;
        out.line("Total Hours Worked: " + run.eTtlHours.trimmedText() + "      Gross Pay =$" +
                 run.grossPay.trimmedText());

        e.select(employees.area());
        e.skip();
    }

    out.setOn(false);
    out.closeFile();
    e.select(sortedArea);
    e.close();
    shifts.release();
    employees.release();
    e.select(home.previous());
    p.ui.msgInfo("Payroll List Generated!!");
}

}  // namespace qtc
