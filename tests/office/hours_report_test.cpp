// The hours report over a shift table and two archive copies: the rows against hand-worked
// figures and against an independent computation with python3-dbfread, the CSV read back by
// Python's csv module, and the command's exit codes.

#include "office/hours_report.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/field_text.h"
#include "dbf/engine.h"
#include "store/dbf/dbf_store.h"
#include "store/dbf/standard_tables.h"
#include "support/table_builder.h"
#include "support/temp_dir.h"
#include "testing/fixed_clock.h"
#include "testing/throwing_failure_handler.h"

namespace qtc {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::TableBuilder;

std::string quoted(const std::string& s) {
    std::string out = "'";
    for (const char c : s) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

struct CommandRun {
    int exitCode = -1;
    std::string out, err;
};

// Runs a command line in the test's folder, its output and errors kept apart.
CommandRun run(const std::string& command) {
    const int status = std::system((command + " >run.out 2>run.err").c_str());
    CommandRun r;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = readFile("run.out");
    r.err = readFile("run.err");
    return r;
}

CommandRun report(const std::string& args) {
    return run(std::string(QTC_BUILD_DIR) + "/timeclock-report " + args);
}

struct Shift {
    const char* name;
    Date date;
    const char* start;
    const char* end;  // "" for a shift still open
    Decimal hours;
    bool deleted = false;
};

void writeShifts(const std::string& path, const std::vector<Shift>& shifts, Clock& clock) {
    ASSERT_TRUE(createTableFile(path, shiftStructure(), clock).ok()) << path;
    TableBuilder table(clock, path);
    for (const Shift& s : shifts) {
        table.row({{"NAME", std::string(s.name)},
                   {"SHIFTDATE", s.date},
                   {"START", std::string(s.start)},
                   {"END", std::string(s.end)},
                   {"DONE", *s.end != '\0'},
                   {"HOURS", s.hours}},
                  s.deleted ? TableBuilder::Deleted : TableBuilder::Kept);
    }
}

Decimal h(std::int64_t hundredths) { return Decimal(hundredths, 2); }

// Appends `records` (each the bytes of one record, deletion flag first) to the table at `path`
// and sets its record count: the quick way to a table of a few hundred thousand shifts.
void appendRecords(const std::string& path, const std::vector<std::string>& records) {
    std::string bytes = readFile(path);
    ASSERT_GE(bytes.size(), 12u);
    const auto header = static_cast<std::size_t>(static_cast<unsigned char>(bytes[8]) |
                                                 static_cast<unsigned char>(bytes[9]) << 8);
    const auto length = static_cast<std::size_t>(static_cast<unsigned char>(bytes[10]) |
                                                 static_cast<unsigned char>(bytes[11]) << 8);
    std::uint32_t count = 0;
    std::memcpy(&count, bytes.data() + 4, 4);
    bytes.resize(header + count * length);  // the end-of-file byte goes after the new records
    for (const std::string& r : records) {
        ASSERT_EQ(r.size(), length);
        bytes += r;
    }
    count += static_cast<std::uint32_t>(records.size());
    std::memcpy(bytes.data() + 4, &count, 4);
    bytes += '\x1A';
    test::writeFile(path, bytes);
}

// One shift record of the standard shift table as stored.
std::string shiftRecord(const std::string& name, const Date& date, const std::string& start,
                        const std::string& end, char done, std::int64_t hundredths, bool deleted) {
    auto padded = [](std::string text, std::size_t width) {
        text.resize(width, ' ');
        return text;
    };
    char hours[8];
    std::snprintf(hours, sizeof hours, "%2lld.%02lld", static_cast<long long>(hundredths / 100),
                  static_cast<long long>(hundredths % 100));
    return std::string(1, deleted ? '*' : ' ') + padded(name, 30) + date.storageText() +
           padded(start, 8) + padded(end, 8) + std::string(1, done) + hours;
}

// Range 2026-01-31 .. 2026-02-28: a month's last day to the next month's last day.
class HoursReportTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(createTableFile("employee.dbf", employeeStructure(), clock).ok());
        {
            TableBuilder employees(clock, "employee.dbf");
            auto add = [&](const char* name, Decimal rate, TableBuilder::Mark mark) {
                employees.row({{"NAME", std::string(name)}, {"PAYRATE", rate}}, mark);
            };
            add("Alice Martin", h(1875), TableBuilder::Kept);
            add("Côté, Émile", h(2233), TableBuilder::Kept);
            add("Bob \"Bo\" Okafor", h(1650), TableBuilder::Kept);
            add("Nobody Worked", h(2000), TableBuilder::Kept);
            add("Gone Person", h(1500), TableBuilder::Deleted);
        }
        writeShifts("shiftrecord.dbf",
                    {
                        {"Alice Martin", {2026, 1, 31}, "08:00:00", "16:00:00", h(800)},
                        {"Alice Martin", {2026, 2, 28}, "09:00:00", "17:30:00", h(850)},
                        {"Alice Martin", {2026, 1, 30}, "08:00:00", "16:00:00", h(800)},
                        {"Alice Martin", {2026, 3, 1}, "08:00:00", "16:00:00", h(800)},
                        {"Alice Martin", {2026, 2, 10}, "08:00:00", "", h(0)},
                        {"Alice Martin", {2026, 2, 11}, "08:00:00", "12:00:00", h(400), true},
                        {"Côté, Émile", {2026, 2, 15}, "10:00:00", "17:30:00", h(750)},
                        {"Zed Unmatched", {2026, 2, 20}, "12:00:00", "16:15:00", h(425)},
                        {"Gone Person", {2026, 2, 21}, "12:00:00", "15:00:00", h(300)},
                    },
                    clock);
        fs::create_directory("archive");
        // The older copy wins over the newer one; the table wins over both.
        writeShifts("archive/shiftrecord_20260101_120000.dbf",
                    {
                        {"Côté, Émile", {2026, 2, 15}, "10:00:00", "16:00:00", h(600)},
                        {"Bob \"Bo\" Okafor", {2026, 2, 1}, "07:00:00", "12:15:00", h(525)},
                        {"Bob \"Bo\" Okafor", {2026, 2, 2}, "07:00:00", "14:45:00", h(775)},
                        {"Alice Martin", {2026, 1, 31}, "13:00:00", "16:20:00", h(333)},
                    },
                    clock);
        writeShifts("archive/shiftrecord_20260201_120000.dbf",
                    {
                        {"Bob \"Bo\" Okafor", {2026, 2, 2}, "07:00:00", "17:00:00", h(999)},
                        {"Côté, Émile", {2026, 2, 28}, "23:00:00", "23:30:00", h(50)},
                        // Twice in one table: the payroll list paid both records.
                        {"Côté, Émile", {2026, 2, 27}, "12:00:00", "13:15:00", h(125)},
                        {"Côté, Émile", {2026, 2, 27}, "12:00:00", "13:15:00", h(125)},
                        {"Zed Unmatched", {2026, 2, 1}, "06:00:00", "", h(0)},
                    },
                    clock);
    }

    test::TempDir dir;
    FixedClock clock{DateTime{2026, 3, 2, 9, 0, 0}};
    ThrowingFailureHandler failures;
    Engine engine{clock, failures};
    DbfStore store{engine};  // the tables of the test's folder
};

std::vector<std::string> cells(const HoursRow& row) {
    return {row.name, std::to_string(row.shifts), row.hours.rounded(2).trimmedText(),
            row.payRate ? row.payRate->trimmedText() : "",
            row.grossPay ? row.grossPay->trimmedText() : ""};
}

TEST_F(HoursReportTest, CountsEachShiftOnceFromTheFirstTableHoldingIt) {
    const HoursReportResult r = computeHoursReport(store, {2026, 1, 31}, {2026, 2, 28});
    ASSERT_TRUE(r.ok()) << r.error;
    std::vector<std::vector<std::string>> rows;
    for (const HoursRow& row : r.report.employees) rows.push_back(cells(row));
    rows.push_back(cells(r.report.total));
    for (const HoursRow& row : r.report.unknownNames) rows.push_back(cells(row));
    // Worked by hand: Alice 8.00 + 8.50 + 3.33 (same day, another start); Émile 7.50 from the
    // table (not the copy's 6.00) + 0.50 + 2 x 1.25 = 10.50, x 22.33 = 234.465 -> 234.47; Bob
    // 5.25 + 7.75 (the older copy's, not 9.99).
    EXPECT_EQ(rows, (std::vector<std::vector<std::string>>{
                        {"Alice Martin", "3", "19.83", "18.75", "371.81"},
                        {"Côté, Émile", "4", "10.50", "22.33", "234.47"},
                        {"Bob \"Bo\" Okafor", "2", "13.00", "16.50", "214.50"},
                        {"Nobody Worked", "0", "0.00", "20.00", "0.00"},
                        {"Total", "9", "43.33", "", "820.78"},
                        {"Gone Person", "1", "3.00", "", ""},
                        {"Zed Unmatched", "1", "4.25", "", ""},
                    }));
    EXPECT_EQ(r.report.tables, (std::vector<std::string>{
                                   "shiftrecord.dbf", "archive/shiftrecord_20260101_120000.dbf",
                                   "archive/shiftrecord_20260201_120000.dbf"}));
}

// The CSV an independent computation (python3-dbfread and Python's decimal module) writes for the
// same tables and options; "" when the peer could not run (the failure is recorded).
std::string peerCsv(const std::string& from, const std::string& to, const std::string& options) {
    const CommandRun peer =
        run(std::string(QTC_PEER_PYTHON) + " " + QTC_SOURCE_DIR +
            "/tests/peers/hours_report_peer.py . " + from + " " + to + " peer.csv " + options);
    EXPECT_EQ(peer.exitCode, 0) << peer.out << peer.err;
    return peer.exitCode == 0 ? readFile("peer.csv") : std::string();
}

// The command's CSV against the independent computation, byte for byte, for ranges whose edges
// fall on shifts.
TEST_F(HoursReportTest, CsvMatchesAnIndependentComputationForEveryRange) {
    const std::vector<std::pair<const char*, const char*>> ranges = {
        {"2026-01-31", "2026-02-28"},  // both edges hold shifts
        {"2026-02-01", "2026-02-27"},  // one day in from each edge
        {"2026-01-30", "2026-01-30"},  // one day, before the others
        {"2026-03-01", "2026-03-31"},  // a month with one shift
        {"2025-01-01", "2025-12-31"},  // nothing worked
    };
    for (const auto& [from, to] : ranges) {
        SCOPED_TRACE(std::string(from) + " .. " + to);
        const CommandRun made = report(". --from " + std::string(from) + " --to " + to + " --csv " +
                                       quoted("hours ,report.csv"));
        ASSERT_EQ(made.exitCode, 0) << made.err;
        EXPECT_EQ(made.out, "");
        EXPECT_FALSE(fs::exists("hours ,report.csv.tmp"));
        EXPECT_EQ(readFile("hours ,report.csv"), peerCsv(from, to, ""));
    }
    const std::string header =
        "\xEF\xBB\xBF"
        "Employee,Shifts,Hours,Pay Rate,Gross Pay\r\n";
    EXPECT_EQ(readFile("hours ,report.csv").substr(0, header.size()), header);
}

// Names a spreadsheet would run get a leading apostrophe, in the CSV only; the numbers the
// report writes (a negative gross pay among them) are left as they are. Read back by Python's
// csv module, as a spreadsheet would import the file.
TEST(HoursReportCsv, NamesASpreadsheetWouldRunAreWrittenAsText) {
    test::TempDir dir;
    auto row = [](std::string name, std::optional<Decimal> rate, std::optional<Decimal> gross) {
        HoursRow r;
        r.name = std::move(name);
        r.shifts = 1;
        r.hours = h(400);
        r.payRate = rate;
        r.grossPay = gross;
        return r;
    };
    HoursReport report;
    report.from = {2026, 2, 1};
    report.to = {2026, 2, 28};
    const std::vector<std::pair<std::string, std::string>> names = {
        {"=cmd|'/c calc'!A1", "'=cmd|'/c calc'!A1"},
        {"+1+2", "'+1+2"},
        {"-5", "'-5"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\tTab", "'\tTab"},
        {"\rReturn, Line", "'\rReturn, Line"},
        {"Ann = Lee", "Ann = Lee"},  // only the first character counts
        {"'quoted", "'quoted"},
    };
    for (const auto& [name, shown] : names)
        report.employees.push_back(row(name, h(-500), h(-2000)));
    report.total = row("Total", std::nullopt, h(-16000));
    report.unknownNames.push_back(row("=HYPERLINK(1)", std::nullopt, std::nullopt));
    const std::string csv = hoursReportCsv(report);
    test::writeFile("names.csv", csv);
    EXPECT_NE(csv.find("\r\n'+1+2,1,4.00,-5.00,-20.00\r\n"), std::string::npos) << csv;
    EXPECT_NE(csv.find("\r\nTotal,1,4.00,,-160.00\r\n"), std::string::npos) << csv;

    const std::string script =
        "import csv,sys\n"
        "with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:\n"
        "    for r in list(csv.reader(f))[1:]:\n"
        "        print(repr(r[0]), r[3], r[4])\n";
    test::writeFile("read.py", script);
    const CommandRun read = run(std::string(QTC_PEER_PYTHON) + " read.py names.csv");
    ASSERT_EQ(read.exitCode, 0) << read.err;
    // Python's repr: single quotes unless the text holds one (and no double quote).
    auto pythonRepr = [](const std::string& s) {
        const char quote = s.find('\'') != std::string::npos ? '"' : '\'';
        std::string out(1, quote);
        for (const char c : s) {
            if (c == '\t') {
                out += "\\t";
            } else if (c == '\r') {
                out += "\\r";
            } else {
                if (c == quote) out += '\\';
                out += c;
            }
        }
        return out + quote;
    };
    std::string expected;
    for (const auto& [name, shown] : names) expected += pythonRepr(shown) + " -5.00 -20.00\n";
    expected += "'Total'  -160.00\n";
    expected += "\"'=HYPERLINK(1)\"  \n";
    EXPECT_EQ(read.out, expected);
}

// Without --csv: a table whose number columns end under their headings.
TEST_F(HoursReportTest, PrintsAnAlignedTable) {
    const CommandRun r = report(". --from 2026-01-31 --to 2026-02-28");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> lines;
    std::size_t at = 0;
    for (std::size_t nl; (nl = r.out.find('\n', at)) != std::string::npos; at = nl + 1)
        lines.push_back(r.out.substr(at, nl - at));
    ASSERT_GE(lines.size(), 3u) << r.out;
    EXPECT_EQ(lines[0], "Hours worked from 2026-01-31 to 2026-02-28");
    const std::string& header = lines[2];
    const std::size_t hoursEnd = utf8Length(header.substr(0, header.find("Hours") + 5));
    const std::size_t grossEnd = utf8Length(header);
    int rowsSeen = 0;
    for (const char* row : {"Alice Martin", "Côté, Émile", "Total"}) {
        for (const std::string& line : lines) {
            if (line.rfind(row, 0) != 0) continue;
            ++rowsSeen;
            const std::string hours = row[0] == 'A' ? "19.83" : row[0] == 'C' ? "10.50" : "43.33";
            const std::string gross = row[0] == 'A'   ? "371.81"
                                      : row[0] == 'C' ? "234.47"
                                                      : "820.78";
            EXPECT_EQ(utf8Length(line.substr(0, line.find(hours) + hours.size())), hoursEnd)
                << line;
            EXPECT_EQ(utf8Length(line), grossEnd) << line;
            EXPECT_NE(line.find(gross), std::string::npos) << line;
        }
    }
    EXPECT_EQ(rowsSeen, 3) << r.out;
    EXPECT_NE(r.out.find("Zed Unmatched"), std::string::npos);
}

// Weekly overtime over a shift table written by python3-dbf (shifts to check with DONE left
// blank among them), two archive copies and an audit trail recording a rename. Weeks start on
// Sunday; 2026-02-01 is a Sunday.
class OvertimeReportTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(createTableFile("employee.dbf", employeeStructure(), clock).ok());
        TableBuilder(clock, "employee.dbf")
            .row({{"NAME", std::string("Ann Lee")}, {"PAYRATE", h(2000)}})
            .row({{"NAME", std::string("Raj Patel")}, {"PAYRATE", h(1833)}})
            .row({{"NAME", std::string("Côté, Émile")}, {"PAYRATE", h(2233)}});
        // [name, date, start, end, DONE (null: left blank), hours]
        const std::string shifts =
            R"json({"fields": "NAME C(30); SHIFTDATE D; START C(8); END C(8); DONE L; HOURS N(5,2)",
          "records": [
            ["Ann Lee", {"date": "2026-02-04"}, "08:00:00", "16:00:00", true, 8],
            ["Ann Lee", {"date": "2026-02-05"}, "08:00:00", "16:00:00", true, 8],
            ["Ann Lee", {"date": "2026-02-06"}, "08:00:00", "12:00:00", true, 4],
            ["Ann Lee", {"date": "2026-02-09"}, "08:00:00", "17:00:00", true, 9],
            ["Ann Lee", {"date": "2026-02-10"}, "08:00:00", "17:00:00", true, 9],
            ["Ann Lee", {"date": "2026-02-10"}, "18:00:00", "20:00:00", null, 2],
            ["Ann Lee", {"date": "2026-02-11"}, "08:00:00", "17:00:00", true, 9],
            ["Ann Lee", {"date": "2026-02-12"}, "08:00:00", "17:00:00", true, 9],
            ["Ann Lee", {"date": "2026-02-13"}, "08:00:00", "17:00:00", true, 9],
            ["Ann Lee", {"date": "2026-02-15"}, "08:00:00", "16:00:00", true, 8],
            ["Ann Lee", {"date": "2026-02-16"}, "08:00:00", "16:00:00", true, 8],
            ["Ann Lee", {"date": "2026-02-17"}, "08:00:00", "16:00:00", true, 8],
            ["Ann Lee", {"date": "2026-02-17"}, "18:00:00", "", null, 0],
            ["Ann Lee", {"date": "2026-02-18"}, "08:00:00", "22:00:00", true, 14],
            ["Ann Lee", {"date": "2026-02-02"}, "18:00:00", "19:00:00", null, 1],
            ["Ann Lee", {"date": "2026-02-16"}, "17:00:00", "23:00:00", true, 6],
            ["Raj Patel", {"date": "2026-02-11"}, "09:00:00", "21:15:00", true, 12.25],
            ["Raj Patel", {"date": "2026-02-12"}, "09:00:00", "21:15:00", true, 12.25],
            ["Côté, Émile", {"date": "2026-02-15"}, "06:00:00", "", true, 45.5]
          ],
          "deleted": [15]})json";
        const CommandRun written =
            run(std::string(QTC_PEER_PYTHON) + " " + QTC_SOURCE_DIR +
                "/tests/peers/dbf_peer.py write shiftrecord.dbf " + quoted(shifts));
        ASSERT_EQ(written.exitCode, 0) << written.err;
        fs::create_directory("archive");
        writeShifts("archive/shiftrecord_20260207_180000.dbf",
                    {
                        {"Ann Lee", {2026, 2, 1}, "08:00:00", "18:00:00", h(1000)},
                        {"Ann Lee", {2026, 2, 2}, "08:00:00", "18:00:00", h(1000)},
                        {"Ann Lee", {2026, 2, 3}, "08:00:00", "18:00:00", h(1000)},
                        // Also in the table, with 8 hours there: the table's counts.
                        {"Ann Lee", {2026, 2, 4}, "08:00:00", "17:00:00", h(900)},
                        {"Ann Lee", {2026, 1, 31}, "08:00:00", "20:00:00", h(1200)},
                    },
                    clock);
        writeShifts("archive/shiftrecord_20260214_180000.dbf",
                    {
                        {"Raj P", {2026, 2, 9}, "08:00:00", "20:15:00", h(1225)},
                        {"Raj P", {2026, 2, 10}, "08:00:00", "20:15:00", h(1225)},
                        // Started after the rename: a new "Raj P", no employee record.
                        {"Raj P", {2026, 2, 11}, "08:00:00", "12:00:00", h(400)},
                    },
                    clock);
        ASSERT_TRUE(createTableFile("audit.dbf", auditStructure(), clock).ok());
        auto audit = [&](const char* when, const char* table, const char* oldValue,
                         const char* newValue) {
            TableBuilder(clock, "audit.dbf")
                .row({{"WHEN", std::string(when)},
                      {"COMMAND", std::string("CHANGE EMPLOYEE")},
                      {"TABLE", std::string(table)},
                      {"RECNO", Decimal(2, 0)},
                      {"FIELD", std::string("NAME")},
                      {"OLDVALUE", std::string(oldValue)},
                      {"NEWVALUE", std::string(newValue)}});
        };
        audit("2026-01-05 09:00:00", "employee.dbf", "", "Raj P");  // added: no rename
        audit("2026-02-10 12:00:00", "employee.dbf", "Raj P", "Raj Patel");
        audit("2026-02-10 12:00:01", "shiftrecord.dbf", "Raj P", "Nobody");  // a shift moved
    }

    test::TempDir dir;
    FixedClock clock{DateTime{2026, 3, 2, 9, 0, 0}};
};

TEST_F(OvertimeReportTest, SplitsEachWeekAtTheLimitCountingTheWeekBeforeTheRange) {
    const CommandRun r =
        report(". --from 2026-02-04 --to 2026-02-17 --overtime-after 40 --csv o.csv");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Worked by hand, limit 40 a week, rate 1.5:
    // Ann, week of 02-01: 30 h before the range (the archive's 02-01..02-03; its 01-31 is the
    // week before), then 8 + 8 + 4 in it: regular 8 + 2, overtime 6 + 4. Week of 02-08: 5 x 9
    // = 45: regular 40, overtime 5. Week of 02-15: 8 + 8 + 8 in the range (the deleted 6 h and
    // the 14 h of 02-18 after it do not count): regular 24. 11 shifts, 89 h = 74 + 15;
    // 74 x 20 + 15 x 30 = 1930.00. Her 2 h to check on 02-10 and her open shift are not counted.
    // Raj Patel, week of 02-08: the archive's two shifts of "Raj P" before the rename and his
    // two in the table, 4 x 12.25 = 49: regular 40, overtime 9; 40 x 18.33 + 9 x 18.33 x 1.5 =
    // 733.20 + 247.455 = 980.655 -> 980.66.
    // Émile: 45.5 h closed with END blank (DONE decides): regular 40, overtime 5.5; 893.20 +
    // 184.2225 -> 1077.42.
    // "Raj P" after the rename: 4 h, no employee record.
    EXPECT_EQ(readFile("o.csv"),
              "\xEF\xBB\xBF"
              "Employee,Shifts,Hours,Regular Hours,Overtime Hours,Pay Rate,Gross Pay\r\n"
              "Ann Lee,11,89.00,74.00,15.00,20.00,1930.00\r\n"
              "Raj Patel,4,49.00,40.00,9.00,18.33,980.66\r\n"
              "\"Côté, Émile\",1,45.50,40.00,5.50,22.33,1077.42\r\n"
              "Total,16,183.50,154.00,29.50,,3988.08\r\n"
              "Raj P,1,4.00,4.00,0.00,,\r\n"
              "\r\n"
              "Shifts to check (not counted),Date,Start,End,Hours\r\n"
              "Ann Lee,2026-02-10,18:00:00,20:00:00,2.00\r\n");

    // The terminal's table says what the CSV leaves out: the rule, the rename followed and
    // where the shift to check is.
    const CommandRun text = report(". --from 2026-02-04 --to 2026-02-17 --overtime-after 40");
    ASSERT_EQ(text.exitCode, 0) << text.err;
    for (const char* line :
         {"Employee     Shifts   Hours  Regular Hours  Overtime Hours  Pay Rate  Gross Pay\n",
          "Ann Lee          11   89.00          74.00           15.00     20.00    1930.00\n",
          "Overtime: the hours of a week (Sunday to Saturday) beyond 40 are paid at 1.5 times the "
          "pay rate; the week of the first day counts its hours from Sunday.\n",
          "2 shifts archived under the name \"Raj P\" are counted under \"Raj Patel\", as the "
          "audit "
          "trail records the rename.\n",
          "1 shift has an end but is not marked done: not counted, listed as to check.\n",
          "Ann Lee          2026-02-10  18:00:00  20:00:00   2.00  shiftrecord.dbf\n"}) {
        EXPECT_NE(text.out.find(line), std::string::npos) << line << "\nin:\n" << text.out;
    }
}

// A trail that cannot be read does not stop the report: the shifts of the old name count under
// it, and the note says why.
TEST_F(OvertimeReportTest, AnUnreadableAuditTrailLeavesArchivedNamesAsRecorded) {
    test::writeFile("audit.dbf", "damaged");
    const CommandRun r = report(". --from 2026-02-04 --to 2026-02-17 --overtime-after 40");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("Raj Patel         2   24.50          24.50            0.00     18.33"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Raj P             3   28.50          28.50"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Renames were not followed (audit.dbf cannot be read: "),
              std::string::npos)
        << r.out;
}

// The CSV against the independent computation, which takes the shifts of each week one by one
// in date and start order, for ranges and weeks the range cuts in different places.
TEST_F(OvertimeReportTest, CsvMatchesAnIndependentComputation) {
    const struct {
        const char* from;
        const char* to;
        std::string options;
    } cases[] = {
        {"2026-02-04", "2026-02-17", "--overtime-after 40"},
        {"2026-02-01", "2026-02-28", "--overtime-after 40"},  // whole weeks
        {"2026-02-04", "2026-02-17", "--overtime-after 37.5 --week-starts Monday"},
        {"2026-02-02", "2026-02-13", "--overtime-after 20 --week-starts wed --overtime-rate 2"},
        {"2026-02-18", "2026-02-18", "--overtime-after 8 --week-starts Saturday"},
        {"2026-02-10", "2026-02-12", "--overtime-after 0 --overtime-rate 1.25"},
        {"2026-01-31", "2026-02-17", ""},  // no overtime: the old columns
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " .. " + c.to + " " + c.options);
        const CommandRun r = report(". --from " + std::string(c.from) + " --to " + c.to + " " +
                                    c.options + " --csv ours.csv");
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(readFile("ours.csv"), peerCsv(c.from, c.to, c.options));
    }
}

// Tables large enough to be read in parts on both processors, with every kind of shift spread
// over them: the table's shifts on days a period also holds (some the same shifts, with other
// hours), archived shifts of a renamed employee before and after the rename, open, deleted and
// to-check shifts. The CSV is the peer's, with and without overtime.
TEST_F(OvertimeReportTest, LargeTablesReadInPartsGiveThePeersFigures) {
    const std::vector<std::string> names = {"Ann Lee",     "Raj Patel",     "Raj P",
                                            "Côté, Émile", "Zed Unmatched", "=Sum"};
    const long long day0 = Date{2026, 1, 1}.dayNumber();
    auto timeOf = [](long long seconds) {
        char text[16];
        std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", seconds / 3600 % 24,
                      seconds / 60 % 60, seconds % 60);
        return std::string(text);
    };
    struct Made {
        std::string name, start;
        Date date;
    };
    std::vector<std::string> table, archived;
    std::vector<Made> made;
    for (long long i = 0; i < 150000; ++i) {
        const Made m{names[static_cast<std::size_t>(i % 6)], timeOf(i % 86400),
                     Date::fromDayNumber(day0 + (i * 7919 + i / 86400) % 120)};
        const char done = i % 17 == 0 ? 'F' : i % 13 == 0 ? ' ' : 'T';
        const std::string end = i % 13 == 0 && i % 17 != 0 ? "" : timeOf((i + 3600) % 86400);
        table.push_back(shiftRecord(m.name, m.date, m.start, end, done, i % 1200, i % 11 == 0));
        made.push_back(m);
    }
    for (long long j = 0; j < 140000; ++j) {
        if (j % 2 == 0) {
            // A shift of the table, archived too, with its own hours.
            const Made& m = made[static_cast<std::size_t>(j)];
            archived.push_back(
                shiftRecord(m.name, m.date, m.start, "23:00:00", 'T', (j * 7) % 1200, false));
        } else {
            // Days of the period alone: 2025-10-03 .. 2025-12-31, and 2026 days of its own.
            const Date date = Date::fromDayNumber(day0 - 90 + (j * 31) % 150);
            archived.push_back(
                shiftRecord(j % 4 == 1 ? "Raj P" : names[static_cast<std::size_t>(j % 6)], date,
                            timeOf((j * 13) % 86400), "22:00:00", j % 19 == 0 ? 'F' : 'T',
                            (j * 3) % 1200, j % 23 == 0));
        }
    }
    appendRecords("shiftrecord.dbf", table);
    appendRecords("archive/shiftrecord_20260207_180000.dbf", archived);
    const struct {
        const char* from;
        const char* to;
        std::string options;
    } cases[] = {
        {"2025-10-01", "2026-04-30", ""},
        {"2025-12-10", "2026-02-25", "--overtime-after 40 --week-starts Monday"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " .. " + c.to + " " + c.options);
        const CommandRun r = report(". --from " + std::string(c.from) + " --to " + c.to + " " +
                                    c.options + " --csv ours.csv");
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(readFile("ours.csv"), peerCsv(c.from, c.to, c.options));
    }
}

TEST_F(HoursReportTest, RefusesBadArgumentsAndUnreadableTablesWithExitCode2) {
    test::writeFile("archive/shiftrecord_broken.dbf", std::string(40, 'x'));
    const std::string broken = "broken/";
    fs::create_directory(broken);
    fs::copy_file("employee.dbf", broken + "employee.dbf");
    const struct {
        std::string args;
        std::string said;  // a piece of the message on stderr
    } cases[] = {
        {"missing-folder --from 2026-02-01 --to 2026-02-28", "not a folder"},
        {". --from 2026-02-30 --to 2026-03-31", "--from 2026-02-30"},
        {". --from 2026-2-01 --to 2026-03-31", "--from 2026-2-01"},
        {". --from 2026-02-01 --to 20260331", "--to 20260331"},
        {". --from 2026-03-01 --to 2026-02-28", "comes after"},
        {". --from 2026-02-01", "--to"},
        {". --from 2026-02-01 --to 2026-02-28 --week", "unknown option --week"},
        {". --from 2026-02-01 --from 2026-02-02 --to 2026-02-28", "twice"},
        {"--from 2026-02-01 --to 2026-02-28", "no data folder"},
        {". --from 2026-02-01 --to 2026-02-28 --csv", "needs a value"},
        {". --from 2026-02-01 --to 2026-02-28 --overtime-after -1", "cannot be negative"},
        {". --from 2026-02-01 --to 2026-02-28 --overtime-after forty", "not a number"},
        {". --from 2026-02-01 --to 2026-02-28 --overtime-after 169", "more than a week has"},
        {". --from 2026-02-01 --to 2026-02-28 --overtime-after 40 --week-starts Funday",
         "--week-starts Funday"},
        {". --from 2026-02-01 --to 2026-02-28 --overtime-after 40 --overtime-rate 0.5",
         "less than 1"},
        {". --from 2026-02-01 --to 2026-02-28 --week-starts Monday", "needs --overtime-after"},
        // A damaged archive copy is named; the shift table missing is named.
        {". --from 2026-02-01 --to 2026-02-28", "archive/shiftrecord_broken.dbf"},
        {broken + " --from 2026-02-01 --to 2026-02-28", "shiftrecord.dbf is missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const CommandRun r = report(c.args + (c.args.ends_with("--csv") ? "" : " --csv out.csv"));
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists("out.csv"));
    }
}

TEST_F(HoursReportTest, AFailedCsvWriteLeavesNoFileAndExits1) {
    const CommandRun r = report(". --from 2026-02-01 --to 2026-02-28 --csv no-such-folder/out.csv");
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("no-such-folder/out.csv"), std::string::npos) << r.err;
    // An earlier file of the name stays whole when the new one cannot be written.
    fs::create_directory("taken.csv.tmp");
    test::writeFile("taken.csv", "earlier");
    EXPECT_EQ(report(". --from 2026-02-01 --to 2026-02-28 --csv taken.csv").exitCode, 1);
    EXPECT_EQ(readFile("taken.csv"), "earlier");
    // A pipe (or a device) under the target's name is refused, never replaced by a file.
    ASSERT_EQ(::mkfifo("pipe.csv", 0600), 0);
    const CommandRun pipe = report(". --from 2026-02-01 --to 2026-02-28 --csv pipe.csv");
    EXPECT_EQ(pipe.exitCode, 1) << pipe.err;
    EXPECT_NE(pipe.err.find("not a regular file"), std::string::npos) << pipe.err;
    EXPECT_TRUE(fs::is_fifo("pipe.csv"));
}

// A table another program writes to while the report reads it gives no figures: the report
// would add up shifts of no one moment.
TEST_F(HoursReportTest, ATableChangedWhileItIsReadGivesNoFigures) {
    bool written = false;
    const HoursReportResult r = computeHoursReport(
        store, Date{2026, 2, 1}, Date{2026, 2, 28}, std::nullopt, [&](std::int64_t, std::int64_t) {
            if (written) return;
            written = true;
            TableBuilder(clock, "shiftrecord.dbf")
                .row({{"NAME", std::string("Late Comer")}, {"SHIFTDATE", Date{2026, 2, 3}}});
        });
    EXPECT_TRUE(written);
    EXPECT_NE(r.error.find("shiftrecord.dbf changed while the report read it"), std::string::npos)
        << r.error;
    // Read again once nobody writes, it gives its figures.
    EXPECT_EQ(computeHoursReport(store, Date{2026, 2, 1}, Date{2026, 2, 28}).error, "");
}

// A pipe under a table's name is refused at once; opening it would wait for a writer for ever.
TEST_F(HoursReportTest, APipeUnderATablesNameIsRefusedNotWaitedOn) {
    fs::remove("shiftrecord.dbf");
    ASSERT_EQ(::mkfifo("shiftrecord.dbf", 0600), 0);
    const CommandRun r = report(". --from 2026-02-01 --to 2026-02-28");
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_NE(r.err.find("shiftrecord.dbf"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace qtc
