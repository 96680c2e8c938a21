// The whole program (program_driver.h) where things go wrong around it: writes that fail for a
// file size limit, table files that are damaged or of another shape, and a second time clock
// started in the same folder. Each case runs the real program in child processes and checks
// the exit code, the "Program Error" box, ErrorLog.Htm and the tables left on disk.

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "dbf/dbf_file.h"
#include "dbf/engine.h"
#include "program_driver.h"
#include "robust_checks.h"
#include "store/dbf/dbf_store.h"
#include "store/dbf/standard_tables.h"
#include "support/child_process.h"
#include "support/table_builder.h"
#include "support/temp_dir.h"
#include "testing/faulty_file_system.h"
#include "testing/fixed_clock.h"
#include "testing/throwing_failure_handler.h"

namespace qtc::test {
namespace {

namespace fs = std::filesystem;

// The stored records of a table file, to compare before and after.
std::string recordsPart(const std::string& path) {
    const std::string all = readFile(path);
    if (all.size() < 12) return all;
    const std::size_t hl = static_cast<unsigned char>(all[8]) | static_cast<unsigned char>(all[9])
                                                                    << 8;
    const std::size_t rl = static_cast<unsigned char>(all[10]) | static_cast<unsigned char>(all[11])
                                                                     << 8;
    const std::int64_t n = recordsBySize(path);
    return n < 0 ? all : all.substr(hl, static_cast<std::size_t>(n) * rl);
}

// Adds `n` ended shifts named "Filler <i>" to shiftrecord.dbf.
void addShifts(int n) {
    FixedClock clock{{2026, 3, 16, 9, 0, 0}};
    ThrowingFailureHandler failures;
    Engine e(clock, failures);
    ASSERT_TRUE(e.open("shiftrecord.dbf"));
    for (int i = 0; i < n; ++i) {
        e.appendBlank();
        e.write("NAME", "Filler " + std::to_string(i));
        e.write("SHIFTDATE", Date{2026, 3, 2});
        e.write("START", std::string("08:00:00"));
        e.write("END", std::string("16:00:00"));
        e.write("DONE", true);
        e.write("HOURS", Decimal(800, 2));
    }
}

void addEmployees(int n) {
    FixedClock clock{{2026, 3, 16, 9, 0, 0}};
    ThrowingFailureHandler failures;
    Engine e(clock, failures);
    ASSERT_TRUE(e.open("employee.dbf"));
    for (int i = 0; i < n; ++i) {
        e.appendBlank();
        e.write("NAME", "Staff " + std::to_string(i));
        e.write("PAYRATE", Decimal(1500, 2));
    }
}

// ---- Writes that fail -----------------------------------------------------------------------

struct WriteCase {
    const char* what;
    std::function<void()> grow;   // makes the table that must grow larger than the log entry
    const char* limitedBy;        // the file whose size is the limit (its next growth fails)
    std::int64_t limitBelow = 0;  // or: the limit sits this many bytes below that file's size
    std::vector<Action> script;
    std::string messageLine;
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.what; }

class WriteFailure : public ::testing::TestWithParam<WriteCase> {};

// A write the file size limit refuses (EFBIG, code 27) is never dropped: it ends in the fatal
// report naming the file, the log has the entry, the tables are closed with every record that
// was there before, and the process ends with exit code 0.
TEST_P(WriteFailure, EndsInTheReportNamingTheFile) {
    const WriteCase& c = GetParam();
    TempDir dir;
    Plan plan;
    makeStartingTables(plan);
    c.grow();
    plan.employees = recordsBySize("employee.dbf");
    plan.shifts = recordsBySize("shiftrecord.dbf");
    plan.script = c.script;
    plan.fileSizeLimit = fs::file_size(c.limitedBy) - static_cast<std::uintmax_t>(c.limitBelow);
    const std::string employeesBefore = recordsPart("employee.dbf");
    const std::string shiftsBefore = recordsPart("shiftrecord.dbf");

    const RunResult r = runProgram(plan);
    EXPECT_TRUE(r.endedCleanly()) << r.story();
    EXPECT_EQ(r.fatal.substr(0, r.fatal.find('\n')), c.messageLine) << r.story();
    EXPECT_NE(readFile("ErrorLog.Htm").find(c.messageLine + "</p><BR>"), std::string::npos)
        << readFile("ErrorLog.Htm");
    EXPECT_FALSE(r.finished) << "the script ran on after the report";

    expectTableReads("employee.dbf", recordsBySize("employee.dbf"));
    expectTableReads("shiftrecord.dbf", recordsBySize("shiftrecord.dbf"));
    EXPECT_EQ(recordsPart("employee.dbf"), employeesBefore);
    EXPECT_EQ(recordsPart("shiftrecord.dbf"), shiftsBefore);
}

INSTANTIATE_TEST_SUITE_P(
    FileSizeLimit, WriteFailure,
    ::testing::Values(WriteCase{"StartShiftAppend",
                                [] { addShifts(60); },
                                "shiftrecord.dbf",
                                0,
                                {{Act::Click, "Main", "Button_4", ""},
                                 {Act::Type, "startscr", "eName", "Ann Archer"},
                                 {Act::Click, "startscr", "Button_1", ""}},
                                "Error DBFNTX/1011  Write error: shiftrecord.dbf (DOS Error 223)"},
                      WriteCase{"AddPerson",
                                [] { addEmployees(20); },
                                "employee.dbf",
                                0,
                                {{Act::Click, "Main", "Button_3", ""},
                                 {Act::Type, "personnel", "eName", "New Person"},
                                 {Act::Type, "personnel", "ePayrate", "17.25"},
                                 {Act::Click, "personnel", "Button_3", ""}},
                                "Error DBFNTX/1011  Write error: employee.dbf (DOS Error 223)"},
                      WriteCase{
                          "PayrollSortTarget",
                          [] { addShifts(100); },
                          "shiftrecord.dbf",
                          3000,
                          {{Act::Click, "Main", "Button_5", ""},
                           {Act::Click, "workrecscr", "Button_1", ""}},
                          "Error DBFNTX/1011  Write error: sortedshiftrecord.dbf (DOS Error 223)"}),
    [](const auto& param) { return std::string(param.param.what); });

// ---- Bad table files ------------------------------------------------------------------------

// Writes a table with these fields and records (each record as its field texts, in order).
void writeTable(const std::string& path, const std::vector<FieldDesc>& fields,
                const std::vector<std::vector<std::string>>& records) {
    FixedClock clock{{2026, 3, 16, 9, 0, 0}};
    fs::remove(path);
    ASSERT_TRUE(createTableFile(path, fields, clock).ok());
    std::string bytes = readFile(path);
    bytes.pop_back();  // the end-of-file byte goes after the records
    for (const auto& values : records) {
        std::string record = " ";
        for (std::size_t i = 0; i < fields.size(); ++i) {
            std::string v = i < values.size() ? values[i] : "";
            v.resize(static_cast<std::size_t>(fields[i].width), ' ');
            record += v;
        }
        bytes += record;
    }
    bytes += '\x1a';
    bytes[4] = static_cast<char>(records.size());
    writeFile(path, bytes);
}

std::string randomBytes(unsigned seed, std::size_t n) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng());
    return s;
}

// A header that asks for everything: version 0x03, four thousand million records, the longest
// header and record, followed by descriptors of random bytes.
std::string greedyHeader() {
    std::string b = randomBytes(5, 4096);
    b[0] = 0x03;
    for (int i = 4; i < 12; ++i) b[static_cast<std::size_t>(i)] = '\xff';
    return b;
}

struct BadTableCase {
    const char* what;
    const char* file;
    std::function<void(const std::string& path)> damage;
    std::vector<Action> script;  // the command that opens the file
    std::string messageLine;     // the report's first line; "" when it may be any of `either`
    std::vector<std::string> either = {};
};

const std::vector<Action> kEmployee = {{Act::Click, "Main", "Button_3", ""}};
const std::vector<Action> kStartShift = {{Act::Click, "Main", "Button_4", ""},
                                         {Act::Type, "startscr", "eName", "Ann Archer"},
                                         {Act::Click, "startscr", "Button_1", ""}};
const std::vector<Action> kEndShift = {{Act::Click, "Main", "Button_2", ""},
                                       {Act::Type, "endscr", "ename", "Bob"},
                                       {Act::Click, "endscr", "Button_1", ""},
                                       {Act::Answer, "", "OK", ""}};
const std::vector<Action> kShiftsRecorded = {{Act::Click, "Main", "Button_5", ""}};
const std::vector<Action> kPayrollList = {{Act::Click, "Main", "Button_5", ""},
                                          {Act::Click, "workrecscr", "Button_1", ""}};

void PrintTo(const BadTableCase& c, std::ostream* os) { *os << c.what; }

class BadTable : public ::testing::TestWithParam<BadTableCase> {};

// The command that opens a damaged or wrongly typed table ends in the fatal report with the
// failure that says so: no crash, no hang, no huge allocation (the program runs with its
// address space limited), exit code 0.
TEST_P(BadTable, EndsInTheReportWithTheRightFailure) {
    const BadTableCase& c = GetParam();
    TempDir dir;
    Plan plan;
    makeStartingTables(plan);
    c.damage(c.file);
    plan.script = c.script;
    plan.checkCounts = false;
    plan.memoryLimit = std::uint64_t{3} << 30;
    plan.timeout = std::chrono::seconds(30);
    const RunResult r = runProgram(plan);
    EXPECT_TRUE(r.endedCleanly()) << r.story();
    const std::string line = r.fatal.substr(0, r.fatal.find('\n'));
    if (!c.messageLine.empty()) {
        EXPECT_EQ(line, c.messageLine) << r.story();
    } else {
        EXPECT_NE(std::find(c.either.begin(), c.either.end(), line), c.either.end()) << line << "\n"
                                                                                     << r.story();
    }
    EXPECT_NE(readFile("ErrorLog.Htm").find(line + "</p><BR>"), std::string::npos);
    EXPECT_EQ(r.problems, "") << r.story();
}

const std::string kEmployeeCorrupt = "Error DBFNTX/1012  Corruption detected: employee.dbf";
const std::string kShiftCorrupt = "Error DBFNTX/1012  Corruption detected: shiftrecord.dbf";
const std::string kEmployeeRead = "Error DBFNTX/1010  Read error: employee.dbf";
const std::string kShiftRead = "Error DBFNTX/1010  Read error: shiftrecord.dbf";

void truncateTo(const std::string& path, std::size_t n) {
    writeFile(path, readFile(path).substr(0, n));
}

INSTANTIATE_TEST_SUITE_P(
    Damaged, BadTable,
    ::testing::Values(
        BadTableCase{"EmployeeZeroLength", "employee.dbf",
                     [](const std::string& p) { truncateTo(p, 0); }, kEmployee, kEmployeeRead},
        BadTableCase{"EmployeeCutInItsHeader", "employee.dbf",
                     [](const std::string& p) { truncateTo(p, 20); }, kEmployee, kEmployeeRead},
        BadTableCase{"EmployeeCutInItsDescriptors", "employee.dbf",
                     [](const std::string& p) { truncateTo(p, 100); }, kEmployee, kEmployeeCorrupt},
        BadTableCase{"EmployeeRandomBytes",
                     "employee.dbf",
                     [](const std::string& p) { writeFile(p, randomBytes(1, 3000)); },
                     kEmployee,
                     "",
                     {kEmployeeCorrupt, kEmployeeRead}},
        BadTableCase{"EmployeeGreedyHeader", "employee.dbf",
                     [](const std::string& p) { writeFile(p, greedyHeader()); }, kEmployee,
                     kEmployeeCorrupt},
        BadTableCase{"EmployeeForStartShiftCut", "employee.dbf",
                     [](const std::string& p) { truncateTo(p, 31); }, kStartShift, kEmployeeRead},
        BadTableCase{"EmployeePayrateAsText", "employee.dbf",
                     [](const std::string& p) {
                         writeTable(
                             p, retyped(employeeStructure(), "PAYRATE", FieldType::Character, 7),
                             {{"Ann Archer"}});
                     },
                     kEmployee, "Error DBFNTX/1020  Data type error: PAYRATE"},
        BadTableCase{"EmployeePayrateAsTextInThePayrollList", "employee.dbf",
                     [](const std::string& p) {
                         writeTable(
                             p, retyped(employeeStructure(), "PAYRATE", FieldType::Character, 7),
                             {{"Ann Archer"}, {"Bob Baker"}});
                     },
                     kPayrollList, "Error DBFNTX/1020  Data type error: PAYRATE"},
        BadTableCase{"EmployeeWithoutName", "employee.dbf",
                     [](const std::string& p) {
                         writeTable(p, without(employeeStructure(), "NAME"), {{"1 Main St"}});
                     },
                     kEmployee, "Error BASE/1003  Variable does not exist: NAME"},
        BadTableCase{"ShiftZeroLength", "shiftrecord.dbf",
                     [](const std::string& p) { truncateTo(p, 0); }, kStartShift, kShiftRead},
        BadTableCase{"ShiftCutInItsDescriptors", "shiftrecord.dbf",
                     [](const std::string& p) { truncateTo(p, 70); }, kShiftsRecorded,
                     kShiftCorrupt},
        BadTableCase{"ShiftRandomBytes",
                     "shiftrecord.dbf",
                     [](const std::string& p) { writeFile(p, randomBytes(2, 5000)); },
                     kEndShift,
                     "",
                     {kShiftCorrupt, kShiftRead}},
        BadTableCase{"ShiftGreedyHeader", "shiftrecord.dbf",
                     [](const std::string& p) { writeFile(p, greedyHeader()); }, kShiftsRecorded,
                     kShiftCorrupt},
        BadTableCase{"ShiftWithoutName", "shiftrecord.dbf",
                     [](const std::string& p) {
                         writeTable(p, without(shiftStructure(), "NAME"), {{"20260315"}});
                     },
                     kStartShift, "Error BASE/1003  Variable does not exist: NAME"},
        BadTableCase{"ShiftHoursAsText", "shiftrecord.dbf",
                     [](const std::string& p) {
                         writeTable(p, retyped(shiftStructure(), "HOURS", FieldType::Character, 5),
                                    {{"Bob", "20260315", "08:00:00", "", "F", ""}});
                     },
                     kEndShift, "Error DBFNTX/1020  Data type error: HOURS"}),
    [](const auto& param) { return std::string(param.param.what); });

// Tables of another shape than the companion command makes: other widths and decimals, more
// fields, another field order. The program works on them: random use ends clean, with the
// counts the boxes account for, read alike by the engine and python3-dbfread.
TEST(OtherShapes, RandomUseWorksOnThem) {
    TempDir dir;
    Plan plan;
    plan.seed = 5150;
    plan.steps = 1500;
    plan.names = {"Ann Archer", "Anne", "Zoë Ångström", "Bob"};
    writeTable(
        "employee.dbf",
        {fieldOf("PAYRATE", FieldType::Numeric, 9, 3), fieldOf("EMAIL", FieldType::Character, 60),
         fieldOf("HIRED", FieldType::Date, 8), fieldOf("NAME", FieldType::Character, 20),
         fieldOf("PHONE2", FieldType::Character, 12), fieldOf("PHONE1", FieldType::Character, 12),
         fieldOf("COUNTRY", FieldType::Character, 3), fieldOf("POSTAL", FieldType::Character, 7),
         fieldOf("PROVINCE", FieldType::Character, 2), fieldOf("CITY", FieldType::Character, 30),
         fieldOf("ADDRESS", FieldType::Character, 50), fieldOf("ACTIVE", FieldType::Logical, 1),
         fieldOf("NOTES", FieldType::Character, 254)},
        {{"   12.500", "", "20250101", "Ann Archer"},
         {"    9.125", "", "", "Anne"},
         {"   31.000", "", "", "Zoë Ångström"},
         {"", "", "", "Bob"}});
    writeTable(
        "shiftrecord.dbf",
        {fieldOf("HOURS", FieldType::Numeric, 7, 3), fieldOf("DONE", FieldType::Logical, 1),
         fieldOf("SITE", FieldType::Character, 10), fieldOf("END", FieldType::Character, 8),
         fieldOf("START", FieldType::Character, 8), fieldOf("NAME", FieldType::Character, 40),
         fieldOf("SHIFTDATE", FieldType::Date, 8)},
        {{"  7.500", "T", "North", "16:30:00", "09:00:00", "Ann Archer", "20260315"},
         {"", "F", "", "", "13:00:00", "Bob", "20260316"}});
    plan.employees = 4;
    plan.shifts = 2;
    plan.timeout = std::chrono::seconds(120);
    const RunResult r = runProgram(plan);
    EXPECT_TRUE(r.endedCleanly()) << r.story();
    EXPECT_EQ(r.fatal, "") << r.story();
    EXPECT_EQ(r.problems, "") << r.story();
    ASSERT_TRUE(r.finished) << r.story();
    expectTableReads("employee.dbf", r.employees);
    expectTableReads("shiftrecord.dbf", r.shifts);
    if (fs::exists("sortedshiftrecord.dbf"))
        expectTableReads("sortedshiftrecord.dbf", recordsBySize("sortedshiftrecord.dbf"));
    std::printf("%d steps, %zu boxes, %lld employees, %lld shifts\n", r.steps, r.boxes.size(),
                static_cast<long long>(r.employees), static_cast<long long>(r.shifts));
}

// ---- A cleared period ------------------------------------------------------------------------

// The sequence in which random use first met an archive copy the engine would not open (its
// name made an alias with "-" in it): clear the period, then open the copy by its own name.
TEST(ClearedPeriod, ArchiveCopyOpensUnderItsOwnName) {
    TempDir dir;
    Plan plan;
    makeStartingTables(plan);
    plan.script = {{Act::Click, "Main", "Button_5", ""},
                   {Act::Click, "workrecscr", "Button_3", ""},
                   {Act::Answer, "", "Yes", ""},
                   {Act::Answer, "", "OK", ""},
                   {Act::Click, "workrecscr", "Button_2", ""}};
    // The clear keeps the shifts still open; the copy holds the closed ones it removed.
    std::int64_t open = 0;
    {
        FixedClock clock{DateTime{2026, 3, 16, 17, 5, 0}};
        ThrowingFailureHandler failures;
        Engine e(clock, failures);
        ASSERT_TRUE(e.open("shiftrecord.dbf"));
        for (e.goTop(); !e.atEnd(); e.skip()) open += !std::get<bool>(e.read("DONE"));
    }
    ASSERT_GT(open, 0);
    ASSERT_LT(open, plan.shifts);
    const RunResult r = runProgram(plan);
    EXPECT_TRUE(r.endedCleanly() && r.finished) << r.story();
    EXPECT_EQ(r.problems, "") << r.story();
    ASSERT_EQ(r.archives.size(), 1u) << r.story();
    EXPECT_EQ(r.archives[0].second, plan.shifts - open);
    expectTableReads(r.archives[0].first, plan.shifts - open);
    expectTableReads("shiftrecord.dbf", open);
}

// ---- Killed at any moment --------------------------------------------------------------------

// The program in random use killed with SIGKILL at a random moment, again and again on the same
// folder: after every kill each table opens in the engine and in python3-dbfread, both reading
// the same records, and the next run carries on with them.
TEST(KilledProgram, TablesOpenAfterAKillAtAnyMoment) {
    TempDir dir;
    Plan plan;
    makeStartingTables(plan);
    std::mt19937 rng(808);
    int killed = 0;
    for (int round = 0; round < 10; ++round) {
        plan.seed = 900 + static_cast<unsigned>(round);
        plan.steps = 100000;  // more than it gets to
        // A kill inside "Remove Employee" can leave the record marked deleted, and the next
        // removal packs it away too: counts are not this run's alone to account for.
        plan.checkCounts = false;
        plan.killAfter =
            std::chrono::milliseconds(std::uniform_int_distribution<int>(120, 700)(rng));
        const RunResult r = runProgram(plan);
        ASSERT_EQ(r.signal, SIGKILL) << r.story();
        killed += r.signal == SIGKILL;
        EXPECT_EQ(r.fatal, "") << r.story();
        EXPECT_EQ(r.problems, "") << r.story();
        expectTableReads("employee.dbf", recordsBySize("employee.dbf"));
        expectTableReads("shiftrecord.dbf", recordsBySize("shiftrecord.dbf"));
        if (fs::exists("audit.dbf")) expectTableReads("audit.dbf", recordsBySize("audit.dbf"));
        if (fs::exists("sortedshiftrecord.dbf") && round % 3 == 2)
            expectTableReads("sortedshiftrecord.dbf", recordsBySize("sortedshiftrecord.dbf"));
        if (::testing::Test::HasFailure()) {
            std::printf("round %d: %s\n", round, r.story(30).c_str());
            break;
        }
    }
    if (fs::is_directory("archive")) {
        for (const auto& entry : fs::directory_iterator("archive")) {
            if (entry.path().extension() == ".dbf")
                expectTableReads(entry.path().string(), recordsBySize(entry.path().string()));
        }
    }
    std::printf("%d kills; %lld employees and %lld shifts left\n", killed,
                static_cast<long long>(recordsBySize("employee.dbf")),
                static_cast<long long>(recordsBySize("shiftrecord.dbf")));
}

// A clear killed once its archive copy was complete, before the shift table changed: the next
// start finishes it and says so in a box before the main window; every shift is then once in
// the table or the copy, and the start after says nothing.
TEST(KilledProgram, ClearCutShortIsFinishedAtTheNextStartAndTheOfficeIsTold) {
    TempDir dir;
    Plan plan;
    makeStartingTables(plan);
    const std::string tableBefore = readFile("shiftrecord.dbf");
    const std::int64_t shiftsBefore = recordsBySize("shiftrecord.dbf");
    const auto copies = [] {
        std::vector<std::string> out;
        if (!fs::is_directory("archive")) return out;
        for (const auto& entry : fs::directory_iterator("archive"))
            if (entry.path().extension() == ".dbf") out.push_back(entry.path().string());
        return out;
    };
    // Killed at each change of the clear in turn until one lands just after the copy is named.
    bool cut = false;
    for (std::int64_t k = 1; k < 100 && !cut; ++k) {
        fs::remove_all("archive");
        fs::remove("audit.dbf");
        writeFile("shiftrecord.dbf", tableBefore);
        const ChildResult child = runInChild([k] {
            FixedClock clock{{2026, 3, 16, 17, 0, 0}};
            ThrowingFailureHandler failures;
            FaultyFileSystem files;
            files.faults().killAtChange = k;
            Engine engine(clock, failures, files);
            DbfStore store(engine);
            const Outcome<PeriodShifts> counts = store.periodShifts();
            if (counts.ok()) static_cast<void>(store.clearPeriod(clock.now(), counts.value(), {}));
        });
        ASSERT_EQ(child.signal, SIGKILL) << "change " << k << ": " << child.describe();
        cut = copies().size() == 1 && readFile("shiftrecord.dbf") == tableBefore;
    }
    ASSERT_TRUE(cut) << "no kill left a complete copy beside the whole table";
    const std::int64_t archived = recordsBySize(copies().at(0));
    ASSERT_GT(archived, 0);

    plan.checkCounts = false;  // the start changes the tables before the first box
    plan.script = {{Act::Answer, "", "OK", "", 0, 0}};
    const RunResult r = runProgram(plan);
    EXPECT_TRUE(r.endedCleanly()) << r.story();
    ASSERT_EQ(r.boxes.size(), 1u) << r.story();
    EXPECT_NE(r.boxes[0].find("The clear was finished now"), std::string::npos) << r.boxes[0];
    EXPECT_EQ(copies().size(), 1u);
    EXPECT_EQ(recordsBySize("shiftrecord.dbf") + archived, shiftsBefore);
    expectTableReads("shiftrecord.dbf", shiftsBefore - archived);

    plan.script = {};
    const RunResult again = runProgram(plan);
    EXPECT_TRUE(again.endedCleanly()) << again.story();
    EXPECT_TRUE(again.boxes.empty()) << again.story();
}

// ---- Two programs in one folder -------------------------------------------------------------

// No window of the first time clock holds a table while it waits for a person (EMPLOYEE and
// SHIFTS RECORDED open): a second one started in the same folder adds an employee, starts and
// ends a shift and writes the payroll list meanwhile, each command taking the tables only while
// it runs.
TEST(TwoPrograms, WindowsWaitingInTheFirstKeepNothingFromTheSecond) {
    TempDir dir;
    Plan first;
    makeStartingTables(first);
    first.tag = "first";
    // Each adds to the tables the other reads: the counts on disk are not one program's doing.
    first.checkCounts = false;
    first.script = {
        {Act::Click, "Main", "Button_3", ""},       // EMPLOYEE
        {Act::Click, "Main", "Button_5", ""},       // SHIFTS RECORDED
        {Act::Click, "personnel", "Button_2", ""},  // Next Record: takes and gives back
        {Act::Touch, "", "", "first-waits"},       {Act::WaitFor, "", "", "second-done"},
    };
    Plan second = first;
    second.tag = "second";
    second.script = {
        {Act::WaitFor, "", "", "first-waits"},
        {Act::Click, "Main", "Button_3", ""},  // EMPLOYEE
        {Act::Type, "personnel", "eName", "Second Hire"},
        {Act::Type, "personnel", "ePayrate", "15"},
        {Act::Click, "personnel", "Button_3", ""},  // Add Person
        {Act::Answer, "", "OK", ""},
        {Act::Click, "Main", "Button_4", ""},  // START SHIFT
        {Act::Type, "startscr", "eName", "Ann Archer"},
        {Act::Click, "startscr", "Button_1", ""},
        {Act::Answer, "", "OK", ""},
        {Act::Click, "Main", "Button_5", ""},
        {Act::Click, "workrecscr", "Button_1", ""},  // Generate Payroll List
        {Act::Answer, "", "No", ""},                 // the list is not opened
        {Act::Click, "workrecscr", "Button_2", ""},
        {Act::Touch, "", "", "second-done"},
    };
    const std::string employeesBefore = recordsPart("employee.dbf");
    const std::vector<RunResult> runs = runPrograms({first, second});
    const RunResult& a = runs[0];
    const RunResult& b = runs[1];
    EXPECT_TRUE(a.endedCleanly() && a.finished) << a.story();
    EXPECT_TRUE(b.endedCleanly() && b.finished) << b.story();
    EXPECT_EQ(a.problems + b.problems, "") << a.story() << b.story();
    EXPECT_FALSE(fs::exists("ErrorLog.Htm"));
    EXPECT_TRUE(a.boxes.empty()) << a.boxes.at(0);
    ASSERT_EQ(b.boxes.size(), 3u) << b.story();
    EXPECT_EQ(b.boxes[0], "[Quillex Time Clock] Employee Added!");
    EXPECT_TRUE(
        b.boxes[1].starts_with("[Quillex Time Clock] Shift Started as Entered!\nAnn Archer, "))
        << b.boxes[1];
    EXPECT_TRUE(b.boxes[2].starts_with("[Quillex Time Clock] Payroll List Generated!!\n"))
        << b.boxes[2];
    EXPECT_EQ(recordsPart("employee.dbf").substr(0, employeesBefore.size()), employeesBefore);
    expectTableReads("employee.dbf", first.employees + 1);
    expectTableReads("shiftrecord.dbf", first.shifts + 1);
}

// Two time clocks used at random side by side in one folder, each taking the tables when the
// other has let them go: neither ever ends in a report, a crash or a hang, each is told when a
// table is in use, and the tables end up read alike by the engine and python3-dbfread.
TEST(TwoPrograms, RandomUseSideBySide) {
    TempDir dir;
    Plan first;
    makeStartingTables(first);
    first.tag = "first";
    first.seed = 4711;
    first.steps = 1200;
    first.checkCounts = false;
    // On demand, other seeds and longer runs: QTC_RANDOM_SEED, QTC_SOAK_STEPS.
    if (const char* seed = std::getenv("QTC_RANDOM_SEED"))
        first.seed = static_cast<unsigned>(std::strtoul(seed, nullptr, 10));
    if (const char* steps = std::getenv("QTC_SOAK_STEPS")) first.steps = std::atoi(steps);
    first.timeout = std::chrono::seconds(60 + first.steps / 20);
    Plan second = first;
    second.tag = "second";
    second.seed = first.seed * 7 + 1;
    std::printf("seeds %u and %u, %d steps each\n", first.seed, second.seed, first.steps);
    const std::vector<RunResult> runs = runPrograms({first, second});
    int inUse = 0;
    for (const RunResult& r : runs) {
        EXPECT_TRUE(r.endedCleanly()) << r.story();
        EXPECT_EQ(r.fatal, "") << r.story();
        EXPECT_EQ(r.problems, "") << r.story();
        EXPECT_TRUE(r.finished) << r.story();
        for (const std::string& box : r.boxes)
            inUse += box.find("in use by another") != std::string::npos;
    }
    EXPECT_FALSE(fs::exists("ErrorLog.Htm")) << readFile("ErrorLog.Htm");
    EXPECT_GT(inUse, 0) << "the two never met over a table";
    expectTableReads("employee.dbf", recordsBySize("employee.dbf"));
    expectTableReads("shiftrecord.dbf", recordsBySize("shiftrecord.dbf"));
    if (fs::exists("sortedshiftrecord.dbf"))
        expectTableReads("sortedshiftrecord.dbf", recordsBySize("sortedshiftrecord.dbf"));
    int copies = 0;
    if (fs::is_directory("archive")) {
        for (const auto& entry : fs::directory_iterator("archive")) {
            if (entry.path().extension() != ".dbf") continue;
            expectTableReads(entry.path().string(), recordsBySize(entry.path().string()));
            ++copies;
        }
    }
    std::printf("%d and %d steps, %d times told a table was in use, %d archive copies\n",
                runs[0].steps, runs[1].steps, inUse, copies);
}

}  // namespace
}  // namespace qtc::test
