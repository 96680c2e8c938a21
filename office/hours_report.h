#pragma once
// The hours report: for any range of dates, each employee's closed shifts, hours and gross pay,
// taken from the shift table and every earlier period kept under archive/. No Qt; the command
// timeclock-report and the Hours Report window both use it.
//
// What counts, which table a shift found twice belongs to, and how the audit trail's renames
// move archived shifts to an employee's new name: store/hours_figures.h. The store adds the
// shifts up per name; this file makes the rows, the gross pay and the texts.
//
// Weekly overtime (when asked for): per name and week (seven days from the chosen weekday),
// the hours beyond the weekly limit are overtime. The week the range's first day falls in is
// read whole from its first day, so hours worked in it before the range count toward the limit;
// only shifts inside the range are reported. Gross pay is regular hours x rate + overtime hours
// x rate x the overtime rate, rounded half away from zero to the cent once per employee.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/date.h"
#include "base/decimal.h"
#include "base/file_io.h"
#include "store/hours_figures.h"
#include "store/time_clock_store.h"

namespace qtc {

// Weekly overtime: the hours of a week beyond `after` are paid at `rate` times the pay rate.
struct OvertimeRule {
    Decimal after = Decimal(4000, 2);  // weekly hours paid at the plain rate, not negative
    int weekStart = 0;                 // the weekday a week starts on: 0 Sunday .. 6 Saturday
    Decimal rate = Decimal(15, 1);     // at least 1
};

// "Sunday" .. "Saturday" for 0..6.
const char* weekdayName(int weekday);
// The weekday 0..6 of an English day name or its first three letters, in any capitals;
// nullopt for anything else.
std::optional<int> parseWeekday(std::string_view text);
// The weekday 0 (Sunday) .. 6 of a non-empty date.
int weekdayOf(const Date& d);

// Why an overtime setting as typed cannot be used, in words naming the setting (to be put in a
// sentence); none when it can. Hours: a number from 0 to 168 with at most two decimals. Rate: a
// number of at least 1 with at most four decimals.
std::optional<Refusal> overtimeHoursRefusal(std::string_view text);
std::optional<Refusal> overtimeRateRefusal(std::string_view text);

struct HoursRow {
    std::string name;  // as stored, trailing blanks removed; "Total" for the total row
    std::int64_t shifts = 0;
    Decimal hours = Decimal(0, 2);  // the exact sum of HOURS
    // With overtime: `hours` split into regular and overtime hours; empty without.
    std::optional<Decimal> regularHours, overtimeHours;
    // Empty for a name without an employee record and for the total row.
    std::optional<Decimal> payRate;
    // Exact hours times the pay rate rounded half away from zero to cents; for the total row
    // the sum of the employees' gross pay; empty for a name without an employee record.
    std::optional<Decimal> grossPay;
};

struct HoursReport {
    Date from, to;
    std::optional<OvertimeRule> overtime;  // the rule applied, when one was asked for
    // One row per employee record of employee.dbf not marked deleted, in record order.
    std::vector<HoursRow> employees;
    HoursRow total;  // sums of the employees' rows
    // One row per name with counted shifts but no employee record, in byte order of the names.
    std::vector<HoursRow> unknownNames;
    std::vector<std::string> tables;  // the shift tables read, in the order they were read
    // Shifts to check dated within the range, in name, date and start order.
    std::vector<ShiftToCheck> toCheck;
    // The renames that moved counted shifts, in byte order of the old names.
    std::vector<RenameFollowed> renames;
    // Why the audit trail's renames could not be followed ("" when they were, or there is no
    // trail): archived shifts then count under the names they were recorded with.
    std::string renameProblem;
};

struct HoursReportResult {
    HoursReport report;
    std::string error;  // why there is no report; empty on success
    bool ok() const { return error.empty(); }
};

// Called after each block of records with the records read so far and those of all tables.
using ReportProgress = std::function<void(std::int64_t done, std::int64_t total)>;

// The report of the days from..to over what `store` holds (TimeClockStore::hoursFigures): a
// folder's tables are read without locking them (a time clock may hold them open meanwhile: a
// caller in the same process must first write its pending changes to the files), a database
// in one read-only transaction. The store's refusal (a table missing, damaged or without the
// fields the report needs, one changed while it was read, a database out of reach) is the
// error. `from` and `to` are valid non-empty dates, `from` not after `to`.
// With `overtime`, the rows also split the hours into regular and overtime hours and the gross
// pay follows the rule.
HoursReportResult computeHoursReport(TimeClockStore& store, const Date& from, const Date& to,
                                     const std::optional<OvertimeRule>& overtime,
                                     const ReportProgress& progress = {});
inline HoursReportResult computeHoursReport(TimeClockStore& store, const Date& from, const Date& to,
                                            const ReportProgress& progress = {}) {
    return computeHoursReport(store, from, to, std::nullopt, progress);
}

// The report as CSV: UTF-8 with a byte-order mark, the header Employee,Shifts,Hours,Pay Rate,
// Gross Pay, then the employees, the Total row and the names without an employee record; hours
// and money with two decimals (a pay rate stored with more keeps them), fields quoted where
// they hold a comma, a quote or a line break; a name starting with =, +, -, @, a tab or a
// carriage return gets a leading apostrophe so a spreadsheet shows it as text; lines end in
// CR LF. With overtime the header is Employee,Shifts,Hours,Regular Hours,Overtime Hours,Pay Rate,
// Gross Pay. Shifts to check follow after an empty line under their own header (Shifts to
// check (not counted),Date,Start,End,Hours); without any, nothing follows the rows.
std::string hoursReportCsv(const HoursReport& report);

// The report as a plain table with aligned columns for a terminal; lines end in LF. The overtime
// rule, the shifts to check and the renames followed are told in lines under the table.
std::string hoursReportText(const HoursReport& report);

// The lines under the table of hoursReportText (the overtime rule, renames followed, why they
// could not be, how many shifts are to check), each without its line end; also shown by the
// Hours Report window under its table.
std::vector<std::string> hoursReportNotes(const HoursReport& report);

// The column headings of the report's table and the cells of each row (employees, the total,
// the names without an employee record), as the CSV and the text give them.
std::vector<std::string> hoursReportHeader(const HoursReport& report);
std::vector<std::vector<std::string>> hoursReportRows(const HoursReport& report);

// Writes `bytes` to a working file beside `path` (its name with ".tmp" added, created new),
// syncs it and renames it over `path`, so a failure leaves an earlier file of that name as it
// was and nothing is written through a link under either name. None on success, else why not.
std::optional<Refusal> writeReportFile(FileSystem& files, const std::string& path,
                                       const std::string& bytes);

}  // namespace qtc
