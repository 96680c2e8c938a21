// Failure messages, the ErrorLog.Htm writer, and the failure reporter driven in-process with an
// exit function that throws (the fatal path in a real child process is in fatal_path_test).

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/error_log.h"
#include "app/failure_reporter.h"
#include "dbf/engine.h"
#include "store/dbf/standard_tables.h"
#include "support/temp_dir.h"
#include "testing/fake_toolkit.h"
#include "testing/fixed_clock.h"

namespace qtc {
namespace {

using test::readFile;
using test::TempDir;

// The log header exactly as a new ErrorLog.Htm starts.
const std::string kHeader =
    "<HTML><HEAD><TITLE>HMG Errorlog File</TITLE></HEAD>"
    "<style> body{ font-family: sans-serif;background-color: #ffffff;font-size: 75%;color: "
    "#000000;}h1{font-family: sans-serif;font-size: 150%;color: #0000cc;font-weight: "
    "bold;background-color: #f0f0f0;}.updated{font-family: sans-serif;color: #cc0000;font-size: "
    "110%;}.normaltext{font-family: sans-serif;font-size: 100%;color: #000000;font-weight: "
    "normal;text-transform: none;text-decoration: none;}</style>"
    "<BODY>\r\n"
    "<H1 Align=Center>HMG Errorlog File</H1><BR>\r\n"
    "<HR>\r\n";

// Month, day, hour, minute and second are single digits, so the expected logs also prove the
// padding with zeros: 03/05/24 and 07:08:09.
const DateTime kWhen{2024, 3, 5, 7, 8, 9};

// ---------------------------------------------------------------------------------------------
// Message lines

struct MessageCase {
    // Becomes the last part of the test's name, so it must be unique within the suite and hold
    // only letters, digits and underscores.
    const char* label;
    Failure failure;
    const char* line;
};

// Sets the fields one by one, for combinations the failures:: functions above are not used for,
// such as a file name together with an operation. canDefault keeps the value a new Failure has.
Failure raw(Severity severity, const char* subsystem, int subCode, const char* description,
            const char* fileName, const char* operation, int osCode) {
    Failure f;
    f.severity = severity;
    f.subsystem = subsystem;
    f.subCode = subCode;
    f.description = description;
    f.fileName = fileName;
    f.operation = operation;
    f.osCode = osCode;
    return f;
}

class MessageLineTest : public ::testing::TestWithParam<MessageCase> {};

TEST_P(MessageLineTest, ComposesTheLine) {
    EXPECT_EQ(messageLine(GetParam().failure), GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, MessageLineTest,
    ::testing::Values(
        MessageCase{"missing_table", failures::openError("employee.dbf", 2),
                    "Error DBFNTX/1001  Open error: employee.dbf (DOS Error 2)"},
        MessageCase{"path_not_found", failures::openError("nowhere/shiftrecord", 3),
                    "Error DBFNTX/1001  Open error: nowhere/shiftrecord (DOS Error 3)"},
        MessageCase{"create_table", failures::createError("sortedshiftrecord.dbf", 32),
                    "Error DBFNTX/1004  Create error: sortedshiftrecord.dbf (DOS Error 32)"},
        MessageCase{"create_list_file", failures::termCreateError("Payroll_03-05-24.txt", 3),
                    "Error TERM/2014  Create error: Payroll_03-05-24.txt (DOS Error 3)"},
        MessageCase{"read_without_code", failures::readError("shiftrecord.dbf"),
                    "Error DBFNTX/1010  Read error: shiftrecord.dbf"},
        MessageCase{"corruption", failures::corruption("employee.dbf"),
                    "Error DBFNTX/1012  Corruption detected: employee.dbf"},
        MessageCase{"no_work_area", failures::workareaNotInUse("GOTOP"),
                    "Error DBCMD/2001  Workarea not in use: GOTOP"},
        MessageCase{"unknown_alias", failures::aliasDoesNotExist("EMPLOYEE"),
                    "Error BASE/1002  Alias does not exist: EMPLOYEE"},
        MessageCase{"unknown_variable", failures::variableDoesNotExist("NOSUCHVAR"),
                    "Error BASE/1003  Variable does not exist: NOSUCHVAR"},
        MessageCase{"data_type", failures::dataType("PAYRATE"),
                    "Error DBFNTX/1020  Data type error: PAYRATE"},
        MessageCase{"data_width", failures::dataWidth("PAYRATE"),
                    "Error DBFNTX/1021  Data width error: PAYRATE"},
        MessageCase{"alias_in_use", failures::aliasInUse("SHIFTRECORD"),
                    "Error DBCMD/1011  Alias already in use: SHIFTRECORD"},
        MessageCase{"illegal_alias", failures::illegalAlias("1ABC"),
                    "Error DBCMD/1010  Illegal characters in alias: 1ABC"},
        MessageCase{"exclusive", failures::exclusiveRequired(),
                    "Error DBFNTX/1023  Exclusive required"},
        MessageCase{"nothing_known", Failure{},
                    "Error ???"
                    "/???"},
        MessageCase{"warning",
                    raw(Severity::Warning, "BASE", 1003, "Variable does not exist", "", "X", 0),
                    "Warning BASE/1003  Variable does not exist: X"},
        MessageCase{"file_wins_over_operation",
                    raw(Severity::Error, "DBFNTX", 1011, "Write error", "a.dbf", "APPEND", 28),
                    "Error DBFNTX/1011  Write error: a.dbf (DOS Error 28)"},
        MessageCase{"code_without_file",
                    raw(Severity::Error, "DBFNTX", 1011, "Write error", "", "", 28),
                    "Error DBFNTX/1011  Write error (DOS Error 28)"},
        MessageCase{"no_description", raw(Severity::Error, "", 7, "", "x.dbf", "", 0),
                    "Error ???"
                    "/7: x.dbf"}),
    [](const auto& c) { return std::string(c.param.label); });

TEST(PassesOverTest, OnlyARefusedOpenInUseOrWithoutAccessWhileDefaultIsAllowed) {
    EXPECT_TRUE(passesOver(failures::openError("employee.dbf", 32)));
    EXPECT_TRUE(passesOver(failures::openError("employee.dbf", 5)));

    // Differs from the first case only in canDefault, so it proves that the flag alone turns a
    // passed-over failure into a reported one.
    Failure noDefault = failures::openError("employee.dbf", 32);
    noDefault.canDefault = false;
    EXPECT_FALSE(passesOver(noDefault));
    EXPECT_FALSE(passesOver(failures::openError("employee.dbf", 2)));
    EXPECT_FALSE(passesOver(failures::openError("employee.dbf", 13)));
    // Code 32 is passed over for an open but not for a create, so the kind of failure counts as
    // well as the code.
    EXPECT_FALSE(passesOver(failures::createError("sortedshiftrecord.dbf", 32)));
    EXPECT_FALSE(passesOver(failures::termCreateError("Payroll.txt", 32)));
    EXPECT_FALSE(passesOver(failures::dataWidth("PAYRATE")));
}

// ---------------------------------------------------------------------------------------------
// ErrorLog.Htm

TEST(ErrorLogTest, CreatesWithHeaderThenAppendsEntriesOnly) {
    // The log is named without a folder, so the test relies on TempDir to provide a working folder
    // that holds no ErrorLog.Htm yet.
    TempDir dir;
    // Each call line brings its own line end, and the log adds <BR> and another one. That is why
    // <BR> stands at the start of a line of its own in the expected entries.
    const std::vector<std::string> calls = {"Called from PERSONNELDEPT(34)\r\n",
                                            "Called from MAIN(12)\r\n"};
    ErrorLog log;
    ASSERT_TRUE(log.append(ErrorLog::failureEntry(
        kWhen, "Error DBFNTX/1001  Open error: employee.dbf (DOS Error 2)", calls)));
    const std::string first =
        "<p class=\"updated\">Date:03/05/24  Time: 07:08:09<BR>\r\n"
        "Error DBFNTX/1001  Open error: employee.dbf (DOS Error 2)</p><BR>\r\n"
        "Called from PERSONNELDEPT(34)\r\n<BR>\r\n"
        "Called from MAIN(12)\r\n<BR>\r\n"
        "<HR>\r\n";
    EXPECT_EQ(readFile("ErrorLog.Htm"), kHeader + first);

    // The same log object appends again: the header must not be repeated, and the year 2031 is
    // written with two digits, as 31.
    ASSERT_TRUE(log.append(ErrorLog::failureEntry({2031, 12, 31, 23, 59, 58},
                                                  "Error BASE/1002  Alias does not exist: X",
                                                  {"Called from MAIN(0)\r\n"})));
    const std::string second =
        "<p class=\"updated\">Date:12/31/31  Time: 23:59:58<BR>\r\n"
        "Error BASE/1002  Alias does not exist: X</p><BR>\r\n"
        "Called from MAIN(0)\r\n<BR>\r\n"
        "<HR>\r\n";
    EXPECT_EQ(readFile("ErrorLog.Htm"), kHeader + first + second);
}

TEST(ErrorLogTest, AppendsToAFileThatHasItsHeader) {
    TempDir dir;
    // Uses header() rather than kHeader, so this test is about recognising a header the log itself
    // writes; its exact text is checked by the test before.
    test::writeFile("ErrorLog.Htm", ErrorLog::header() + "earlier entry\r\n");
    ASSERT_TRUE(ErrorLog().append("entry\r\n"));
    EXPECT_EQ(readFile("ErrorLog.Htm"), ErrorLog::header() + "earlier entry\r\nentry\r\n");
}

// A first write that failed leaves the file empty or cut inside the header; entries appended
// by an older version may stand without one. The next report starts the file from the header.
TEST(ErrorLogTest, LogWithoutItsWholeHeaderIsWrittenAgainFromTheHeader) {
    const std::string header = ErrorLog::header();
    // Each pair is what the file holds before the append and what must survive behind the new
    // header. An empty file has nothing to keep, the first 40 characters of a header are dropped
    // as a torn start, and an entry that stands without a header is kept.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {header.substr(0, 40), ""},
        {"entry without header\r\n", "entry without header\r\n"},
    };
    for (const auto& [before, kept] : cases) {
        SCOPED_TRACE(before);
        // A new folder for each case, so the log of one case is not the starting point of the
        // next.
        TempDir dir;
        test::writeFile("ErrorLog.Htm", before);
        ASSERT_TRUE(ErrorLog().append("entry\r\n"));
        EXPECT_EQ(readFile("ErrorLog.Htm"), header + kept + "entry\r\n");
        // The file is rewritten without leaving a working file of this name behind.
        EXPECT_FALSE(std::filesystem::exists("ErrorLog.Htm.tmp"));
    }
}

TEST(ErrorLogTest, ToolkitEntryHasNoParagraphMarkupAndTrimsTrailingBlanks) {
    // The message ends in three blanks, which must be gone before its <BR>. Unlike failureEntry,
    // this form has no <p> around the date and message, and it gives the toolkit's version a line
    // of its own after "Error: ".
    const std::string entry =
        ErrorLog::toolkitEntry(kWhen, "HMG 3.3.0 Stable (32 bits)",
                               "Window: personnel already defined. Program Terminated   ",
                               {"Called from PERSONNELDEPT(40)\r\n", "Called from MAIN(12)\r\n"});
    EXPECT_EQ(entry,
              "Date:03/05/24  Time: 07:08:09<BR>\r\n"
              "Error: HMG 3.3.0 Stable (32 bits)<BR>\r\n"
              "Window: personnel already defined. Program Terminated<BR>\r\n"
              "Called from PERSONNELDEPT(40)\r\n<BR>\r\n"
              "Called from MAIN(12)\r\n<BR>\r\n"
              "<HR>\r\n");
}

TEST(ErrorLogTest, TextLineRemovesOnlyTrailingBlanks) {
    EXPECT_EQ(ErrorLog::textLine("a  b   "), "a  b<BR>\r\n");
    EXPECT_EQ(ErrorLog::textLine("    "), "<BR>\r\n");
    EXPECT_EQ(ErrorLog::textLine(""), "<BR>\r\n");
    EXPECT_EQ(ErrorLog::textLine("  lead"), "  lead<BR>\r\n");
    // Only blanks are trimmed: a line end at the end of the text stays, and the <BR> follows on
    // the next line.
    EXPECT_EQ(ErrorLog::textLine("x\r\n"), "x\r\n<BR>\r\n");
}

TEST(ErrorLogTest, FailsQuietlyWhenTheFileCannotBeOpened) {
    TempDir dir;
    // A folder with the log's name makes opening it for writing fail whatever rights the user has,
    // so the test also holds when run as root. The second log fails for another reason, a parent
    // folder that does not exist.
    std::filesystem::create_directory("ErrorLog.Htm");
    EXPECT_FALSE(ErrorLog().append("entry\r\n"));
    EXPECT_FALSE(ErrorLog("no/such/folder/ErrorLog.Htm").append("entry\r\n"));
    EXPECT_TRUE(std::filesystem::is_directory("ErrorLog.Htm"));
}

// ---------------------------------------------------------------------------------------------
// The reporter in-process

struct ProcessEnded {};

// The parts main() wires together, with an exit function that throws and counts.
struct Reporting {
    // The clock and the routine stack are declared before the reporter because it is built from
    // them: members are made in this order and destroyed in reverse, so both outlive it.
    FixedClock clock{kWhen};
    RoutineStack routines;
    int exits = 0;
    // The function throws because a fatal report must not come back to its caller; the exception
    // takes the place of the process ending, and the test goes on after it. The lambda holds this,
    // so a Reporting must stay where it was made and not be copied or moved.
    FailureReporter reporter{routines, clock, [this] {
                                 ++exits;
                                 throw ProcessEnded{};
                             }};
    test::FakeToolkit ui;

    Reporting() {
        // The two are wired both ways: the reporter shows its boxes through the toolkit, and the
        // toolkit hands its own failures, such as a window defined twice, to the reporter.
        reporter.setToolkit(&ui);
        ui.setFailureHandler(&reporter);
    }
};

TEST(FailureReporterTest, PassesOverARefusedOpenWithoutAnyTrace) {
    TempDir dir;
    Reporting r;
    RoutineGuard main(r.routines, "MAIN", 12);
    // Code 32 and then code 5, the two refused opens that are passed over. raise() simply returns
    // here, so the caller must be ready to go on without the table.
    r.reporter.raise(failures::openError("employee.dbf", 32));
    r.reporter.raise(failures::openError("employee.dbf", 5));
    EXPECT_EQ(r.exits, 0);
    EXPECT_TRUE(r.ui.boxes.empty());
    EXPECT_FALSE(std::filesystem::exists("ErrorLog.Htm"));
}

// What the storage layer carried on without is a warning box, once per topic per run; nothing
// is logged and the program goes on.
TEST(FailureReporterTest, WarningToldOnceIsAWarningBoxOncePerTopic) {
    TempDir dir;
    Reporting r;
    r.reporter.tellOnce("audit trail", "Changes are not being recorded.");
    // The topic is the key, not the text: this call has other words but the same topic and is
    // dropped, so three calls give two boxes.
    r.reporter.tellOnce("audit trail", "Changes are not being recorded, again.");
    r.reporter.tellOnce("rights employee.dbf", "employee.dbf lost its owner.");
    EXPECT_EQ(r.exits, 0);
    ASSERT_EQ(r.ui.boxes.size(), 2u);
    EXPECT_EQ(r.ui.boxes[0].kind, test::ShownBox::Warning);
    EXPECT_EQ(r.ui.boxes[0].text, "Changes are not being recorded.");
    EXPECT_EQ(r.ui.boxes[1].text, "employee.dbf lost its owner.");
    EXPECT_FALSE(std::filesystem::exists("ErrorLog.Htm"));
}

TEST(FailureReporterTest, FatalFailureLogsShowsTheBoxAndEndsTheProcess) {
    TempDir dir;
    Reporting r;
    RoutineGuard main(r.routines, "MAIN", 12);
    {
        // The inner guard puts a second routine on the stack, so the report shows the order of the
        // call lines: the innermost routine first, MAIN last.
        RoutineGuard command(r.routines, "PERSONNELDEPT", 34);
        EXPECT_THROW(r.reporter.raise(failures::openError("employee.dbf", 2)), ProcessEnded);
    }
    EXPECT_EQ(r.exits, 1);
    ASSERT_EQ(r.ui.boxes.size(), 1u);
    EXPECT_EQ(r.ui.boxes[0].kind, test::ShownBox::Error);
    EXPECT_EQ(r.ui.boxes[0].title, "Program Error");
    // The box and the log carry the same message and call lines. The box has them as plain text
    // with an empty line between, and the log adds the date, the time and the markup.
    EXPECT_EQ(r.ui.boxes[0].text,
              "Error DBFNTX/1001  Open error: employee.dbf (DOS Error 2)\r\n\r\n"
              "Called from PERSONNELDEPT(34)\r\n"
              "Called from MAIN(12)\r\n");
    EXPECT_EQ(readFile("ErrorLog.Htm"),
              kHeader +
                  "<p class=\"updated\">Date:03/05/24  Time: 07:08:09<BR>\r\n"
                  "Error DBFNTX/1001  Open error: employee.dbf (DOS Error 2)</p><BR>\r\n"
                  "Called from PERSONNELDEPT(34)\r\n<BR>\r\n"
                  "Called from MAIN(12)\r\n<BR>\r\n"
                  "<HR>\r\n");
}

TEST(FailureReporterTest, ToolkitFailureTakesTheToolkitVariant) {
    TempDir dir;
    Reporting r;
    RoutineGuard main(r.routines, "MAIN", 12);
    RoutineGuard command(r.routines, "PERSONNELDEPT", 40);
    ui::WindowDefinition personnel;
    personnel.name = "personnel";
    r.ui.defineWindow(personnel);
    // Only the case of the name changes, so the second definition must be refused. The message
    // gives the name as the second definition spelled it.
    personnel.name = "PERSONNEL";  // names compare without regard to case
    EXPECT_THROW(r.ui.defineWindow(personnel), ProcessEnded);

    EXPECT_EQ(r.exits, 1);
    ASSERT_EQ(r.ui.boxes.size(), 1u);
    EXPECT_EQ(r.ui.boxes[0].title, "Program Error");
    EXPECT_EQ(r.ui.boxes[0].text,
              "HMG 3.3.0 Stable (32 bits)\r\n"
              "Window: PERSONNEL already defined. Program Terminated\r\n\r\n"
              "Called from PERSONNELDEPT(40)\r\n"
              "Called from MAIN(12)\r\n");
    EXPECT_EQ(readFile("ErrorLog.Htm"),
              kHeader +
                  "Date:03/05/24  Time: 07:08:09<BR>\r\n"
                  "Error: HMG 3.3.0 Stable (32 bits)<BR>\r\n"
                  "Window: PERSONNEL already defined. Program Terminated<BR>\r\n"
                  "Called from PERSONNELDEPT(40)\r\n<BR>\r\n"
                  "Called from MAIN(12)\r\n<BR>\r\n"
                  "<HR>\r\n");
}

// A toolkit whose error box meets failures of its own, as a repaint during the box might.
class TroubledToolkit : public test::FakeToolkit {
  public:
    // Runs inside showError after the box was recorded, so the box is counted even when the hook
    // throws. While it is empty the toolkit acts like its base.
    std::function<void()> duringBox;
    void showError(const std::string& text, const std::string& title) override {
        FakeToolkit::showError(text, title);
        if (duringBox) duringBox();
    }
};

TEST(FailureReporterTest, FailureDuringTheBoxDoesNotStartASecondReport) {
    TempDir dir;
    Reporting r;
    TroubledToolkit troubled;
    r.reporter.setToolkit(&troubled);
    // Counts how often the raise() inside the box came back. It must reach 1: a failure met while
    // a report is under way returns to its caller instead of calling the exit function, and the
    // outer report then ends the process.
    int returned = 0;
    troubled.duringBox = [&] {
        r.reporter.raise(failures::workareaNotInUse("GOTOP"));
        ++returned;
    };
    RoutineGuard main(r.routines, "MAIN", 1);
    EXPECT_THROW(r.reporter.raise(failures::dataType("HOURS")), ProcessEnded);
    EXPECT_EQ(returned, 1);
    EXPECT_EQ(r.exits, 1);
    EXPECT_EQ(troubled.boxes.size(), 1u);
    const std::string log = readFile("ErrorLog.Htm");
    // Only the first failure is on record; the one raised during the box leaves no entry.
    EXPECT_NE(log.find("Data type error: HOURS"), std::string::npos);
    EXPECT_EQ(log.find("Workarea not in use"), std::string::npos);

    // The reporter is usable again after a test's exit function threw.
    EXPECT_THROW(r.reporter.raise(failures::dataType("DONE")), ProcessEnded);
    // One more exit and one more box than before, although the hook raised its inner failure
    // during this box too.
    EXPECT_EQ(r.exits, 2);
    EXPECT_EQ(troubled.boxes.size(), 2u);
}

TEST(FailureReporterTest, ToolkitFailureDuringTheBoxEndsTheProcessOnce) {
    TempDir dir;
    Reporting r;
    TroubledToolkit troubled;
    r.reporter.setToolkit(&troubled);
    // Here the failure inside the box comes from the toolkit side, through raiseToolkit instead of
    // raise. The exit function must still be called just once, with no second box.
    troubled.duringBox = [&] { r.reporter.raiseToolkit("Window: x is not defined."); };
    EXPECT_THROW(r.reporter.raise(failures::dataType("HOURS")), ProcessEnded);
    EXPECT_EQ(r.exits, 1);
    EXPECT_EQ(troubled.boxes.size(), 1u);
}

TEST(FailureReporterTest, ReportsWithoutToolkitOrEngine) {
    TempDir dir;
    // Built by hand instead of with Reporting, which would connect a toolkit. With neither
    // setToolkit nor setEngine called, the report must still write its log entry and reach the
    // exit function.
    FixedClock clock{kWhen};
    RoutineStack routines;
    int exits = 0;
    FailureReporter reporter(routines, clock, [&] {
        ++exits;
        throw ProcessEnded{};
    });
    EXPECT_THROW(reporter.raise(failures::exclusiveRequired()), ProcessEnded);
    EXPECT_EQ(exits, 1);
    // No routine is active: the entry has no call lines.
    EXPECT_EQ(readFile("ErrorLog.Htm"),
              kHeader +
                  "<p class=\"updated\">Date:03/05/24  Time: 07:08:09<BR>\r\n"
                  "Error DBFNTX/1023  Exclusive required</p><BR>\r\n"
                  "<HR>\r\n");
}

// ---------------------------------------------------------------------------------------------
// The reporter with the real engine

// Real files, with writes that fail once armed (a full disk).
class DiskThatFills : public FileSystem {
  public:
    // Files already open see a change of this flag at once, because each holds a reference to it.
    // A test can therefore open its tables normally and fill the disk afterwards.
    bool full = false;

    Result<std::unique_ptr<File>> open(const std::string& path, OpenMode mode) override {
        auto file = realFileSystem().open(path, mode);
        if (!file.ok()) return file;
        // Passes the flag itself, not its present value, on to the file. An open that fails is
        // returned as it is, without a wrapper.
        return {std::make_unique<Filling>(std::move(file.value), full), {}};
    }

  private:
    class Filling : public File {
      public:
        Filling(std::unique_ptr<File> inner, const bool& full)
            : inner_(std::move(inner)), full_(full) {}
        IoResult readAt(std::uint64_t offset, void* buf, std::size_t n, std::size_t* got) override {
            return inner_->readAt(offset, buf, n, got);
        }
        IoResult writeAt(std::uint64_t offset, const void* buf, std::size_t n) override {
            // A full disk refuses the whole write, with no part of it stored, unlike the byte
            // budget of FaultyFileSystem. Truncation and sync fail in the same way, while reading
            // and asking for the size go on working.
            return full_ ? kFull : inner_->writeAt(offset, buf, n);
        }
        IoResult truncate(std::uint64_t size) override {
            return full_ ? kFull : inner_->truncate(size);
        }
        IoResult size(std::uint64_t* out) override { return inner_->size(out); }
        IoResult sync() override { return full_ ? kFull : inner_->sync(); }

        static constexpr IoResult kFull = IoResult::fromErrno(ENOSPC);

      private:
        std::unique_ptr<File> inner_;
        // Refers to the flag inside DiskThatFills, so the disk must outlive every file opened
        // through it.
        const bool& full_;
    };
};

TEST(FailureReporterTest, WriteFailureWhileClosingTablesIsLoggedAndTheReportGoesOn) {
    TempDir dir;
    Reporting r;
    // Declared before the engine, so the engine is destroyed first, while the disk and the flag
    // its files refer to still exist.
    DiskThatFills disk;
    Engine engine(r.clock, r.reporter, disk);
    r.reporter.setEngine(&engine);
    // The tables are made without going through the disk object, and before it is full, so only
    // the engine's own writes can fail.
    ASSERT_TRUE(createTableFile("employee.dbf", employeeStructure(), r.clock).ok());
    ASSERT_TRUE(createTableFile("shiftrecord.dbf", shiftStructure(), r.clock).ok());
    RoutineGuard main(r.routines, "MAIN", 12);

    // Two tables in two work areas: the failed write of one must not keep the other from being
    // closed.
    engine.select(2);
    ASSERT_TRUE(engine.open("shiftrecord.dbf"));
    engine.select(1);
    ASSERT_TRUE(engine.open("employee.dbf"));
    engine.appendBlank();
    engine.write("NAME", Value{std::string("Ann")});
    disk.full = true;  // the new record is still in the buffer, to be written at the close

    // Text in PAYRATE is a data type error, which starts the fatal report. The report closes the
    // engine's tables, the close tries to write the buffered record of Ann, and the full disk
    // refuses it. This second failure arises inside the first report, so it may neither show a box
    // nor call the exit function again.
    EXPECT_THROW(engine.write("PAYRATE", Value{std::string("ten")}), ProcessEnded);
    EXPECT_EQ(r.exits, 1);
    ASSERT_EQ(r.ui.boxes.size(), 1u);
    // rfind with position 0 can match only at the start of the text, so a result of 0 means the
    // box begins with this line; the call lines after it are left unchecked.
    EXPECT_EQ(r.ui.boxes[0].text.rfind("Error DBFNTX/1020  Data type error: PAYRATE\r\n\r\n", 0),
              0u)
        << r.ui.boxes[0].text;
    // Every table was closed in spite of the failed write, and the failed write is on record.
    EXPECT_FALSE(engine.inUse(1));
    EXPECT_FALSE(engine.inUse(2));
    const std::string log = readFile("ErrorLog.Htm");
    EXPECT_NE(log.find("Data type error: PAYRATE</p>"), std::string::npos) << log;
    EXPECT_NE(log.find("Write error: employee.dbf"), std::string::npos) << log;
    // The failure that started the report is logged before the tables are closed, so its entry
    // comes first. The checks above make sure both texts were found; without them a missing write
    // error would satisfy this comparison too, since npos is the largest value.
    EXPECT_LT(log.find("Data type error"), log.find("Write error"));
}

TEST(FailureReporterTest, OpenOfATableAnotherWorkAreaHoldsIsRefusedQuietly) {
    TempDir dir;
    Reporting r;
    // No file system is given, so the engine works with its default one. The refusal below comes
    // from the table being open already, not from a fault set by the test.
    Engine engine(r.clock, r.reporter);
    r.reporter.setEngine(&engine);
    ASSERT_TRUE(createTableFile("shiftrecord.dbf", shiftStructure(), r.clock).ok());

    engine.select(2);
    ASSERT_TRUE(engine.open("shiftrecord.dbf"));
    engine.select(1);
    // Area 2 holds the table, so this open fails in a way the reporter passes over: raise()
    // returns and open() answers false, which is all the caller gets to know.
    EXPECT_FALSE(engine.open("shiftrecord.dbf"));
    EXPECT_FALSE(engine.inUse(1));
    // The holder is untouched by the refused open and keeps its alias, the file's name in upper
    // case without the extension.
    EXPECT_EQ(engine.aliasOf(2), "SHIFTRECORD");
    EXPECT_EQ(r.exits, 0);
    EXPECT_TRUE(r.ui.boxes.empty());
    EXPECT_FALSE(std::filesystem::exists("ErrorLog.Htm"));
}

}  // namespace
}  // namespace qtc
