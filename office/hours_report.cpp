/*
 * Turns the shift figures of a date range into an hours and pay report and lays it out as table
 * rows, CSV or plain text. computeHoursReport has the store read the figures, addEmployees joins
 * them to the employee records by name, and splitByWeek divides the hours where an overtime rule
 * is set. The layouts take the finished HoursReport and share cellsOf and hoursReportHeader, so
 * their columns agree. Weekdays are numbered from 0 for Sunday throughout. The two refusal
 * functions check a typed overtime limit or rate and give nullopt for an acceptable one.
 */
#include "office/hours_report.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "base/field_text.h"
#include "store/hours_figures.h"

namespace qtc {

namespace {

namespace fs = std::filesystem;

// The longest weekly limit that means anything: the hours of a week.
constexpr int kHoursOfAWeek = 7 * 24;

std::string reasonOf(const IoResult& r) { return std::strerror(r.error()); }

Decimal negated(const Decimal& d) { return Decimal(-d.units(), d.decimals()); }
bool lessThan(const Decimal& a, const Decimal& b) { return (a + negated(b)).units() < 0; }

// The hours of `tally` split by `rule` into regular and overtime hours. Within a week the
// shifts before the range come first by date, so however the shifts of the range are ordered
// among themselves, the week's regular hours in the range are its hours in the range up to
// what the limit leaves after the hours before it.
std::pair<Decimal, Decimal> splitByWeek(const NameHours& tally, const OvertimeRule& rule) {
    Decimal regular(0, 2);
    for (std::size_t week = 0; week < tally.weekHours.size(); ++week) {
        Decimal room = rule.after;
        // Only the first week can have hours before the range. With a limit of 40, 10 hours before
        // and weeks of 35 and 45, the room is 30 and then 40, so 70 hours are regular and the
        // other 10 overtime.
        if (week == 0) room = room + negated(tally.hoursBefore);
        // More hours before the range than the limit leave no room; a negative room would take
        // regular hours away from the other weeks.
        if (room.units() < 0) room = Decimal(0, 2);
        const Decimal& worked = tally.weekHours[week];
        regular = regular + (lessThan(worked, room) ? worked : room);
    }
    // Overtime is the remainder, not a second sum, so the two parts add up to tally.hours.
    return {regular, tally.hours + negated(regular)};
}

// The employees' rows, the total and the names without an employee record.
std::string addEmployees(const HoursFigures& figures, HoursReport& report) {
    std::unordered_map<std::string_view, std::size_t> byName;
    // The keys are views into figures.names, which must stay unchanged while the map is used. Of
    // two equal names the first keeps the entry.
    for (std::size_t i = 0; i < figures.names.size(); ++i) byName.emplace(figures.names[i].name, i);
    std::vector<bool> claimed(figures.names.size(), false);
    HoursRow& total = report.total;
    total = HoursRow{};
    total.name = "Total";
    // grossPay is optional, so it is set to zero before the additions below dereference it. The
    // two overtime totals get a value only under a rule, the one case in which they are added to.
    total.grossPay = Decimal(0, 2);
    const std::optional<OvertimeRule>& overtime = report.overtime;
    if (overtime) {
        total.regularHours = Decimal(0, 2);
        total.overtimeHours = Decimal(0, 2);
    }
    // The row's hours, with overtime split into regular and overtime hours.
    auto fill = [&](HoursRow& row, const NameHours& tally) {
        row.shifts = tally.shifts;
        row.hours = tally.hours;
        if (!overtime) return;
        const auto [regular, extra] = splitByWeek(tally, *overtime);
        row.regularHours = regular;
        row.overtimeHours = extra;
    };
    for (const PayrollEmployee& employee : figures.employees) {
        HoursRow row;
        row.name = employee.name;
        // An empty name matches no shift (nor does it at the clock).
        const auto found = row.name.empty() ? byName.end() : byName.find(row.name);
        if (found != byName.end()) {
            fill(row, figures.names[found->second]);
            // Marks the tally as used, so the last loop doesn't list it again among the unknown
            // names.
            claimed[found->second] = true;
        } else {
            // An employee without shifts still gets a row, from an empty tally; under a rule this
            // also sets the optional hours that the pay formula dereferences.
            fill(row, NameHours{});
        }
        // Example: 40 regular and 2.5 overtime hours at 15.25 with an overtime rate of 1.5 give
        // 610 + 57.1875 = 667.1875, stored as 667.19.
        const Decimal& rate = employee.payRate;
        row.payRate = rate;
        // Rounded once, from the exact products.
        row.grossPay =
            overtime
                ? (*row.regularHours * rate + *row.overtimeHours * rate * overtime->rate).rounded(2)
                : (row.hours * rate).rounded(2);
        total.shifts += row.shifts;
        total.hours = total.hours + row.hours;
        // Adds the rounded pay of the rows, so the total equals the sum of the amounts shown.
        total.grossPay = *total.grossPay + *row.grossPay;
        bool saturated =
            row.grossPay->saturated() || total.grossPay->saturated() || total.hours.saturated();
        if (overtime) {
            total.regularHours = *total.regularHours + *row.regularHours;
            total.overtimeHours = *total.overtimeHours + *row.overtimeHours;
            saturated =
                saturated || total.regularHours->saturated() || total.overtimeHours->saturated();
        }
        // A saturated Decimal no longer holds the true sum, so one such value gives up the whole
        // report, naming the employee whose row brought it about.
        if (saturated)
            return "the hours or pay of " + row.name + " are too large to add up exactly";
        report.employees.push_back(std::move(row));
    }
    for (std::size_t i = 0; i < figures.names.size(); ++i) {
        // What is left are names with shifts but no employee record. They have no rate, so payRate
        // and grossPay stay unset, and their hours don't enter the total.
        if (claimed[i] || figures.names[i].shifts == 0) continue;
        HoursRow row;
        row.name = figures.names[i].name;
        fill(row, figures.names[i]);
        report.unknownNames.push_back(std::move(row));
    }
    // Only these rows are sorted, by the bytes of the name; the employees keep the order the store
    // gave them.
    std::sort(report.unknownNames.begin(), report.unknownNames.end(),
              [](const HoursRow& a, const HoursRow& b) { return a.name < b.name; });
    return {};
}

std::string moneyText(const Decimal& d) { return d.rounded(2).trimmedText(); }
// A rate with more than two decimals is shown in full, as rounding it would hide what the pay was
// worked out with: 15.125 stays 15.125.
std::string rateText(const Decimal& d) {
    return d.decimals() >= 2 ? d.trimmedText() : d.rounded(2).trimmedText();
}

// The cells of one row: name, shifts, hours, (with overtime: regular and overtime hours,) pay
// rate, gross pay.
std::vector<std::string> cellsOf(const HoursRow& row, bool overtime) {
    // The order and number of cells must match hoursReportHeader for the same overtime setting;
    // unset values give empty cells, so the columns don't shift.
    std::vector<std::string> cells = {row.name, std::to_string(row.shifts), moneyText(row.hours)};
    if (overtime) {
        cells.push_back(row.regularHours ? moneyText(*row.regularHours) : std::string());
        cells.push_back(row.overtimeHours ? moneyText(*row.overtimeHours) : std::string());
    }
    cells.push_back(row.payRate ? rateText(*row.payRate) : std::string());
    cells.push_back(row.grossPay ? moneyText(*row.grossPay) : std::string());
    return cells;
}

// Quotes only a text holding a comma, a quote or a line break, and doubles the quotes inside: Lee,
// "Al" becomes "Lee, ""Al""".
std::string csvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

// A text cell from the data that a spreadsheet would run as a formula (or a command) gets a
// leading apostrophe, so it is shown as text; the numbers this report writes never get one.
std::string notAFormula(const std::string& text) {
    // Only the first character decides: -Lee becomes '-Lee, while Lee-Ann is unchanged.
    if (text.empty() || std::string_view("=+-@\t\r").find(text.front()) == std::string::npos)
        return text;
    return "'" + text;
}

// The cells of a row as the CSV file holds them: the name is the only text cell from the data.
std::vector<std::string> csvCellsOf(const HoursRow& row, bool overtime) {
    std::vector<std::string> cells = cellsOf(row, overtime);
    // Done before csvField adds its quotes, since the test looks at the first character of the
    // bare text.
    cells[0] = notAFormula(cells[0]);
    return cells;
}

const std::vector<std::string> kToCheckHeader = {"Shifts to check (not counted)", "Date", "Start",
                                                 "End", "Hours"};

std::vector<std::string> toCheckCells(const ShiftToCheck& s) {
    return {s.name, isoDate(s.date), s.start, s.end, moneyText(s.hours)};
}

// `rows` under `header` as a plain table: the first column and those from `leftFrom` on left-
// aligned, the others right-aligned, two blanks between columns, each line without trailing
// blanks and ended by LF. A rule of dashes follows the header and comes before the row numbered
// `ruleBefore`.
std::string alignedTable(const std::vector<std::string>& header,
                         std::vector<std::vector<std::string>> rows, std::size_t ruleBefore,
                         std::size_t leftFrom = std::string::npos) {
    // A control character stored in a text would break the lines of a terminal.
    for (auto& cells : rows) {
        // The rows came by value, so the report keeps its own texts. The test goes byte by byte;
        // the bytes of multi-byte UTF-8 characters are 0x80 or more and pass.
        for (std::string& cell : cells) {
            for (char& c : cell) {
                const auto b = static_cast<unsigned char>(c);
                if (b < 0x20 || b == 0x7F) c = '?';
            }
        }
    }
    // Sized by the header, so a row may not have more cells than the header. Widths come from
    // utf8Length, not from the byte count, so accented names don't push later columns out of line.
    std::vector<std::size_t> widths(header.size());
    for (std::size_t i = 0; i < header.size(); ++i) widths[i] = utf8Length(header[i]);
    for (const auto& cells : rows) {
        for (std::size_t i = 0; i < cells.size(); ++i)
            widths[i] = std::max(widths[i], utf8Length(cells[i]));
    }
    std::string out;
    auto line = [&](const std::vector<std::string>& cells) {
        std::string text;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const std::string pad(widths[i] - utf8Length(cells[i]), ' ');
            if (i > 0) text += "  ";
            text += i == 0 || i >= leftFrom ? cells[i] + pad : pad + cells[i];
        }
        out += std::string(trimRight(text)) + "\n";
    };
    auto rule = [&] {
        std::vector<std::string> dashes(widths.size());
        for (std::size_t i = 0; i < widths.size(); ++i) dashes[i].assign(widths[i], '-');
        line(dashes);
    };
    line(header);
    rule();
    for (std::size_t r = 0; r < rows.size(); ++r) {
        // npos equals no row index, so a caller passing it gets no second rule.
        if (r == ruleBefore) rule();
        line(rows[r]);
    }
    return out;
}

std::string quotedName(const std::string& name) { return "\"" + name + "\""; }

}  // namespace

const char* weekdayName(int weekday) {
    static const char* const kNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                         "Thursday", "Friday", "Saturday"};
    return weekday >= 0 && weekday < 7 ? kNames[weekday] : "";
}

std::optional<int> parseWeekday(std::string_view text) {
    std::string lower;
    // Changes ASCII letters only, so the result doesn't depend on the locale.
    for (const char c : text) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    for (int d = 0; d < 7; ++d) {
        std::string name = weekdayName(d);
        name[0] = static_cast<char>(name[0] - 'A' + 'a');
        // Full names and their first three letters match: TUE gives 2, while tues gives nullopt.
        if (lower == name || lower == name.substr(0, 3)) return d;
    }
    return std::nullopt;
}

int weekdayOf(const Date& d) {
    // 1970-01-01, day 0, was a Thursday.
    const long long n = (d.dayNumber() + 4) % 7;
    // The remainder keeps a negative sign for dates well before 1970: day -5 gives -1, which is
    // moved up to 6, Saturday.
    return static_cast<int>(n < 0 ? n + 7 : n);
}

std::optional<Refusal> overtimeHoursRefusal(std::string_view text) {
    const std::string typed(text);
    const std::optional<Decimal> hours = Decimal::parseTyped(text);
    if (trimRight(text).empty() || !hours)
        return Refusal{RefusalKind::Refused,
                       "the weekly hours before overtime, \"" + typed + "\", are not a number"};
    if (hours->units() < 0)
        return Refusal{RefusalKind::Refused,
                       "the weekly hours before overtime, " + typed + ", cannot be negative"};
    // A value that rounding to two decimals would change is refused: 37.25 passes, 37.255 doesn't.
    if (!(hours->rounded(2) == *hours))
        return Refusal{RefusalKind::Refused, "the weekly hours before overtime, " + typed +
                                                 ", have more than two decimals"};
    // The limit itself is allowed: 168 passes, 168.01 doesn't. Zero passes too and makes each
    // worked hour overtime.
    if (lessThan(Decimal::whole(kHoursOfAWeek), *hours))
        return Refusal{RefusalKind::Refused, "the weekly hours before overtime, " + typed +
                                                 ", are more than a week has (" +
                                                 std::to_string(kHoursOfAWeek) + ")"};
    return std::nullopt;
}

std::optional<Refusal> overtimeRateRefusal(std::string_view text) {
    const std::string typed(text);
    const std::optional<Decimal> rate = Decimal::parseTyped(text);
    if (trimRight(text).empty() || !rate)
        return Refusal{RefusalKind::Refused,
                       "the overtime rate, \"" + typed + "\", is not a number"};
    // Negative rates end here too; exactly 1 is accepted.
    if (lessThan(*rate, Decimal::whole(1)))
        return Refusal{RefusalKind::Refused, "the overtime rate, " + typed +
                                                 ", is less than 1: overtime is never paid less"};
    if (!(rate->rounded(4) == *rate))
        return Refusal{RefusalKind::Refused,
                       "the overtime rate, " + typed + ", has more than four decimals"};
    return std::nullopt;
}

HoursReportResult computeHoursReport(TimeClockStore& store, const Date& from, const Date& to,
                                     const std::optional<OvertimeRule>& overtime,
                                     const ReportProgress& progress) {
    HoursReportResult result;
    HoursReport& report = result.report;
    report.from = from;
    report.to = to;
    report.overtime = overtime;
    HoursQuery query{from, to, std::nullopt};
    // splitByWeek needs tallies cut at the rule's first weekday, so the query carries it; without
    // a rule it stays unset and no split is made.
    if (overtime) query.weekStart = overtime->weekStart;
    Outcome<HoursFigures> read =
        store.hoursFigures(query, [&](int, std::int64_t done, std::int64_t total) {
            if (progress) progress(done, total);
        });
    if (!read) {
        result.error = read.refusal().message;
        return result;
    }
    HoursFigures& figures = read.value();
    // On failure the report may already hold some employee rows and a partial total, so a caller
    // must look at error before using it.
    if (std::string error = addEmployees(figures, report); !error.empty()) {
        result.error = error;
        return result;
    }
    report.toCheck = std::move(figures.toCheck);
    std::sort(report.toCheck.begin(), report.toCheck.end(),
              [](const ShiftToCheck& a, const ShiftToCheck& b) {
                  const long long da = a.date.dayNumber(), db = b.date.dayNumber();
                  return std::tie(a.name, da, a.start) < std::tie(b.name, db, b.start);
              });
    report.renames = std::move(figures.renames);
    report.renameProblem = std::move(figures.renameProblem);
    report.tables = std::move(figures.tables);
    return result;
}

std::vector<std::string> hoursReportHeader(const HoursReport& report) {
    if (report.overtime) {
        return {"Employee",       "Shifts",   "Hours",    "Regular Hours",
                "Overtime Hours", "Pay Rate", "Gross Pay"};
    }
    return {"Employee", "Shifts", "Hours", "Pay Rate", "Gross Pay"};
}

std::vector<std::vector<std::string>> hoursReportRows(const HoursReport& report) {
    const bool overtime = report.overtime.has_value();
    std::vector<std::vector<std::string>> rows;
    for (const HoursRow& row : report.employees) rows.push_back(cellsOf(row, overtime));
    // The total sits at index employees.size(); hoursReportText counts on that to place its rule
    // and its heading.
    rows.push_back(cellsOf(report.total, overtime));
    for (const HoursRow& row : report.unknownNames) rows.push_back(cellsOf(row, overtime));
    return rows;
}

std::string hoursReportCsv(const HoursReport& report) {
    const bool overtime = report.overtime.has_value();
    // The UTF-8 byte order mark, by which spreadsheet programs recognise the encoding.
    std::string out = "\xEF\xBB\xBF";
    auto line = [&out](const std::vector<std::string>& cells) {
        for (std::size_t i = 0; i < cells.size(); ++i) {
            if (i > 0) out += ',';
            out += csvField(cells[i]);
        }
        out += "\r\n";
    };
    line(hoursReportHeader(report));
    for (const HoursRow& row : report.employees) line(csvCellsOf(row, overtime));
    line(csvCellsOf(report.total, overtime));
    for (const HoursRow& row : report.unknownNames) line(csvCellsOf(row, overtime));
    if (!report.toCheck.empty()) {
        out += "\r\n";
        line(kToCheckHeader);
        for (const ShiftToCheck& s : report.toCheck) {
            std::vector<std::string> cells = toCheckCells(s);
            // The fifth cell is the hours, a figure, and is left as it is.
            for (std::size_t i = 0; i < 4; ++i) cells[i] = notAFormula(cells[i]);
            line(cells);
        }
    }
    return out;
}

std::vector<std::string> hoursReportNotes(const HoursReport& report) {
    std::vector<std::string> notes;
    if (report.overtime) {
        const OvertimeRule& rule = *report.overtime;
        // For a week starting on Monday (1) the last day is (1 + 6) % 7 = 0, Sunday.
        notes.push_back("Overtime: the hours of a week (" +
                        std::string(weekdayName(rule.weekStart)) + " to " +
                        weekdayName((rule.weekStart + 6) % 7) + ") beyond " +
                        rule.after.trimmedText() + " are paid at " + rule.rate.trimmedText() +
                        " times the pay rate; the week of the first day counts its hours from " +
                        weekdayName(rule.weekStart) + ".");
    }
    for (const RenameFollowed& r : report.renames) {
        notes.push_back(std::to_string(r.shifts) + (r.shifts == 1 ? " shift" : " shifts") +
                        " archived under the name " + quotedName(r.oldName) +
                        (r.shifts == 1 ? " is" : " are") + " counted under " +
                        quotedName(r.newName) + ", as the audit trail records the rename.");
    }
    if (!report.renameProblem.empty()) {
        notes.push_back("Renames were not followed (" + report.renameProblem +
                        "): archived shifts count under the names they were recorded with.");
    }
    if (!report.toCheck.empty()) {
        const std::size_t n = report.toCheck.size();
        notes.push_back(std::to_string(n) + (n == 1 ? " shift has" : " shifts have") +
                        " an end but is not marked done: not counted, listed as to check.");
    }
    return notes;
}

std::string hoursReportText(const HoursReport& report) {
    const std::vector<std::vector<std::string>> rows = hoursReportRows(report);
    const std::size_t totalAt = report.employees.size();
    std::string out =
        "Hours worked from " + isoDate(report.from) + " to " + isoDate(report.to) + "\n\n";
    std::string table = alignedTable(hoursReportHeader(report), rows, totalAt);
    // The names without an employee record follow the total under a heading of their own.
    if (!report.unknownNames.empty()) {
        std::size_t at = 0;
        // Skips the header, a rule, the employee rows, a rule and the total, so totalAt + 4 lines;
        // with 2 employees that is 6. This holds because alignedTable turns line breaks within
        // cells into '?', so one row is one line. Laying out a single table keeps both parts in
        // the same columns.
        for (std::size_t line = 0; line < totalAt + 4; ++line) at = table.find('\n', at) + 1;
        table.insert(at, "\nShifts of names without an employee record:\n");
    }
    out += table;
    const std::vector<std::string> notes = hoursReportNotes(report);
    if (!notes.empty()) out += "\n";
    for (const std::string& note : notes) out += note + "\n";
    if (!report.toCheck.empty()) {
        std::vector<std::vector<std::string>> rows2;
        for (const ShiftToCheck& s : report.toCheck) {
            std::vector<std::string> cells = toCheckCells(s);
            cells.push_back(s.table);
            rows2.push_back(std::move(cells));
        }
        // Copied because the CSV uses the shared header unchanged; the Table column exists only in
        // this layout.
        std::vector<std::string> header = kToCheckHeader;
        header[0] = "Shifts to check";
        header.push_back("Table");
        // 5 is the index of the added Table column, which is left-aligned like the names; the
        // dates, times and hours between them are right-aligned.
        out += "\n" + alignedTable(header, std::move(rows2), std::string::npos, 5);
    }
    return out;
}

std::optional<Refusal> writeReportFile(FileSystem& files, const std::string& path,
                                       const std::string& bytes) {
    if (isSpecialFile(path)) {
        return Refusal{RefusalKind::Refused,
                       path +
                           " is not a regular file (a folder, device or pipe): the report is "
                           "written only to a regular file or under a new name. Nothing was "
                           "written."};
    }
    if (IoResult r = writeWholeFile(files, path + ".tmp", path, bytes, true); !r.ok()) {
        return Refusal{RefusalKind::Unavailable, path + " cannot be written: " + reasonOf(r)};
    }
    // Where the folder cannot be synced the file is still complete under its name.
    const fs::path parent = fs::path(path).parent_path();
    // A path without a folder part has an empty parent, which stands for the current folder. The
    // result is dropped on purpose: a failed sync is no reason to report the file as unwritten.
    static_cast<void>(files.syncFolder(parent.empty() ? "." : parent.string()));
    return std::nullopt;
}

}  // namespace qtc
