// The shift records window, the payroll list and the period clearing on real tables in a
// temporary folder, through the toolkit's test double.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "base/file_io.h"
#include "commands/program.h"
#include "dbf/bulk.h"
#include "office/period_clear.h"
#include "office/shift_browse_source.h"
#include "office/shift_records.h"
#include "payroll/list_output.h"
#include "payroll/payroll_list.h"
#include "store/dbf/dbf_store.h"
#include "store/dbf/standard_tables.h"
#include "support/case_name.h"
#include "support/list_lines.h"
#include "support/program_rig.h"
#include "support/table_builder.h"
#include "support/temp_dir.h"
#include "support/window_checks.h"
#include "testing/fake_toolkit.h"
#include "testing/faulty_file_system.h"
#include "testing/fixed_clock.h"
#include "testing/throwing_failure_handler.h"

namespace qtc {
namespace {

namespace fs = std::filesystem;
using test::FakeToolkit;
using test::readFile;
using test::TempDir;

// True when a descriptor of this process is open on `path`.
bool openInThisProcess(const std::string& path) {
    // The links under /proc/self/fd hold absolute paths, so a relative name such as the payroll
    // file's would match none of them without this step.
    const std::filesystem::path target = std::filesystem::absolute(path);
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        // The error code form keeps a descriptor that vanishes during the walk from throwing:
        // read_symlink then returns an empty path, which matches nothing.
        std::error_code ec;
        if (std::filesystem::read_symlink(fd.path(), ec) == target) return true;
    }
    return false;
}

// Field widths that vary between cases.
struct Layout {
    // The cases fill this struct by position, so the order of the fields matters: {20, 20, 6, 3,
    // 7, 2} means both names 20 wide, HOURS 6 wide with 3 decimals and PAYRATE 7 wide with 2. An
    // empty {} keeps the widths given here.
    int employeeName = 20;
    int shiftName = 20;
    int hoursWidth = 5, hoursDecimals = 2;
    int rateWidth = 7, rateDecimals = 2;
};

// One row of employee.dbf. The decimals of the rate matter as well as its value, because they
// carry into the expected gross pay: a rate of 9.75 and no hours give 0.00, not 0.
struct Employee {
    std::string name;
    Decimal rate;
};

// One row of shiftrecord.dbf, filled by position in the cases. The deletion mark stands last with
// a default, so that a row kept in the table need not mention it.
struct Shift {
    std::string name;
    Date date;
    std::string start, end;  // end "" while open
    Decimal hours;           // ignored while open
    bool deleted = false;
};

// Both days lie before the fixture's clock of 15 January 2016. The list shows them as 01/12/16 and
// 01/13/16.
constexpr Date kJan12{2016, 1, 12};
constexpr Date kJan13{2016, 1, 13};

// The value is given in units of the last decimal: dec(850, 2) is 8.50 and dec(7125, 3) is 7.125.
Decimal dec(std::int64_t units, int decimals) { return Decimal(units, decimals); }

// The payroll file as lines: each introduced by CR LF, nothing after the last.
std::string fileOf(const std::vector<std::string>& lines) {
    // Two lines "a" and "b" give CR LF a CR LF b, so a file made this way starts with a line break
    // and ends without one. No lines give an empty file.
    std::string bytes;
    for (const auto& l : lines) bytes += "\r\n" + l;
    return bytes;
}

std::string padded(const std::string& s, int width) {
    // The text must not be longer than the width: the subtraction is unsigned and would wrap to a
    // huge count, which the string constructor refuses with an exception. padded("A", 20) is A and
    // 19 blanks.
    return s + std::string(static_cast<std::size_t>(width) - s.size(), ' ');
}

// A shift line as the table list writes it.
std::string shiftLine(int recNo, const char* date, const char* start, const char* end,
                      const std::string& hours) {
    // The number is set right in seven columns, so record 3 becomes six blanks and a 3. It is the
    // record number in the sorted table, not in the shift table. The hours come from the caller
    // already padded, as " 8.00" or " 8.500", because their width depends on the layout of the
    // case.
    std::string n = std::to_string(recNo);
    return std::string(7 - n.size(), ' ') + n + "  " + date + " " + start + " " + end + " " +
           hours + " ";
}

// Base of the list tests and the window tests. It adds table making and expected texts to the rig,
// and computes those texts from the same clock the program runs on, so that moving the clock in a
// test moves both.
class PayrollFixture : public ::testing::Test, protected test::ProgramRig<> {
  protected:
    // The literal names in the tests follow from this moment, among them
    // shiftrecord_20160115_103000.dbf and Payroll_ 2016  January 15.txt. A different start time
    // would break them.
    PayrollFixture() : ProgramRig({2016, 1, 15, 10, 30, 0}) {}

    // Both tables start from the program's own standard structures, and a case changes just the
    // widths it is about. The ASSERT macros need a function returning void, and a failure inside
    // them leaves this helper, not the test that called it.
    void makeTables(const Layout& l = {}) {
        using test::resized;
        const auto emp = resized(resized(employeeStructure(), "NAME", l.employeeName), "PAYRATE",
                                 l.rateWidth, l.rateDecimals);
        const auto shifts = resized(resized(shiftStructure(), "NAME", l.shiftName), "HOURS",
                                    l.hoursWidth, l.hoursDecimals);
        ASSERT_TRUE(createTableFile("employee.dbf", emp, clock, true).ok());
        ASSERT_TRUE(createTableFile("shiftrecord.dbf", shifts, clock, true).ok());
    }

    // Rows go in as listed, so the position in the list is the record number. The payroll list
    // writes its blocks in that order.
    void addEmployees(const std::vector<Employee>& list) {
        test::TableBuilder employees(clock, "employee.dbf");
        for (const auto& e : list) employees.row({{"NAME", e.name}, {"PAYRATE", e.rate}});
    }
    // Rows are appended to what the table holds, so a test may call this again between two runs:
    // 8.00 hours, then 3.00 more, add up to 11.00 in the second list.
    void addShifts(const std::vector<Shift>& list) {
        test::TableBuilder table(clock, "shiftrecord.dbf");
        for (const auto& s : list) {
            test::TableBuilder::Fields fields = {
                {"NAME", s.name}, {"SHIFTDATE", s.date}, {"START", s.start}};
            // For an open shift END and HOURS are not written at all, which leaves both fields
            // blank in the file instead of holding a zero. The payroll list still shows such hours
            // as 0.00.
            if (!s.end.empty()) {
                fields.emplace_back("END", s.end);
                fields.emplace_back("HOURS", s.hours);
            }
            // DONE follows from the end time, so this helper cannot make a shift that has an end
            // but is not marked done. The test that needs one lets another program append it.
            fields.emplace_back("DONE", !s.end.empty());
            table.row(fields, s.deleted ? test::TableBuilder::Deleted : test::TableBuilder::Kept);
        }
    }

    // The clock is read on each call, so the name must be asked for after the clock is set. The
    // date text begins with a blank and pads a day below ten with another: Payroll_ 2016  March
    // 5.txt.
    std::string payrollFile() const { return "Payroll_" + payrollDateText(clock.now()) + ".txt"; }
    // The box after a list was written: the message, where the file is, the offer to open it.
    std::string generated(const std::string& summary = "") const {
        // The summary goes between the first line and the file's place, so it must bring its own
        // leading line break. It stays empty when there is neither an unpaid shift nor one to
        // check.
        return "Payroll List Generated!!" + summary + "\nThe list is in the file " +
               fs::absolute(payrollFile()).string() + ".\nOpen it now?";
    }
    std::string heading() const {
        // The seven blanks here and the one that opens the date text make the eight blanks seen
        // before the year in the file.
        return "  Total Hours Worked For each Employees       " + payrollDateText(clock.now());
    }
    // Areas that hold a table, as "area:ALIAS".
    std::vector<std::string> openAreas() const {
        // Areas 1 to 10 are asked in rising order, which is why an expected list names area 5
        // before area 7 whatever order the tables were opened in.
        std::vector<std::string> out;
        for (int a = 1; a <= 10; ++a)
            if (engine.inUse(a)) out.push_back(std::to_string(a) + ":" + engine.aliasOf(a));
        return out;
    }
};

// ---------------------------------------------------------------------------------------------
// The payroll list.

class PayrollListTest : public PayrollFixture {};

// Pins the complete output of one small run: the progress steps, each byte of the file, the
// closing box, the sorted table left behind and the handles given back.
TEST_F(PayrollListTest, WorkedExampleByteForByte) {
    makeTables();
    // Worker Two is entered first on purpose. The blocks keep the employees' record order while
    // the shifts are numbered by name and date, so the first block shows record 3 and the second
    // one records 1 and 2.
    addEmployees({{"Worker Two", dec(1500, 2)}, {"Worker One", dec(1250, 2)}});
    addShifts({{"Worker Two", kJan12, "09:00:00", "17:30:00", dec(850, 2)},
               {"Worker One", kJan13, "08:00:00", "12:15:00", dec(425, 2)},
               {"Worker One", kJan12, "13:00:00", "17:00:00", dec(400, 2)}});
    // The start value -1 would remain if no box came up, so the later check for 1 proves both that
    // the box was shown and that the progress had ended once before it.
    int workEndedAtBox = -1;
    ui.onInfo = [&](const std::string&) { workEndedAtBox = ui.progressEnds; };

    // The answer is queued before the call, because the offer to open the file is made and
    // answered inside it.
    ui.answerOpenNext(true);
    writePayrollList(p);

    // The long work was shown in its stages: the sort in hundredths, then one step per
    // employee; and over before the box.
    using Step = test::ProgressStep;
    const std::string sorting = "Sorting the shifts by name and date...";
    const std::string writing = "Writing the payroll list...";
    // The steps are compared as a whole, so a missing, repeated or reordered one fails. Two
    // employees give the totals of 2 in the writing stage, and the stages whose length is not
    // counted report 0 of 0.
    EXPECT_EQ(ui.progress, (std::vector<Step>{{sorting, 0, 0},
                                              {sorting, 40, 100},
                                              {sorting, 55, 100},
                                              {sorting, 100, 100},
                                              {writing, 0, 2},
                                              {writing, 1, 2},
                                              {writing, 2, 2},
                                              {"Listing the shifts that are not paid...", 0, 0}}));
    EXPECT_EQ(workEndedAtBox, 1);

    const std::string file = "Payroll_ 2016  January 15.txt";
    ASSERT_TRUE(fs::exists(file));
    // Gross pay keeps the decimals of both factors: 8.50 times 15.00 is written as 127.5000, and
    // 8.25 times 12.50 as 103.1250. The employee's name keeps the blanks that fill its field to
    // 20.
    const std::string expected =
        "\r\n  Total Hours Worked For each Employees        2016  January 15"
        "\r\n "
        "\r\n "
        "\r\n  Employee: Worker Two          "
        "\r\n      3  01/12/16 09:00:00 17:30:00  8.50 "
        "\r\nTotal Hours Worked: 8.50      Gross Pay =$127.5000"
        "\r\n "
        "\r\n "
        "\r\n  Employee: Worker One          "
        "\r\n      1  01/12/16 13:00:00 17:00:00  4.00 "
        "\r\n      2  01/13/16 08:00:00 12:15:00  4.25 "
        "\r\nTotal Hours Worked: 8.25      Gross Pay =$103.1250";
    EXPECT_EQ(readFile(file), expected);
    EXPECT_EQ(readFile(file).size(), 381u);
    // The box says where the list is and opens it on Yes.
    EXPECT_EQ(ui.infoTexts(), std::vector<std::string>{generated()});
    // An ASSERT, because the next line reads the first box and would read past the end of an empty
    // list.
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].kind, test::ShownBox::OpenOffer);
    EXPECT_EQ(ui.opened, std::vector<std::string>{fs::absolute(file).string()});

    // The sorted table stays on disk in name and date order; nothing is left open.
    ASSERT_TRUE(engine.open("sortedshiftrecord.dbf"));
    std::vector<std::string> order;
    for (engine.goTop(); !engine.atEnd(); engine.skip())
        order.push_back(std::get<std::string>(engine.read("START")));
    // The three start times differ, so they are enough to tell the rows apart: Worker One on the
    // 12th, Worker One on the 13th, then Worker Two.
    EXPECT_EQ(order, (std::vector<std::string>{"13:00:00", "08:00:00", "09:00:00"}));
    // The table was opened by the test itself, so it has to be closed before the areas are checked
    // for what the program left open.
    engine.close();
    EXPECT_TRUE(openAreas().empty());
    // The list output is switched off and closed: the payroll file is no longer held.
    EXPECT_FALSE(openInThisProcess(file));
}

// One run of the list: the tables to make, the day it is run on and the lines expected. The
// heading is not part of the case, because the test derives it from the clock.
struct ListCase {
    const char* what;
    Layout layout;
    DateTime today;
    std::vector<Employee> employees;
    std::vector<Shift> shifts;
    std::vector<std::string> blocks;  // every line after the heading
    // The text must begin with a line break, since it is put directly after the message's first
    // line. Cases that leave no shift unpaid or to check omit it.
    std::string summary = {};         // what the message adds after its first line
};

// GoogleTest finds this by argument type and prints the description. Without it a failing case
// would be shown as raw bytes of the struct.
void PrintTo(const ListCase& c, std::ostream* os) { *os << c.what; }

const std::string kNotPaidHeading =
    "  Shifts NOT PAID in this list (no employee of that name, or still open):";
// The count 1 takes the singular and 0 the plural, while the verb stays "are" in both forms.
const std::string kOneNotPaid =
    "\n1 shift not paid and 0 shifts to check are listed at the end of the file.";

class PayrollCases : public PayrollFixture, public ::testing::WithParamInterface<ListCase> {};

TEST_P(PayrollCases, WritesTheFile) {
    const ListCase& c = GetParam();
    // The clock has to be moved before the list is written and before the expected texts are
    // built, since the heading and the file name are taken from it.
    clock.set(c.today);
    makeTables(c.layout);
    addEmployees(c.employees);
    addShifts(c.shifts);

    writePayrollList(p);

    // The heading comes from the fixture and the rest from the case, which keeps the date out of
    // the cases that are not about it.
    std::vector<std::string> lines{heading()};
    lines.insert(lines.end(), c.blocks.begin(), c.blocks.end());
    EXPECT_EQ(readFile(payrollFile()), fileOf(lines)) << c.what;
    EXPECT_EQ(ui.infoTexts(), std::vector<std::string>{generated(c.summary)});
    EXPECT_TRUE(ui.opened.empty());  // not opened without a Yes
    EXPECT_TRUE(openAreas().empty());
}

// The same moment as the fixture's starting clock, so a case using it runs under the same date as
// the tests without parameters.
const DateTime kToday{2016, 1, 15, 10, 30, 0};
const std::string kA = padded("A", 20);
const std::string kB = padded("B", 20);

INSTANTIATE_TEST_SUITE_P(
    Cases, PayrollCases,
    ::testing::Values(
        ListCase{"employee without shifts gets total 0 and gross pay with PAYRATE's decimals",
                 {},
                 kToday,
                 {{"A", dec(1250, 2)}, {"B", dec(975, 2)}},
                 {{"A", kJan12, "09:00:00", "17:00:00", dec(800, 2)}},
                 {" ", " ", "  Employee: " + kA,
                  shiftLine(1, "01/12/16", "09:00:00", "17:00:00", " 8.00"),
                  "Total Hours Worked: 8.00      Gross Pay =$100.0000", " ", " ",
                  "  Employee: " + kB, "Total Hours Worked: 0      Gross Pay =$0.00"}},
        ListCase{
            "open shift listed with blank END and zero hours, adding nothing",
            {},
            kToday,
            {{"A", dec(1000, 2)}},
            {{"A", kJan12, "09:00:00", "17:00:00", dec(800, 2)}, {"A", kJan13, "09:00:00", "", {}}},
            {" ", " ", "  Employee: " + kA,
             shiftLine(1, "01/12/16", "09:00:00", "17:00:00", " 8.00"),
             shiftLine(2, "01/13/16", "09:00:00", "        ", " 0.00"),
             "Total Hours Worked: 8.00      Gross Pay =$80.0000", " ", " ", kNotPaidHeading,
             "  A   01/13/16   09:00:00 - (open)   - h"},
            kOneNotPaid},
        ListCase{"equal name and date come out in the quicksort's order, not record order",
                 {},
                 kToday,
                 {{"A", dec(1000, 2)}},
                 {{"A", kJan12, "08:00:00", "10:00:00", dec(200, 2)},
                  {"A", kJan12, "13:00:00", "14:00:00", dec(100, 2)}},
                 {" ", " ", "  Employee: " + kA,
                  shiftLine(1, "01/12/16", "13:00:00", "14:00:00", " 1.00"),
                  shiftLine(2, "01/12/16", "08:00:00", "10:00:00", " 2.00"),
                  "Total Hours Worked: 3.00      Gross Pay =$30.0000"}},
        ListCase{"a day below 10 in the file name and heading",
                 {},
                 DateTime{2016, 3, 5, 8, 0, 0},
                 {{"A", dec(1000, 2)}},
                 {},
                 {" ", " ", "  Employee: " + kA, "Total Hours Worked: 0      Gross Pay =$0.00"}},
        ListCase{"HOURS N6.3: own form in the first block, two decimals in later ones",
                 {20, 20, 6, 3, 7, 2},
                 kToday,
                 {{"A", dec(1000, 2)}, {"B", dec(2000, 2)}},
                 {{"B", kJan12, "09:00:00", "16:07:30", dec(7125, 3)},
                  {"A", kJan12, "09:00:00", "17:30:00", dec(8500, 3)}},
                 {" ", " ", "  Employee: " + kA,
                  shiftLine(1, "01/12/16", "09:00:00", "17:30:00", " 8.500"),
                  "Total Hours Worked: 8.500      Gross Pay =$85.00000", " ", " ",
                  "  Employee: " + kB, shiftLine(2, "01/12/16", "09:00:00", "16:07:30", " 7.13"),
                  "Total Hours Worked: 7.125      Gross Pay =$142.50000"}},
        ListCase{"HOURS N4.1 and PAYRATE N6.3",
                 {20, 20, 4, 1, 6, 3},
                 kToday,
                 {{"A", dec(10000, 3)}, {"B", dec(20500, 3)}},
                 {{"A", kJan12, "09:00:00", "17:30:00", dec(85, 1)},
                  {"B", kJan12, "09:00:00", "16:30:00", dec(75, 1)}},
                 {" ", " ", "  Employee: " + kA,
                  shiftLine(1, "01/12/16", "09:00:00", "17:30:00", " 8.5"),
                  "Total Hours Worked: 8.5      Gross Pay =$85.0000", " ", " ", "  Employee: " + kB,
                  shiftLine(2, "01/12/16", "09:00:00", "16:30:00", " 7.50"),
                  "Total Hours Worked: 7.5      Gross Pay =$153.7500"}},
        ListCase{"a shift marked deleted is neither listed nor counted",
                 {},
                 kToday,
                 {{"A", dec(1000, 2)}},
                 {{"A", kJan12, "09:00:00", "17:00:00", dec(800, 2), true},
                  {"A", kJan13, "09:00:00", "12:00:00", dec(300, 2)}},
                 {" ", " ", "  Employee: " + kA,
                  shiftLine(1, "01/13/16", "09:00:00", "12:00:00", " 3.00"),
                  "Total Hours Worked: 3.00      Gross Pay =$30.0000"}},
        ListCase{"empty employee table: the heading and the shift nobody is paid for",
                 {},
                 kToday,
                 {},
                 {{"A", kJan12, "09:00:00", "17:00:00", dec(800, 2)}},
                 {" ", " ", kNotPaidHeading, "  A   01/12/16   09:00:00 - 17:00:00   8.00 h"},
                 kOneNotPaid},
        ListCase{"empty shift table: one block per employee",
                 {},
                 kToday,
                 {{"A", dec(1000, 2)}, {"B", dec(1234, 2)}},
                 {},
                 {" ", " ", "  Employee: " + kA, "Total Hours Worked: 0      Gross Pay =$0.00", " ",
                  " ", "  Employee: " + kB, "Total Hours Worked: 0      Gross Pay =$0.00"}},
        ListCase{
            "names match exactly once trailing blanks go, whatever the widths",
            {12, 16, 5, 2, 7, 2},
            kToday,
            {{"Ann Lee", dec(1000, 2)}, {"Ann", dec(2000, 2)}},
            {{"Ann Lee X", kJan12, "09:00:00", "10:00:00", dec(100, 2)},
             {"ann lee", kJan12, "09:00:00", "11:00:00", dec(200, 2)},
             {"Ann", kJan12, "09:00:00", "12:00:00", dec(300, 2)},
             {"Ann Lee", kJan13, "09:00:00", "13:00:00", dec(400, 2)}},
            {" ", " ", "  Employee: Ann Lee     ",
             shiftLine(2, "01/13/16", "09:00:00", "13:00:00", " 4.00"),
             "Total Hours Worked: 4.00      Gross Pay =$40.0000", " ", " ",
             "  Employee: Ann         ", shiftLine(1, "01/12/16", "09:00:00", "12:00:00", " 3.00"),
             "Total Hours Worked: 3.00      Gross Pay =$60.0000", " ", " ", kNotPaidHeading,
             "  Ann Lee X   01/12/16   09:00:00 - 10:00:00   1.00 h",
             "  ann lee   01/12/16   09:00:00 - 11:00:00   2.00 h"},
            "\n2 shifts not paid and 0 shifts to check are listed at the end of the file."}),
    [](const ::testing::TestParamInfo<ListCase>& param) {
        // The index keeps the names unique even when two descriptions agree in the part that
        // survives the cut at 40 characters.
        std::string n = std::to_string(param.index) + "_";
        // The limit counts the index prefix too. Test names may hold letters, digits and
        // underscores, so other characters become underscores. The cast is needed because isalnum
        // is undefined for a negative char.
        for (const char* c = param.param.what; *c && n.size() < 40; ++c)
            n += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return n;
    });

// The end of the file against a computation of its own: a shift is not paid when no employee
// has its name (trailing blanks aside) or it is open; a paid one over 16 hours is to check, and
// so is one closed with 0 hours though its times are apart (END SHIFT left its hours to the
// office). Each list is in name (byte order), date, start order, equal keys in table order.
TEST_F(PayrollListTest, ShiftsNotPaidAndShiftsToCheckAreListedAfterTheBlocks) {
    makeTables();
    const std::vector<Employee> employees = {{"Alice Martin", dec(1000, 2)}, {"Bob", dec(900, 2)}};
    // Of the twelve shifts not marked deleted, five are unpaid: three of Alicia Martin, one of zoe
    // and Bob's open one. Four are to check: Alice's of 08:00 to 07:59:10 and Bob's of 25.50,
    // 24.00 and 23.00 hours. The rows are entered out of order so that the sorting has work to do.
    const std::vector<Shift> shifts = {
        {"Alice Martin", kJan12, "09:00:00", "17:00:00", dec(800, 2)},
        {"zoe", kJan12, "08:00:00", "09:00:00", dec(100, 2)},  // small letters after capitals
        {"Bob", kJan13, "14:00:00", "", {}},                   // still open
        {"Alicia Martin", kJan13, "10:00:00", "12:00:00", dec(200, 2)},  // renamed since
        {"Bob", kJan12, "20:00:00", "19:00:00", dec(2300, 2)},           // END forgotten
        {"Alicia Martin", kJan12, "10:00:00", "11:00:00", dec(100, 2)},
        {"Bob", kJan12, "06:00:00", "07:30:00", dec(2550, 2)},
        {"Bob", kJan13, "08:00:00", "00:00:00", dec(1600, 2)},  // 16 h exactly: fine
        {"Alicia Martin", kJan12, "09:00:00", "09:30:00", dec(50, 2)},
        {"Bob", kJan12, "06:00:00", "06:00:00", dec(2400, 2)},        // same keys: after 25.50
        {"Zed", kJan13, "08:00:00", "20:00:00", dec(1200, 2), true},  // deleted: nowhere
        {"Alice Martin", kJan13, "08:00:00", "07:59:10", dec(0, 2)},  // hours left to office
        {"Alice Martin", kJan13, "09:00:00", "09:00:50", dec(0, 2)},  // in and out: fine
        {"Bob", kJan12, "08:30:00", "12:00:00", dec(0, 2), true},     // deleted: nowhere
    };
    addEmployees(employees);
    addShifts(shifts);
    writePayrollList(p);

    // Pointers are sorted in place of copies. They stay valid because the list of shifts is
    // constant.
    std::vector<const Shift*> inOrder;
    for (const Shift& s : shifts)
        if (!s.deleted) inOrder.push_back(&s);
    // The sort must be stable: Bob's shifts of 25.50 and 24.00 hours share name, date and start,
    // and are expected in table order. Comparing the names as strings goes byte by byte, which
    // puts zoe after Bob.
    std::stable_sort(inOrder.begin(), inOrder.end(), [](const Shift* a, const Shift* b) {
        return std::tie(a->name, a->date.year, a->date.month, a->date.day, a->start) <
               std::tie(b->name, b->date.year, b->date.month, b->date.day, b->start);
    });
    std::vector<std::string> notPaid, toCheck;
    for (const Shift* shift : inOrder) {
        const Shift& s = *shift;
        // Plain equality will do here, because the names in this test carry no trailing blanks on
        // either side.
        bool known = false;
        for (const Employee& e : employees) known = known || e.name == s.name;
        const bool open = s.end.empty();
        const std::string hours = open ? "-" : s.hours.trimmedText();
        const std::string line = "  " + s.name + "   " + s.date.displayText() + "   " + s.start +
                                 " - " + (open ? "(open)" : s.end) + "   " + hours + " h";
        // Being open or without an employee is tested first, so no shift lands in both lists. The
        // limit is 1600 units of two decimals, 16.00 hours, and is itself allowed. For a shift of
        // zero hours the times are compared to the minute by their first five characters: 09:00:00
        // to 09:00:50 counts as in and out, while 08:00:00 to 07:59:10 is to check.
        if (open || !known) {
            notPaid.push_back(line);
        } else if (s.hours.units() > 1600 ||
                   (s.hours.isZero() && s.start.substr(0, 5) != s.end.substr(0, 5))) {
            toCheck.push_back(line);
        }
    }
    // Each closing list is set off by two lines holding a single blank, the same separation the
    // employee blocks have.
    std::string tail = "\r\n \r\n \r\n" + kNotPaidHeading;
    for (const auto& l : notPaid) tail += "\r\n" + l;
    tail +=
        "\r\n \r\n \r\n  Paid shifts to check (longer than 16 hours: END SHIFT probably "
        "forgotten):";
    for (const auto& l : toCheck) tail += "\r\n" + l;
    const std::string file = readFile(payrollFile());
    // The size is checked first, because the subtraction in the next line is unsigned and would
    // wrap for a file shorter than the expected end.
    ASSERT_GE(file.size(), tail.size());
    EXPECT_EQ(file.substr(file.size() - tail.size()), tail) << file;
    // The literal counts and lines below hold the computed lists to known values. Otherwise a
    // mistake shared by the computation and the program could pass unnoticed.
    ASSERT_EQ(notPaid.size(), 5u);
    EXPECT_EQ(notPaid.front(), "  Alicia Martin   01/12/16   09:00:00 - 09:30:00   0.50 h");
    EXPECT_EQ(notPaid.back(), "  zoe   01/12/16   08:00:00 - 09:00:00   1.00 h");
    ASSERT_EQ(toCheck.size(), 4u);
    EXPECT_EQ(toCheck[0], "  Alice Martin   01/13/16   08:00:00 - 07:59:10   0.00 h");
    // Index 2 is the second of Bob's two shifts starting at 06:00:00, after the one of 25.50
    // hours, so this line pins the order of equal keys.
    EXPECT_EQ(toCheck[2], "  Bob   01/12/16   06:00:00 - 06:00:00   24.00 h");
    EXPECT_EQ(ui.infoTexts(), std::vector<std::string>{generated(
                                  "\n5 shifts not paid and 4 shifts to check are listed at the "
                                  "end of the file.")});
}

// A shift another program wrote with END but without DONE (python3-dbf leaves DONE unset) is to
// check: it is neither listed nor paid in its employee's block and not shown as open, but listed
// on its own at the end. An open shift is listed in the block, adds nothing and is not paid.
TEST_F(PayrollListTest, AShiftWithEndButWithoutDoneIsListedToCheckAndNotPaid) {
    makeTables();
    addEmployees({{"A", dec(1000, 2)}});
    // The two shifts lie on the 12th and the 14th, leaving the 13th for the one appended below. It
    // is thus sorted between them and takes record 2.
    addShifts({{"A", kJan12, "09:00:00", "17:00:00", dec(800, 2)},
               {"A", Date{2016, 1, 14}, "09:00:00", "", {}}});
    // The script is passed to the shell inside double quotes, so its own strings use single ones.
    // The appended record names each field but DONE.
    const std::string script =
        "import dbf, datetime\n"
        "t = dbf.Table('shiftrecord.dbf'); t.open(dbf.READ_WRITE)\n"
        "t.append({'name': 'A', 'shiftdate': datetime.date(2016, 1, 13), 'start': '10:00:00',"
        " 'end': '14:30:00', 'hours': 4.5})\n"
        "t.close()\n";
    // Error output is joined to the normal output, so that a failing script's message ends up in
    // the text shown by the assertion below.
    FILE* peer = popen((std::string(QTC_PEER_PYTHON) + " -c \"" + script + "\" 2>&1").c_str(), "r");
    ASSERT_NE(peer, nullptr);
    std::string said;
    char buf[256];
    while (std::fgets(buf, sizeof buf, peer) != nullptr) said += buf;
    // The output is read to its end before this call, so the script cannot block on a full pipe.
    // pclose then waits for it to finish, which means the table is written and released before the
    // list is made.
    ASSERT_EQ(pclose(peer), 0) << said;

    writePayrollList(p);

    // The numbers 1 and 3 in the block show the gap where the unfinished shift sits in the sorted
    // table. Its 4.50 hours are missing from the total too: 8.00 times 10.00 is 80.0000.
    EXPECT_EQ(readFile(payrollFile()),
              fileOf({heading(), " ", " ", "  Employee: " + padded("A", 20),
                      shiftLine(1, "01/12/16", "09:00:00", "17:00:00", " 8.00"),
                      shiftLine(3, "01/14/16", "09:00:00", "        ", " 0.00"),
                      "Total Hours Worked: 8.00      Gross Pay =$80.0000", " ", " ",
                      kNotPaidHeading, "  A   01/14/16   09:00:00 - (open)   - h", " ", " ",
                      "  Shifts to check, NOT PAID (an end time, but never closed):",
                      "  A   01/13/16   10:00:00 - 14:30:00   4.50 h"}));
    EXPECT_EQ(ui.infoTexts(), std::vector<std::string>{generated(
                                  "\n1 shift not paid and 1 shift to check are listed at the "
                                  "end of the file.")});
}

// HOURS beyond what 64 bits hold (a wide field another program filled) is never paid as some
// other number: the list is refused and no file is written.
TEST_F(PayrollListTest, HoursTooLargeToHoldAreRefusedNotPaid) {
    // HOURS is made 20 wide so that twenty digits fit into it. The largest signed 64-bit number
    // has 19 digits and begins with 92, so twenty nines are beyond it.
    makeTables({20, 20, 20, 2});
    addEmployees({{"A", dec(1000, 2)}});
    addShifts({{"A", kJan12, "09:00:00", "17:00:00", dec(800, 2)}});
    std::string bytes = readFile("shiftrecord.dbf");
    // A DBF header stores its own length in bytes 8 and 9, low byte first. The casts matter where
    // char is signed: a byte of 128 or more would otherwise be extended with ones and spoil the
    // sum.
    const std::size_t header = static_cast<unsigned char>(bytes[8]) |
                               static_cast<std::size_t>(static_cast<unsigned char>(bytes[9])) << 8;
    // Deletion flag, NAME 20, SHIFTDATE 8, START 8, END 8, DONE 1: HOURS starts at 46.
    bytes.replace(header + 46, 20, "99999999999999999999");
    test::writeFile("shiftrecord.dbf", bytes);

    writePayrollList(p);

    EXPECT_FALSE(fs::exists(payrollFile()));
    ASSERT_EQ(ui.infoTexts().size(), 1u);
    // A fragment of the message is looked for instead of its full wording, and the whole text is
    // printed when it is missing.
    EXPECT_NE(ui.infoTexts()[0].find("too large to add up exactly"), std::string::npos)
        << ui.infoTexts()[0];
}

TEST_F(PayrollListTest, FileNameOfADayBelowTen) {
    // Both tables stay empty in this test, so the file consists of the heading alone and no
    // closing list follows.
    clock.set(DateTime{2016, 3, 5, 8, 0, 0});
    makeTables();
    writePayrollList(p);
    EXPECT_TRUE(fs::exists("Payroll_ 2016  March  5.txt"));
    EXPECT_EQ(readFile("Payroll_ 2016  March  5.txt"),
              "\r\n  Total Hours Worked For each Employees        2016  March  5");
}

// Many employees whose names begin with one another, shifts in random order: the run found by
// binary search lists exactly what walking the whole sorted table under the name rule lists.
TEST_F(PayrollListTest, FindsEachEmployeesShiftsLikeTheWholeTableWalk) {
    makeTables({10, 10, 5, 2, 7, 2});
    // The names are prefixes of one another, differ in case, or differ in the number of inner
    // blanks. Only trailing blanks are ignored, so "Al B" and "Al  B" are two people and a search
    // by beginning would mix their shifts.
    const std::vector<std::string> names = {"Al",  "Al B",  "Al Bo", "Bea", "al",
                                            "Zed", "Al  B", "Bea Z", "Mo"};
    std::vector<Employee> employees;
    // The rates rise by 0.25 from 10.00, so the fourth employee gets 10.75. Pay computed with a
    // neighbour's rate would therefore show wherever there are hours.
    for (std::size_t i = 0; i < names.size(); ++i)
        employees.push_back({names[i], dec(1000 + static_cast<int>(i) * 25, 2)});
    // No shift is made for this name, which puts an employee with an empty run of shifts among the
    // full ones.
    employees.push_back({"Nobody", dec(1500, 2)});
    addEmployees(employees);
    // More shifts than the text of one round holds, so that rounds and their parts begin and
    // end inside blocks, and pieces of text large enough to go to the file without a copy. No
    // shift of 0 hours, which would be listed to check after the blocks.
    std::vector<Shift> shifts;
    // A fixed start value gives the same shifts on each run, so a failure can be repeated. The
    // arithmetic is unsigned, where overflow is defined to wrap.
    unsigned seed = 7;
    for (int i = 0; i < 40000; ++i) {
        seed = seed * 1103515245u + 12345u;
        const std::string& n = names[(seed >> 16) % names.size()];
        // Days go from 1 to 28, valid in any month. Hours go from 0.01 to 8.99, so none is zero or
        // above 16, and about one shift in eleven is marked deleted. Each name used has an
        // employee, so no closing lists follow the blocks and the two files can be compared whole.
        const int day = 1 + static_cast<int>((seed >> 8) % 28);
        shifts.push_back({n, Date{2016, 1, day}, "09:00:00", "10:00:00",
                          dec(1 + static_cast<int>((seed >> 4) % 899), 2), (seed >> 20) % 11 == 0});
    }
    addShifts(shifts);

    writePayrollList(p);
    const std::string got = readFile(payrollFile());

    // The reference: every block walks the whole sorted table twice under the name rule.
    ASSERT_TRUE(engine.open("employee.dbf"));
    // The employees are held in area 1 and the sorted shifts in area 2. Each area has its own
    // record pointer, so walking the shifts does not move the employee being worked on.
    engine.select(2);
    ASSERT_TRUE(engine.open("sortedshiftrecord.dbf"));
    ListOutput out(failures, realFileSystem());
    ASSERT_TRUE(out.openFile("reference.txt"));
    test::ListLinesTo lines(out);
    out.switchOn();
    out.line(heading());
    // Hours appear in the field's own form in the first block and with two decimals in later ones.
    // This flag, set after the first block, makes the reference follow the same rule.
    bool two = false;
    engine.select(1);
    // The body ends with area 2 selected, so the step must return to area 1 before it skips.
    // Otherwise it would advance the shifts and never reach the next employee.
    for (engine.goTop(); !engine.atEnd(); engine.select(1), engine.skip()) {
        const std::string eName = std::get<std::string>(engine.read("NAME"));
        const Decimal rate = std::get<Decimal>(engine.read("PAYRATE"));
        out.line(" ");
        out.line(" ");
        out.line("  Employee: " + eName);
        engine.select(2);
        Scope all;
        // Trailing blanks are cut on both sides of the comparison. For a name of blanks only,
        // find_last_not_of returns npos, and adding 1 wraps to 0, which gives an empty string.
        const std::string trimmed = eName.substr(0, eName.find_last_not_of(' ') + 1);
        // The condition reads whatever record is current when it is called, so it works only while
        // area 2 is the selected one. It serves both walks below, the listing and the summing.
        all.keepIf = [&] {
            const std::string s = std::get<std::string>(engine.read("NAME"));
            return s.substr(0, s.find_last_not_of(' ') + 1) == trimmed;
        };
        listTable(engine, lines,
                  {[&] { return engine.read("SHIFTDATE"); }, [&] { return engine.read("START"); },
                   [&] { return engine.read("END"); }, [&] { return engine.read("HOURS"); }},
                  {.twoDecimals = two}, true, all);
        // The sum starts as a whole number without decimals and takes on those of the hours added.
        // An employee without shifts therefore gets the text 0 and a pay of 0.00, with the rate's
        // decimals.
        Decimal total = Decimal::whole(0);
        scanTable(engine, all, [&] { total = total + std::get<Decimal>(engine.read("HOURS")); });
        two = true;
        out.line("Total Hours Worked: " + total.trimmedText() + "      Gross Pay =$" +
                 (total * rate).trimmedText());
    }
    // The file is closed before it is read back, so that lines still held by the output are in it.
    out.closeFile();
    const std::string reference = readFile("reference.txt");
    // Guards the size the test depends on. About 36,000 shifts remain unmarked and each takes 44
    // bytes, so the text should come to well over a million bytes.
    EXPECT_GT(reference.size(), 1000000u);
    // The texts are compared inside EXPECT_TRUE so that a mismatch reports two sizes. EXPECT_EQ
    // would print both files in full.
    EXPECT_TRUE(got == reference) << "the list differs from the walk: " << got.size() << " bytes, "
                                  << reference.size() << " in the walk";
}

// Enough employee records that the blocks are made in parts side by side: every record still
// gets its block, in record order, with its own shifts and rate (records marked deleted too, as
// the list shows them where the table's filter lets them through).
TEST_F(PayrollListTest, ManyEmployeeRecordsKeepRecordOrder) {
    makeTables();
    constexpr int kStaff = 9001;
    std::vector<std::string> headings, totals;
    {
        // The inner block ends the builder's life before the shifts are added and the list is run,
        // so it no longer has the employee table in use.
        test::TableBuilder employees(clock, "employee.dbf");
        for (int i = 1; i <= kStaff; ++i) {
            const std::string name = "Worker " + std::to_string(i);
            const bool deleted = i % 13 == 0;
            // Each worker has a rate of his own, 10.00 plus his number in cents. Worker 3 earns
            // 10.03, and his 2.00 hours give 20.0600, so a block with another worker's rate would
            // be noticed.
            employees.row({{"NAME", name}, {"PAYRATE", dec(1000 + i, 2)}},
                          deleted ? test::TableBuilder::Deleted : test::TableBuilder::Kept);
            headings.push_back("  Employee: " + name);
            // Every third worker has one shift of 2.00 hours.
            totals.push_back(i % 3 == 0 ? "Total Hours Worked: 2.00      Gross Pay =$" +
                                              (dec(200, 2) * dec(1000 + i, 2)).trimmedText()
                                        : "Total Hours Worked: 0      Gross Pay =$0.00");
        }
    }
    std::vector<Shift> shifts;
    // The shifts sort by the bytes of the name, where Worker 12 comes before Worker 3. The order
    // of the sorted table thus differs from the employees' record order, and the blocks have to
    // follow the latter.
    for (int i = 3; i <= kStaff; i += 3)
        shifts.push_back({"Worker " + std::to_string(i), Date{2016, 1, 4}, "08:00:00", "10:00:00",
                          dec(200, 2), false});
    addShifts(shifts);

    writePayrollList(p);
    const std::string got = readFile(payrollFile());
    std::vector<std::string> gotHeadings, gotTotals;
    // Each round starts at a CR LF and takes the text up to the next one. For the last line there
    // is no next one, and substr given npos takes the rest. Adding 2 steps over the break just
    // handled, so the search cannot find it again.
    for (std::size_t at = 0; (at = got.find("\r\n", at)) != std::string::npos; at += 2) {
        const std::size_t end = got.find("\r\n", at + 2);
        const std::string line = got.substr(at + 2, end == std::string::npos ? end : end - at - 2);
        // The heading ends with the blanks that fill the NAME field, which the expected headings
        // do not have, so they are cut off here.
        if (line.starts_with("  Employee: "))
            gotHeadings.push_back(line.substr(0, line.find_last_not_of(' ') + 1));
        if (line.starts_with("Total Hours Worked: ")) gotTotals.push_back(line);
    }
    // Comparing the whole lists checks the number of blocks and their order at once, including the
    // blocks of the workers marked deleted.
    EXPECT_EQ(gotHeadings, headings);
    EXPECT_EQ(gotTotals, totals);
}

TEST_F(PayrollListTest, RunsTwiceInOneSessionAndKeepsTheCurrentArea) {
    makeTables();
    addEmployees({{"A", dec(1000, 2)}});
    addShifts({{"A", kJan12, "09:00:00", "17:00:00", dec(800, 2)}});
    // Area 4 holds no table and is not the starting area, so finding it current afterwards shows
    // that the list restored the selection.
    engine.select(4);

    writePayrollList(p);
    const std::string first = readFile(payrollFile());
    // The second run must build its sorted table anew. If it reused the one of the first run, the
    // total would remain 8.00 instead of 11.00.
    addShifts({{"A", kJan13, "09:00:00", "12:00:00", dec(300, 2)}});
    writePayrollList(p);

    EXPECT_EQ(ui.infoTexts(), (std::vector<std::string>{generated(), generated()}));
    EXPECT_NE(readFile(payrollFile()), first);
    EXPECT_NE(readFile(payrollFile()).find("Total Hours Worked: 11.00"), std::string::npos);
    EXPECT_EQ(engine.currentArea(), 4);
    EXPECT_TRUE(openAreas().empty());
}

TEST_F(PayrollListTest, UsesTablesWhereTheyAreHeldAndPutsTheirPointersBack) {
    makeTables();
    addEmployees({{"A", dec(1000, 2)}, {"B", dec(1000, 2)}});
    addShifts({{"B", kJan12, "09:00:00", "17:00:00", dec(800, 2)},
               {"A", kJan12, "09:00:00", "17:00:00", dec(800, 2)}});
    // Both tables are held in areas that the list would not pick by starting from 1, and both
    // pointers stand on record 2, so a table that was closed, moved or left at another record is
    // noticed.
    engine.select(5);
    ASSERT_TRUE(engine.open("employee.dbf"));
    engine.gotoRecord(2);
    engine.select(7);
    ASSERT_TRUE(engine.open("shiftrecord.dbf"));
    engine.gotoRecord(2);
    // The current area is made a third one, different from those holding the tables, so that its
    // restoration is checked separately.
    engine.select(1);

    writePayrollList(p);

    EXPECT_EQ(openAreas(), (std::vector<std::string>{"5:EMPLOYEE", "7:SHIFTRECORD"}));
    EXPECT_EQ(engine.currentArea(), 1);
    engine.select(5);
    EXPECT_EQ(engine.recNo(), 2);
    engine.select(7);
    EXPECT_EQ(engine.recNo(), 2);
    // Either employee has 8.00 hours at 10.00, so this pay shows that shifts were found in the
    // tables already open.
    EXPECT_NE(readFile(payrollFile()).find("Gross Pay =$80.0000"), std::string::npos);
}

TEST_F(PayrollListTest, ATableHeldByAnotherProgramIsNamedAndNothingIsWritten) {
    makeTables();
    addEmployees({{"A", dec(1000, 2)}});
    // The tables are held one at a time, the sorted one included: the list has to write that
    // table, so it needs it just as it needs the other two.
    for (const char* table : {"employee.dbf", "shiftrecord.dbf", "sortedshiftrecord.dbf"}) {
        SCOPED_TRACE(table);
        if (!fs::exists(table)) {
            // There must be a file to lock. In the round of the sorted table it may not exist yet,
            // as the earlier runs were refused.
            ASSERT_TRUE(createTableFile(table, shiftStructure(), clock).ok());
        }
        // The boxes of the previous round are dropped, so that each round can expect exactly one
        // message.
        ui.boxes.clear();
        // A second open file description's lock conflicts like another process's.
        auto other = realFileSystem().open(table, OpenMode::ExclusiveReadWrite);
        // The lock lasts until the end of the loop body, so the next round finds this table free
        // again and just its own one held.
        ASSERT_TRUE(other.ok());

        writePayrollList(p);

        ASSERT_EQ(ui.infoTexts().size(), 1u);
        EXPECT_NE(ui.infoTexts()[0].find(table), std::string::npos) << ui.infoTexts()[0];
        EXPECT_FALSE(fs::exists(payrollFile()));
        EXPECT_TRUE(openAreas().empty());
    }
}

TEST_F(PayrollListTest, MissingEmployeeTableIsAFailure) {
    makeTables();
    fs::remove("employee.dbf");
    try {
        writePayrollList(p);
        // Reached only if the call returns normally. A missing employee table is reported as a
        // fatal failure, which the test's handler turns into an exception, not as a message box
        // like a table in use.
        FAIL() << "no failure";
    } catch (const FatalReport& r) {
        EXPECT_EQ(r.failure.description, "Open error");
        // Code 2 is the system's number for a file that does not exist, which tells this failure
        // from one of rights or of locking.
        EXPECT_EQ(r.failure.osCode, 2);
    }
}

// ---------------------------------------------------------------------------------------------
// The shift records window and the clearing.

class ShiftRecordsTest : public PayrollFixture {
  protected:
    void SetUp() override {
        makeTables();
        addEmployees({{"A", dec(1000, 2)}});
        // One shift of each kind the clearing distinguishes: closed, still open, and closed but
        // marked deleted. The tests below refer to them as records 1, 2 and 3.
        addShifts({{"A", kJan12, "09:00:00", "17:00:00", dec(800, 2)},
                   {"A", kJan13, "09:00:00", "", {}},
                   {"B", kJan13, "07:00:00", "08:00:00", dec(100, 2), true}});
    }
    // The source is looked up in the window's control at each call, so this is for use inside the
    // activation callback, while the window is up.
    ui::BrowseSource& browser() { return *ui.control(kShiftRecordsWindow, kShiftBrowser).source; }
    // The records of a table as python3-dbfread reads them: stored fields without blanks,
    // then "live" or "deleted" (live records first).
    static std::vector<std::string> peerDump(const std::string& path) {
        // Raw mode yields the stored bytes without interpreting them, so a blank END or HOURS
        // shows as an empty part and DONE as its letter. An open shift reads
        // A|20160113|09:00:00||F||live.
        const std::string script =
            "import dbfread,sys\n"
            "t=dbfread.DBF(sys.argv[1], raw=True)\n"
            "for state, recs in (('live', t), ('deleted', t.deleted)):\n"
            "    for r in recs: print('|'.join(v.decode().strip() for v in "
            "r.values())+'|'+state)\n";
        // The path is put into the command without quotes and so must not contain blanks.
        const std::string cmd =
            std::string(QTC_PEER_PYTHON) + " -c \"" + script + "\" " + path + " 2>&1";
        FILE* pipe = popen(cmd.c_str(), "r");
        // The function returns a value, so it cannot use ASSERT. A failure is returned as a line
        // of text, which then appears in the mismatch the caller reports.
        if (pipe == nullptr) return {"popen failed"};
        std::string out;
        char buf[512];
        while (std::fgets(buf, sizeof buf, pipe) != nullptr) out += buf;
        if (pclose(pipe) != 0) return {"peer failed: " + out};
        std::vector<std::string> lines;
        // A line counts once its line break is found. Each print of the script ends with one, so
        // the last record is not lost.
        for (std::size_t at = 0, nl; (nl = out.find('\n', at)) != std::string::npos; at = nl + 1)
            lines.push_back(out.substr(at, nl - at));
        return lines;
    }
    std::vector<std::string> archived() const {
        std::vector<std::string> names;
        // Before the first clearing there is no archive folder, and iterating over a missing
        // folder would throw.
        if (!fs::is_directory("archive")) return names;
        for (const auto& e : fs::directory_iterator("archive"))
            if (e.path().extension() == ".dbf") names.push_back(e.path().filename().string());
        // Directory iteration has no defined order. Sorting lets the result be compared with a
        // fixed list, and puts a first copy before the one whose name ends in _2.
        std::sort(names.begin(), names.end());
        return names;
    }
};

// The window as a user meets it: its title, the browser's column headings and the four
// buttons, nothing cut off or covered (the widget test saves its picture).
TEST_F(ShiftRecordsTest, WindowShowsTitleColumnsAndButtons) {
    // The checks are set up before the window is opened and run while it is active. They end by
    // pressing the closing button, and the code after openShiftRecordsWindow then looks at what
    // was left behind.
    ui.onActivate(kShiftRecordsWindow, [&] {
        const ui::WindowDefinition& w = ui.definition(kShiftRecordsWindow);
        EXPECT_EQ(w.title, "Work Shifts Records");
        EXPECT_EQ(test::buttonTexts(w),
                  (std::vector<std::string>{"Close Window", "Generate Payroll List",
                                            "Clear Payroll for next period", "Hours Report",
                                            "Add Shift", "Who Is In"}));
        EXPECT_EQ(test::layoutFaults(w), std::vector<std::string>{});
        std::vector<std::string> headers;
        for (const ui::BrowseColumn& c : ui.control(kShiftRecordsWindow, kShiftBrowser).columns)
            headers.push_back(c.header);
        EXPECT_EQ(headers, (std::vector<std::string>{"Name", "Shift Date", "Start Time", "End Time",
                                                     "Hours"}));
        // The button names do not follow the order of the captions: Button_2 is the one that
        // closes, Button_1 generates the list and Button_3 clears.
        ui.press(kShiftRecordsWindow, "Button_2");
    });
    openShiftRecordsWindow(p);
    EXPECT_TRUE(ui.openWindows().empty());
    // The window held no table, and leaves none open.
    EXPECT_TRUE(openAreas().empty());
    EXPECT_EQ(engine.currentArea(), 1);
}

TEST_F(ShiftRecordsTest, BrowserShowsEachFieldByItsRule) {
    ui.onActivate(kShiftRecordsWindow, [&] {
        ui::BrowseSource& b = browser();
        // The shift marked deleted counts as a row. The browser shows it with its mark, whereas
        // the payroll list leaves it out.
        ASSERT_EQ(b.rowCount(), 3);
        // Rows are counted from 1, like record numbers, and columns from 0, so cell(1, 4) holds
        // the hours of the first record.
        EXPECT_EQ((std::vector<std::string>{b.cell(1, 0), b.cell(1, 1), b.cell(1, 2), b.cell(1, 3),
                                            b.cell(1, 4)}),
                  (std::vector<std::string>{"A", "01/12/16", "09:00:00", "17:00:00", "8.00"}));
        // An open shift shows an empty end time, but its blank hours field reads as 0.00.
        EXPECT_EQ(b.cell(2, 3), "");
        EXPECT_EQ(b.cell(2, 4), "0.00");
        EXPECT_FALSE(b.isDeleted(1));
        EXPECT_TRUE(b.isDeleted(3));
        EXPECT_EQ(b.editText(1, 1), "01/12/16");
        // The window waits holding no table; what another writer changed meanwhile is shown
        // once the browser counts its rows again.
        EXPECT_TRUE(openAreas().empty());
        {
            // A second engine plays the other writer. Its block ends before the browser is asked
            // again, and the flush puts the change on disk where the browser can find it.
            Engine other(clock, failures);
            ASSERT_TRUE(other.open("shiftrecord.dbf"));
            other.gotoRecord(1);
            other.write("NAME", std::string("Z"));
            other.flush();
        }
        // The order of these three lines is the test: the cell keeps its old text until the rows
        // are counted, and the count is what brings in the new one.
        EXPECT_EQ(b.cell(1, 0), "A");
        EXPECT_EQ(b.rowCount(), 3);
        EXPECT_EQ(b.cell(1, 0), "Z");
        // Held by another program: no rows, no message.
        {
            auto other = realFileSystem().open("shiftrecord.dbf", OpenMode::ExclusiveReadWrite);
            ASSERT_TRUE(other.ok());
            // A table that cannot be opened is shown as empty, not reported. The browser may ask
            // for its rows again and again, and the check for boxes after this block would catch a
            // message.
            EXPECT_EQ(b.rowCount(), 0);
        }
        EXPECT_TRUE(ui.boxes.empty());
        ui.press(kShiftRecordsWindow, "Button_2");
    });
    openShiftRecordsWindow(p);
    EXPECT_TRUE(openAreas().empty());
}

// One edit of record 1, whose values before the edit are A, 01/12/16, 09:00:00, 17:00:00 and 8.00.
// A refused edit expects the old value to be shown again.
struct EditCase {
    const char* what;
    int column;
    const char* typed;
    const char* refusalPart;  // "" when stored
    const char* shown;        // the cell afterwards
};

void PrintTo(const EditCase& c, std::ostream* os) { *os << c.what; }

// The position in this list is the column number used in the cases: 0 is the name, 1 the date, 2
// the start, 3 the end and 4 the hours.
const std::vector<ShiftColumn> kShiftColumns = {
    ShiftColumn::Name, ShiftColumn::Date, ShiftColumn::Start, ShiftColumn::End, ShiftColumn::Hours};

class BrowserEdits : public ShiftRecordsTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(BrowserEdits, StoresOrRefuses) {
    const EditCase& c = GetParam();
    DbfStore store(engine);
    // The source is built directly on the store here, without a window, so that the result of
    // setCell can be examined by itself.
    ShiftBrowseSource b(store, clock, kShiftColumns);
    // Area 3 is selected so that the check after the edit can tell whether setCell gave the
    // current area back.
    engine.select(3);
    const std::string before = readFile("shiftrecord.dbf");

    const std::string refusal = b.setCell(1, c.column, c.typed);

    EXPECT_EQ(engine.currentArea(), 3);
    EXPECT_EQ(b.cell(1, c.column), c.shown);
    // An empty return value means stored, any other text is the refusal to show. The file is
    // compared in both branches: it must have changed at once in the first and be the same to the
    // byte in the second.
    if (*c.refusalPart == '\0') {
        EXPECT_EQ(refusal, "");
        EXPECT_NE(readFile("shiftrecord.dbf"), before) << "not on disk right after the edit";
    } else {
        EXPECT_NE(refusal.find(c.refusalPart), std::string::npos) << refusal;
        EXPECT_NE(refusal.find("keeps its old value"), std::string::npos) << refusal;
        EXPECT_EQ(readFile("shiftrecord.dbf"), before);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BrowserEdits,
    ::testing::Values(
        EditCase{"date", 1, "02/29/12", "", "02/29/12"}, EditCase{"hours", 4, "7.5", "", "7.50"},
        EditCase{"hours rounded to the field", 4, " 7.456 ", "", "7.46"},
        EditCase{"name longer than the table holds", 0, "A very long name of thirty-two b",
                 "longer than the shift table", "A"},
        EditCase{"date after now", 1, "01/16/16", "after now", "01/12/16"},
        EditCase{"time not on the 24-hour clock", 3, "4:30pm", "not a time of day", "17:00:00"},
        EditCase{"not a date", 1, "13/45/16", "not a date", "01/12/16"},
        EditCase{"no date at all", 1, "yesterday", "not a date", "01/12/16"},
        EditCase{"hours too wide", 4, "123.5", "at most 99.99", "8.00"},
        EditCase{"hours not a number", 4, "8h30", "not a number", "8.00"},
        EditCase{"hours with two points", 4, "8.3.0", "not a number", "8.00"},
        EditCase{"hours with too many digits", 4, "1234567890123456789012", "at most 99.99",
                 "8.00"},
        EditCase{"hours with a decimal comma", 4, "8,5", "", "8.50"},
        EditCase{"name with a line break", 0, "Eve\r\nTotal Hours Worked: 80", "control character",
                 "A"},
        EditCase{"start with a tab", 2, "09:00\t", "control character", "09:00:00"}),
    [](const auto& c) { return test::caseName(c.param.what); });

// A date of 1940 shown as 01/15/40: Enter without a change writes nothing, and a changed day
// stays in the century of the date it replaces.
TEST_F(ShiftRecordsTest, UnchangedCellIsNotWrittenAndTwoDigitYearsStayNearTheOldDate) {
    ASSERT_TRUE(engine.open("shiftrecord.dbf"));
    engine.gotoRecord(1);
    // The date is written through the engine, since typing 01/15/40 over a date of 2016 would not
    // be certain to mean 1940.
    engine.write("SHIFTDATE", Date{1940, 1, 15});
    engine.flush();
    DbfStore store(engine);
    ShiftBrowseSource b(store, clock, kShiftColumns);
    const std::string before = readFile("shiftrecord.dbf");
    // Each column is given back its own editing text. For the date that text has a two-digit year,
    // so reading it near today's date instead of near the old one could change the century.
    for (int column = 0; column < 5; ++column)
        EXPECT_EQ(b.setCell(1, column, b.editText(1, column)), "") << column;
    EXPECT_EQ(readFile("shiftrecord.dbf"), before);

    // Taken near the old date, 40 is 1940. A reading as 2040 would also be refused for lying after
    // the clock's date.
    EXPECT_EQ(b.setCell(1, 1, "01/16/40"), "");
    engine.gotoRecord(1);
    EXPECT_EQ(std::get<Date>(engine.read("SHIFTDATE")), (Date{1940, 1, 16}));
    // An empty date is read near today (2016-01-15).
    engine.write("SHIFTDATE", Date{});
    engine.flush();
    // With no old date to go by, 99 is read near 2016: 1999 is 17 years away and 2099 is 83.
    EXPECT_EQ(b.setCell(1, 1, "12/31/99"), "");
    engine.gotoRecord(1);
    EXPECT_EQ(std::get<Date>(engine.read("SHIFTDATE")), (Date{1999, 12, 31}));
}

TEST_F(ShiftRecordsTest, EditsAndDeleteMarksReachThePayrollList) {
    ui.onActivate(kShiftRecordsWindow, [&] {
        ui::BrowseSource& b = browser();
        EXPECT_EQ(b.setCell(1, 4, "6.25"), "");
        // Record 2 is the open shift of the 13th. Once it is marked, both shifts of that day are
        // deleted ones, so the date must appear nowhere in the list, not even among the unpaid
        // shifts.
        b.markDeleted(2);
        EXPECT_TRUE(b.isDeleted(2));
        // The list is generated while the window is open, so it must find the edits on disk, and
        // the browser must be able to read the table again afterwards.
        ui.press(kShiftRecordsWindow, "Button_1");
        // After the run the browser still shows the table.
        EXPECT_EQ(b.rowCount(), 3);
        EXPECT_EQ(b.cell(1, 4), "6.25");
        ui.press(kShiftRecordsWindow, "Button_2");
    });
    openShiftRecordsWindow(p);
    const std::string list = readFile(payrollFile());
    // The edited hours have replaced the 8.00: 6.25 times 10.00 is 62.5000.
    EXPECT_NE(list.find("Total Hours Worked: 6.25      Gross Pay =$62.5000"), std::string::npos)
        << list;
    EXPECT_EQ(list.find("01/13/16"), std::string::npos) << list;
    EXPECT_TRUE(openAreas().empty());
}

TEST_F(ShiftRecordsTest, ClearAfterGenerateKeepsTheOpenShiftAndArchivesTheRest) {
    ui.onActivate(kShiftRecordsWindow, [&] {
        // Generating first puts the list's box at index 0 and ends one piece of work. The clearing
        // then adds its question at index 1 and its message at index 2.
        ui.press(kShiftRecordsWindow, "Button_1");
        ui.answerNext(true);
        const int refreshes = ui.refreshes();
        // The list's own steps are dropped so that those of the clearing can be compared whole.
        // The count of ended works is not reset, which is why 2 is expected for it below.
        ui.progress.clear();
        ui.press(kShiftRecordsWindow, "Button_3");
        // The copy and the removal are one read of the table, shown record by record; the
        // work is over before the message.
        using Step = test::ProgressStep;
        const std::string copying = "Copying the shifts to the archive folder...";
        EXPECT_EQ(ui.progress,
                  (std::vector<Step>{
                      {copying, 0, 3}, {copying, 1, 3}, {copying, 2, 3}, {copying, 3, 3}}));
        EXPECT_EQ(ui.progressEnds, 2);
        // The browser is left with the open shift alone, and the refresh counted next shows that
        // the window was told to redraw once.
        EXPECT_EQ(browser().rowCount(), 1);
        EXPECT_EQ(ui.refreshes(), refreshes + 1);
        ui.press(kShiftRecordsWindow, "Button_2");
    });
    openShiftRecordsWindow(p);

    // An ASSERT, since the boxes at index 1 and 2 are read below.
    ASSERT_GE(ui.boxes.size(), 3u);
    EXPECT_EQ(ui.boxes[1].kind, test::ShownBox::Question);
    EXPECT_EQ(ui.boxes[1].title, "Clear Payroll");
    // The two to be removed are the closed shift and the one marked deleted, so the question
    // counts marked records as well.
    EXPECT_NE(ui.boxes[1].text.find(
                  "2 shifts will be removed; 1 shift still open is kept for the next period."),
              std::string::npos)
        << ui.boxes[1].text;
    EXPECT_EQ(archived(), std::vector<std::string>{"shiftrecord_20160115_103000.dbf"});
    EXPECT_NE(ui.boxes[2].text.find("A copy of its 2 shifts is kept in "), std::string::npos);
    EXPECT_NE(ui.boxes[2].text.find("shiftrecord_20160115_103000.dbf.\n1 shift still open is "
                                    "kept for the next period."),
              std::string::npos)
        << ui.boxes[2].text;

    // The open shift stays in the table; the copy holds exactly what was removed: the closed
    // shift and the one marked deleted. Nothing is in both.
    EXPECT_EQ(peerDump("shiftrecord.dbf"),
              (std::vector<std::string>{"A|20160113|09:00:00||F||live"}));
    EXPECT_EQ(peerDump("archive/shiftrecord_20160115_103000.dbf"),
              (std::vector<std::string>{"A|20160112|09:00:00|17:00:00|T|8.00|live",
                                        "B|20160113|07:00:00|08:00:00|T|1.00|deleted"}));
    // Reopening the window shows the open shift.
    ui.onActivate(kShiftRecordsWindow, [&] {
        // The table was reopened by a new window, so this reads what is stored and not what the
        // first browser remembered.
        EXPECT_EQ(browser().rowCount(), 1);
        ui.press(kShiftRecordsWindow, "Button_2");
    });
    openShiftRecordsWindow(p);
    EXPECT_TRUE(openAreas().empty());
}

TEST_F(ShiftRecordsTest, ListOfTheSameDayIsKeptInTheArchiveBeforeItIsReplaced) {
    writePayrollList(p);
    const std::string first = readFile(payrollFile());
    ui.answerNext(true);
    clearPayPeriod(p);
    // The time moves on but the day does not, so the next list gets the same file name and has to
    // displace the earlier one.
    clock.set(DateTime{2016, 1, 15, 10, 42, 7});
    writePayrollList(p);
    const std::string second = readFile(payrollFile());
    // The clearing took the closed shift with its 8.00 hours, so the second list differs. This
    // makes it possible to tell which of the two was archived under which name.
    EXPECT_NE(second, first);
    // Twice in one second: the third run's earlier list gets a counter.
    writePayrollList(p);
    // The time in the name is that of the replacement, 10:42:07, not the 10:30:00 at which the
    // first list was written.
    const std::string kept = "archive/Payroll_ 2016  January 15 (10-42-07).txt";
    EXPECT_EQ(readFile(kept), first);
    EXPECT_EQ(readFile("archive/Payroll_ 2016  January 15 (10-42-07) 2.txt"), second);
    // Nothing in the tables changed between the second and the third run, so the newest list has
    // the same content as the one just archived.
    EXPECT_EQ(readFile(payrollFile()), second);
    EXPECT_TRUE(ui.infoTexts().back().starts_with("Payroll List Generated!!"));
}

TEST_F(ShiftRecordsTest, ClearAnsweredNoChangesNothing) {
    ASSERT_TRUE(engine.open("shiftrecord.dbf"));
    // The table is open in the current area with the pointer on record 2, so the refusal is also
    // checked for leaving the pointer and the open table as they were.
    engine.gotoRecord(2);
    const std::string before = readFile("shiftrecord.dbf");
    ui.answerNext(false);

    clearPayPeriod(p);

    EXPECT_EQ(readFile("shiftrecord.dbf"), before);
    EXPECT_FALSE(fs::exists("archive"));
    EXPECT_EQ(engine.recNo(), 2);
    EXPECT_EQ(engine.recCount(), 3);
    // The question is the one box: after a No there is no further message.
    EXPECT_EQ(ui.boxes.size(), 1u);
}

TEST_F(ShiftRecordsTest, ArchiveCopyIsReadByAnIndependentReader) {
    // A stale record count in the header (1 of 3): the copy carries the true count.
    std::string bytes = readFile("shiftrecord.dbf");
    // Byte 4 is the low byte of the record count in a DBF header. A copy that took over the header
    // unchanged would state 1 record for the 2 it holds.
    bytes[4] = 1;
    test::writeFile("shiftrecord.dbf", bytes);
    // The working file of a clear that was killed while copying goes with the next clear.
    fs::create_directory("archive");
    test::writeFile("archive/shiftrecord_20160114_180000.part", bytes.substr(0, 100));
    // Two clears within one second: the second copy gets its own name.
    ui.answerNext(true);
    clearPayPeriod(p);
    // The open shift stayed in the table after the first clearing, and this closed one joins it.
    // The second copy must therefore hold exactly one record.
    addShifts({{"C", kJan13, "10:00:00", "11:00:00", dec(100, 2)}});
    ui.answerNext(true);
    clearPayPeriod(p);
    ASSERT_EQ(archived(), (std::vector<std::string>{"shiftrecord_20160115_103000.dbf",
                                                    "shiftrecord_20160115_103000_2.dbf"}));
    EXPECT_TRUE(openAreas().empty());
    // The engine opens a copy by its own name, which makes a legal alias.
    ASSERT_TRUE(engine.open("archive/shiftrecord_20160115_103000_2.dbf"));
    EXPECT_EQ(engine.recCount(), 1);
    engine.close();

    // python3-dbf trusts the header's count, dbfread reads up to the end-of-file byte.
    for (const char* peer : {"dbfread", "dbf"}) {
        SCOPED_TRACE(peer);
        // The script merges error output as well, so that a missing library or a failed read is
        // shown by the assertion on the exit status.
        const std::string cmd = std::string(QTC_PEER_PYTHON) + " " + QTC_SOURCE_DIR +
                                "/tests/peers/dbf_peer.py dump " + peer +
                                " archive/shiftrecord_20160115_103000.dbf 2>&1";
        FILE* pipe = popen(cmd.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string out;
        char buf[512];
        while (std::fgets(buf, sizeof buf, pipe) != nullptr) out += buf;
        ASSERT_EQ(pclose(pipe), 0) << out;
        std::vector<std::string> lines;
        for (std::size_t at = 0, nl; (nl = out.find('\n', at)) != std::string::npos; at = nl + 1)
            lines.push_back(out.substr(at, nl - at));
        // The removed shifts only: the open one stayed in the table.
        ASSERT_EQ(lines.size(), 2u) << out;
        EXPECT_NE(lines[0].find("\"HOURS\": \"8.00\""), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find("\"SHIFTDATE\": \"20160112\""), std::string::npos) << lines[0];
        EXPECT_NE(lines[1].find("\"deleted\": true"), std::string::npos) << lines[1];
        EXPECT_NE(lines[1].find("\"NAME\": \"B\""), std::string::npos) << lines[1];
    }
}

TEST_F(ShiftRecordsTest, ClearThatCannotKeepItsCopyClearsNothing) {
    // With a plain file of that name in the way the archive folder cannot be made, so the clearing
    // fails before it has a copy. A clearing that removed shifts first would lose them here.
    test::writeFile("archive", "a file where the folder should be");
    const std::string before = readFile("shiftrecord.dbf");
    ui.answerNext(true);

    clearPayPeriod(p);

    EXPECT_EQ(readFile("shiftrecord.dbf"), before);
    ASSERT_EQ(ui.infoTexts().size(), 1u);
    // The message is checked for the outcome and for the name of the obstacle, not for its full
    // wording.
    EXPECT_NE(ui.infoTexts()[0].find("not cleared"), std::string::npos) << ui.infoTexts()[0];
    EXPECT_NE(ui.infoTexts()[0].find("archive"), std::string::npos) << ui.infoTexts()[0];
    EXPECT_TRUE(openAreas().empty());
}

TEST_F(ShiftRecordsTest, ClearWhoseCopyRunsOutOfSpaceClearsNothingAndLeavesNoWorkingFile) {
    const std::string before = readFile("shiftrecord.dbf");
    ui.answerNext(true);
    // The archive folder's disk is full: the copy's header fits, its records do not.
    files.faults().budgetOnlyFor = "archive/";
    // The budget is in bytes. By the DBF format a table of six fields has a header of about 225,
    // and a record here takes 51, so the header and the two shifts to copy exceed 300.
    files.faults().writeBudget = 300;

    clearPayPeriod(p);

    // The faults are lifted before the results are examined, so that they cannot disturb the
    // checks.
    files.reset();
    EXPECT_EQ(readFile("shiftrecord.dbf"), before);
    EXPECT_EQ(ui.infoTexts(),
              std::vector<std::string>{
                  "The shift table was not cleared: the copy "
                  "archive/shiftrecord_20160115_103000.part could not be written (No space left "
                  "on device).\nNothing was changed."});
    EXPECT_EQ(ui.boxes.back().kind, test::ShownBox::Warning);
    // The folder itself was made and stays. No finished copy may be in it, since a .dbf there
    // would look like a complete archive.
    EXPECT_TRUE(fs::is_directory("archive"));
    EXPECT_TRUE(archived().empty());
    EXPECT_TRUE(openAreas().empty());
}

TEST_F(ShiftRecordsTest, ClearOfAnEmptyTableAsksNothing) {
    ui.answerNext(true);
    // The first clearing leaves just the open shift, which is never removed. For the second one
    // there is thus nothing to clear, though the table still has a record.
    clearPayPeriod(p);
    ui.boxes.clear();
    clearPayPeriod(p);
    EXPECT_EQ(ui.boxes.size(), 1u);
    // An information box and no question: with nothing to remove there is nothing to confirm, and
    // no second copy is made.
    EXPECT_EQ(ui.boxes[0].kind, test::ShownBox::Info);
    EXPECT_EQ(archived().size(), 1u);
}

TEST_F(ShiftRecordsTest, SecondClickBringsTheWindowToFront) {
    ui.onActivate(kShiftRecordsWindow, [&] {
        engine.select(3);
        // The window is opened again from inside its own callback. This call has to return at
        // once, because waiting for the window to close would block the press that closes it.
        openShiftRecordsWindow(p);
        EXPECT_EQ(ui.frontWindow(), "WORKRECSCR");
        EXPECT_TRUE(openAreas().empty());
        ui.press(kShiftRecordsWindow, "Button_2");
    });
    openShiftRecordsWindow(p);
    EXPECT_TRUE(openAreas().empty());
}

TEST_F(ShiftRecordsTest, ShiftTableHeldByAnotherProgramShowsNoWindow) {
    // The handle lives to the end of the test, so both the window and the clearing below meet the
    // locked table.
    auto other = realFileSystem().open("shiftrecord.dbf", OpenMode::ExclusiveReadWrite);
    ASSERT_TRUE(other.ok());

    openShiftRecordsWindow(p);

    EXPECT_TRUE(ui.openWindows().empty());
    ASSERT_EQ(ui.infoTexts().size(), 1u);
    EXPECT_NE(ui.infoTexts()[0].find("shiftrecord.dbf"), std::string::npos);

    ui.boxes.clear();
    clearPayPeriod(p);  // the clear is refused the same way
    ASSERT_EQ(ui.infoTexts().size(), 1u);
    EXPECT_NE(ui.infoTexts()[0].find("shiftrecord.dbf"), std::string::npos);
}

// A table this program holds in another area is used where it is and left there.
TEST_F(ShiftRecordsTest, WindowUsesTheShiftTableWhereThisProgramHoldsIt) {
    // The table sits in area 2 with its pointer on record 2, and area 1 is current. Each of the
    // three must be the same after the window has read and edited other records.
    engine.select(2);
    ASSERT_TRUE(engine.open("shiftrecord.dbf"));
    engine.gotoRecord(2);
    engine.select(1);
    ui.onActivate(kShiftRecordsWindow, [&] {
        EXPECT_EQ(browser().rowCount(), 3);
        EXPECT_EQ(browser().cell(3, 0), "B");
        // Editing record 1 needs the pointer moved there, so this makes the check of the pointer
        // at the end of the test meaningful.
        EXPECT_EQ(browser().setCell(1, 4, "7"), "");
        EXPECT_EQ(openAreas(), std::vector<std::string>{"2:SHIFTRECORD"});
        ui.press(kShiftRecordsWindow, "Button_2");
    });
    openShiftRecordsWindow(p);
    EXPECT_EQ(openAreas(), std::vector<std::string>{"2:SHIFTRECORD"});
    EXPECT_EQ(engine.currentArea(), 1);
    engine.select(2);
    EXPECT_EQ(engine.recNo(), 2);
}

TEST(ParseTypedNumber, ReadsOnlyNumbers) {
    struct Case {
        const char* text;
        std::optional<std::string> value;
    };
    // An empty value stands for text that is not taken as a number. Blank text is taken as 0, and
    // a missing digit on one side of the point is filled in or dropped, but not on both sides. The
    // comma is refused at this level, although the browser accepts 8,5 as 8.50, so the browser has
    // to deal with it before the text is parsed.
    const Case cases[] = {{"7.5", "7.5"}, {" -12.50 ", "-12.50"},
                          {"", "0"},      {"  ", "0"},
                          {".5", "0.5"},  {"5.", "5"},
                          {"-", {}},      {".", {}},
                          {"1e3", {}},    {"+3", {}},
                          {"3 4", {}},    {"--3", {}},
                          {"12,5", {}},   {"000012", "12"}};
    for (const Case& c : cases) {
        const auto d = Decimal::parseTyped(c.text);
        // An ASSERT on both sides having a value or none, so that the comparison below does not
        // read the expected text where there is none.
        ASSERT_EQ(d.has_value(), c.value.has_value()) << c.text;
        if (d) {
            EXPECT_EQ(d->trimmedText(), *c.value) << c.text;
        }
    }
}

}  // namespace
}  // namespace qtc
