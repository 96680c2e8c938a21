#pragma once
// The hours report: for any range of dates, each employee's closed shifts, hours and gross pay,
// taken from the shift table and every earlier period kept under archive/. No Qt; the command
// timeclock-report and the Hours Report window both use it.
//
// What counts: records not marked deleted whose END is not blank (closed shifts) and whose
// SHIFTDATE is a day within [from, to]. A shift is known by its name, date and start time
// (trailing blanks of each removed). The tables are read in a fixed order, shiftrecord.dbf
// first, then the .dbf files of archive/ in byte order of their names (the archive's names
// carry the time of the clear, so that is oldest first); a shift counts in the first table
// that holds it and is passed over in every later one, so its HOURS come from that table.
// Within one table every record counts, as the payroll list paid each of them.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tables/date.h"
#include "tables/decimal.h"
#include "tables/file_io.h"

namespace qtc {

struct HoursRow {
    std::string name;  // as stored, trailing blanks removed; "Total" for the total row
    std::int64_t shifts = 0;
    Decimal hours = Decimal(0, 2);  // the exact sum of HOURS
    // Empty for a name without an employee record and for the total row.
    std::optional<Decimal> payRate;
    // Exact hours times the pay rate rounded half away from zero to cents; for the total row
    // the sum of the employees' gross pay; empty for a name without an employee record.
    std::optional<Decimal> grossPay;
};

struct HoursReport {
    Date from, to;
    // One row per employee record of employee.dbf not marked deleted, in record order.
    std::vector<HoursRow> employees;
    HoursRow total;  // sums of the employees' rows
    // One row per name with counted shifts but no employee record, in byte order of the names.
    std::vector<HoursRow> unknownNames;
    std::vector<std::string> tables;  // the shift tables read, in the order they were read
};

struct HoursReportResult {
    HoursReport report;
    std::string error;  // why there is no report; empty on success
    bool ok() const { return error.empty(); }
};

// Called after each block of records with the records read so far and those of all tables.
using ReportProgress = std::function<void(std::int64_t done, std::int64_t total)>;

// Reads employee.dbf, shiftrecord.dbf and archive/*.dbf in `folder` through `files`, without
// locking them (a time clock may hold them open meanwhile: a caller in the same process must
// first write its pending changes to the files). Records are read in blocks, never the whole
// table at once. A missing or damaged table, or one without the fields the report needs, gives
// an error naming it; a missing archive folder is no error. `from` and `to` are valid
// non-empty dates, `from` not after `to`.
HoursReportResult computeHoursReport(FileSystem& files, const std::string& folder, const Date& from,
                                     const Date& to, const ReportProgress& progress = {});

// The report as CSV: UTF-8 with a byte-order mark, the header Employee,Shifts,Hours,Pay Rate,
// Gross Pay, then the employees, the Total row and the names without an employee record; hours
// and money with two decimals (a pay rate stored with more keeps them), fields quoted where
// they hold a comma, a quote or a line break; a name starting with =, +, -, @, a tab or a
// carriage return gets a leading apostrophe so a spreadsheet shows it as text; lines end in
// CR LF.
std::string hoursReportCsv(const HoursReport& report);

// The report as a plain table with aligned columns for a terminal; lines end in LF.
std::string hoursReportText(const HoursReport& report);

// Writes `bytes` to a working file beside `path` (its name with ".tmp" added, created new),
// syncs it and renames it over `path`, so a failure leaves an earlier file of that name as it
// was and nothing is written through a link under either name. "" on success, else why not.
std::string writeReportFile(FileSystem& files, const std::string& path, const std::string& bytes);

}  // namespace qtc
