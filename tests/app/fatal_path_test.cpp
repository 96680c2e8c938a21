// The fatal path for real: each case runs the program's parts in a child process (real engine,
// real files, the reporter's real exit) and the parent checks the exit code and what is left
// on disk. Boxes are recorded to files by the child, since its memory dies with it.

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <regex>

#include "app/failure_reporter.h"
#include "app/time_clock.h"
#include "dbf/engine.h"
#include "store/dbf/standard_tables.h"
#include "support/child_process.h"
#include "support/qt_test_helpers.h"
#include "support/temp_dir.h"
#include "testing/fake_toolkit.h"
#include "testing/fixed_clock.h"
#include "ui/qt/qt_toolkit.h"

namespace qtc {
namespace {

using test::ChildResult;
using test::readFile;
using test::runInChild;
using test::TempDir;
using test::writeFile;

// Forks a child for each case, drives an Engine and a FailureReporter into a failure there, and
// judges the outcome from the exit code and the files left behind. ChildProgram joins the parts, a
// RoutineGuard names each routine the report lists, and the failing call leads through the
// reporter to the log, the box and the exit. The box reaches the parent through recordBox and
// readBox. The log and the table go by relative names, which parent and child resolve alike
// because a child inherits the working directory. The toolkit therefore has to be set before the
// failing call.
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

// The innermost routine comes first, so PERSONNELDEPT stands above MAIN although chooseEmployee
// enters MAIN first; 34 and 12 are the numbers its guards pass. Lines end in CR LF here, so a
// comparison with a real Qt box has to go through asShown.
const std::string kMissingEmployeeBox =
    "Error DBFNTX/1001  Open error: employee.dbf (DOS Error 2)\r\n\r\n"
    "Called from PERSONNELDEPT(34)\r\n"
    "Called from MAIN(12)\r\n";

// Takes the date and time already formatted, so the reporter's own formatting is put to the test:
// 2024, 3, 5 has to come out as "03/05/24". Unlike the box, the entry has no blank line before the
// calls, and a <BR> follows the line end of each call.
std::string missingEmployeeEntry(const std::string& date, const std::string& time) {
    return "<p class=\"updated\">Date:" + date + "  Time: " + time +
           "<BR>\r\n"
           "Error DBFNTX/1001  Open error: employee.dbf (DOS Error 2)</p><BR>\r\n"
           "Called from PERSONNELDEPT(34)\r\n<BR>\r\n"
           "Called from MAIN(12)\r\n<BR>\r\n"
           "<HR>\r\n";
}

// The parts main() wires together, in the child. The exit function defaults to the
// reporter's own.
struct ChildProgram {
    // Engine and reporter need each other: the engine takes the reporter by reference when built,
    // and the reporter learns of the engine afterwards by pointer. An empty exitProcess leaves the
    // choice of exit to the reporter.
    explicit ChildProgram(DateTime when, std::function<void()> exitProcess = nullptr)
        : clock(when), reporter(routines, clock, std::move(exitProcess)), engine(clock, reporter) {
        reporter.setEngine(&engine);
    }
    // Members are built in the order declared, whatever the initializer list says. The reporter
    // takes clock and routines, and the engine takes clock and reporter, so each has to stay below
    // what it refers to.
    FixedClock clock;
    RoutineStack routines;
    FailureReporter reporter;
    Engine engine;
};

// What the EMPLOYEE command does first: open its table from within openPersonnelWindow.
void chooseEmployee(ChildProgram& p) {
    // The guards must still be alive when open fails, since the report lists the routines entered
    // at that moment. Called without their names they would end at once and the call lines would
    // be missing.
    RoutineGuard main(p.routines, "MAIN", 12);
    RoutineGuard command(p.routines, "PERSONNELDEPT", 34);
    p.engine.select(1);
    p.engine.open("employee.dbf");
}

// A box as the child saw it: title on the first line, the text after it.
struct RecordedBox {
    // Tells a box that was never shown from one with an empty title or text, which the two strings
    // alone could not.
    bool shown = false;
    std::string title;
    std::string text;
};

// The first newline is the separator, so a title must not contain one; the text may hold as many
// as it likes.
void recordBox(const std::string& path, const std::string& title, const std::string& text) {
    writeFile(path, title + "\n" + text);
}

// A missing file is a valid answer and not an error: the box comes back with shown false and both
// strings empty.
RecordedBox readBox(const std::string& path) {
    RecordedBox box;
    if (!std::filesystem::exists(path)) return box;
    const std::string all = readFile(path);
    const auto newline = all.find('\n');
    box.shown = true;
    box.title = all.substr(0, newline);
    // Without the test for npos, adding 1 would wrap round to 0 and the title would be returned as
    // the text too.
    box.text = newline == std::string::npos ? "" : all.substr(newline + 1);
    return box;
}

// The test double, with its error box written to a file before it "returns on OK".
class RecordingToolkit : public test::FakeToolkit {
  public:
    explicit RecordingToolkit(std::string boxPath) : boxPath_(std::move(boxPath)) {}
    // Runs while the reporter is still waiting inside showError, which lets a test look at the
    // disk at the moment the box is up. It may stay empty.
    std::function<void()> beforeOk;
    // Keeps the double's own record, which a child can check through ui.boxes, and writes the file
    // before returning, because the process may end soon after this call.
    void showError(const std::string& text, const std::string& title) override {
        FakeToolkit::showError(text, title);
        // The order of title and text is turned round here: showError receives the text first,
        // recordBox the title.
        recordBox(boxPath_, title, text);
        // Calling an empty std::function throws std::bad_function_call, hence the check.
        if (beforeOk) beforeOk();
    }

  private:
    std::string boxPath_;
};

// Runs a Qt child: a QApplication on offscreen Qt and a closer that records each message box
// to `boxPath` and presses OK.
void withQt(const std::string& boxPath, const std::function<void(ui::QtToolkit&)>& body) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Qt picks its platform when the application object is created, so the variable has to be set
    // before this call. The 0 given to setenv keeps a value already present in the environment.
    test::ensureApp();
    ui::QtToolkit qt;
    // Has to exist before body runs, because a modal box holds up the code that opened it until
    // someone presses OK.
    test::ModalCloser closer;
    closer.onBox([boxPath](QMessageBox* box) {
        // The look of the box goes to a file of its own, so that the box file keeps its plain form
        // of title and text. Each part after the first brings its own leading space, giving for
        // example "critical ok-only app-modal".
        std::string traits;
        traits += box->icon() == QMessageBox::Critical ? "critical" : "other-icon";
        traits += box->standardButtons() == QMessageBox::Ok ? " ok-only" : " other-buttons";
        traits += box->windowModality() == Qt::ApplicationModal ? " app-modal" : " other-modality";
        writeFile(boxPath + ".traits", traits);
        recordBox(boxPath, box->windowTitle().toStdString(), box->text().toStdString());
    });
    body(qt);
}

// The text a Qt box shows for a text the reporter passed: each CR LF is one line break.
std::string asShown(std::string text) {
    // Only the CR is erased, so the position then points at the LF and the search goes on from
    // there. "a\r\n\r\nb" becomes "a\n\r\nb" and then "a\n\nb". A CR without an LF after it stays.
    for (auto at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at))
        text.erase(at, 1);
    return text;
}

// On-disk numbers of a dBase III header.
struct DbfLayout {
    std::uint32_t records = 0;
    std::uint16_t headerLength = 0;
    std::uint16_t recordLength = 0;
};

// Input shorter than the 32 bytes of the fixed header part gives all zeros instead of a read past
// the end; the caller's check on the record count then fails.
DbfLayout layoutOf(const std::string& bytes) {
    DbfLayout l;
    if (bytes.size() < 32) return l;
    // Going through unsigned char keeps bytes from 0x80 up positive; a signed char would spread
    // its sign into the higher bits. The 32-bit unsigned result also gives the shift by 24 room
    // for the top byte.
    const auto byte = [&](int i) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i]));
    };
    // dBase stores its numbers with the lowest byte first. Header length bytes A1 01, for
    // instance, would read as 161 + 1 * 256 = 417.
    l.records = byte(4) | byte(5) << 8 | byte(6) << 16 | byte(7) << 24;
    l.headerLength = static_cast<std::uint16_t>(byte(8) | byte(9) << 8);
    l.recordLength = static_cast<std::uint16_t>(byte(10) | byte(11) << 8);
    return l;
}

// ---------------------------------------------------------------------------------------------

TEST(FatalPathTest, MissingEmployeeTableLogsShowsTheBoxAndExitsWithZero) {
    TempDir dir;
    const std::string boxPath = dir.file("box.txt");
    const ChildResult child = runInChild([&] {
        ChildProgram p({2024, 3, 5, 7, 8, 9});  // the reporter's own exit
        RecordingToolkit ui(boxPath);
        p.reporter.setToolkit(&ui);
        chooseEmployee(p);
    });
    // A child that was killed or did not finish has no meaningful exit code, so the test stops
    // here and prints what happened.
    ASSERT_TRUE(child.exited) << child.describe();
    EXPECT_EQ(child.exitCode, 0) << child.describe();
    const RecordedBox box = readBox(boxPath);
    ASSERT_TRUE(box.shown);
    EXPECT_EQ(box.title, "Program Error");
    EXPECT_EQ(box.text, kMissingEmployeeBox);
    // The whole file is compared, so a second header, a second entry or a stray byte fails the
    // test as well.
    EXPECT_EQ(readFile("ErrorLog.Htm"), kHeader + missingEmployeeEntry("03/05/24", "07:08:09"));
    EXPECT_FALSE(std::filesystem::exists("employee.dbf"));  // a failed open creates nothing
}

TEST(FatalPathTest, MissingEmployeeTableOnTheRealToolkit) {
    TempDir dir;
    const std::string boxPath = dir.file("box.txt");
    const ChildResult child = runInChild([&] {
        withQt(boxPath, [](ui::QtToolkit& qt) {
            // _exit ends the child at once, without running exit handlers or destructors, while
            // the Qt objects are still in use further up the stack.
            ChildProgram p({2024, 3, 5, 7, 8, 9}, [] { ::_exit(0); });
            p.reporter.setToolkit(&qt);
            // The link runs both ways: the reporter shows its box through the toolkit, and the
            // toolkit hands its own failures to the reporter.
            qt.setFailureHandler(&p.reporter);
            chooseEmployee(p);
        });
    });
    ASSERT_TRUE(child.exited) << child.describe();
    EXPECT_EQ(child.exitCode, 0) << child.describe();
    const RecordedBox box = readBox(boxPath);
    ASSERT_TRUE(box.shown) << child.describe();
    EXPECT_EQ(box.title, "Program Error");
    EXPECT_EQ(box.text, asShown(kMissingEmployeeBox));
    EXPECT_EQ(readFile(boxPath + ".traits"), "critical ok-only app-modal");
    EXPECT_EQ(readFile("ErrorLog.Htm"), kHeader + missingEmployeeEntry("03/05/24", "07:08:09"));
}

TEST(FatalPathTest, TwoFatalRunsLeaveTwoEntriesUnderOneHeader) {
    TempDir dir;
    const std::string boxPath = dir.file("box.txt");
    // The children run one after the other in the same folder, so the second finds the log the
    // first has left. Its time, 17:00:01, also shows that single digits are padded with a zero.
    for (const DateTime& when : {DateTime{2024, 3, 5, 7, 8, 9}, DateTime{2024, 3, 6, 17, 0, 1}}) {
        const ChildResult child = runInChild([&] {
            ChildProgram p(when);
            RecordingToolkit ui(boxPath);
            p.reporter.setToolkit(&ui);
            chooseEmployee(p);
        });
        ASSERT_TRUE(child.exited && child.exitCode == 0) << child.describe();
    }
    // Entries stand oldest first, and the second run adds neither a new header nor changes the
    // first entry.
    EXPECT_EQ(readFile("ErrorLog.Htm"), kHeader + missingEmployeeEntry("03/05/24", "07:08:09") +
                                            missingEmployeeEntry("03/06/24", "17:00:01"));
}

TEST(FatalPathTest, TableHeldByAnotherProcessIsRefusedWithoutBoxOrLog) {
    TempDir dir;
    FixedClock clock;
    ASSERT_TRUE(createTableFile("employee.dbf", employeeStructure(), clock).ok());
    const std::string before = readFile("employee.dbf");
    // This process holds the table the way the program does: an exclusive lock on the file.
    const int held = ::open("employee.dbf", O_RDWR);
    ASSERT_GE(held, 0);
    // The lock belongs to this opening of the file. The child inherits the descriptor, but the
    // engine opens the file anew and so meets the lock as a stranger would. LOCK_NB makes a lock
    // that cannot be had fail at once instead of hanging the test.
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

    const std::string boxPath = dir.file("box.txt");
    const ChildResult child = runInChild([&] {
        ChildProgram p({2024, 3, 5, 7, 8, 9});
        RecordingToolkit ui(boxPath);
        p.reporter.setToolkit(&ui);
        RoutineGuard main(p.routines, "MAIN", 12);
        p.engine.select(1);
        const bool opened = p.engine.open("employee.dbf");
        // The open returned false and left the area empty: the body returns normally.
        if (opened || p.engine.inUse(1) || !ui.boxes.empty()) ::_exit(1);
    });
    ::close(held);
    ASSERT_TRUE(child.exited) << child.describe();
    // This code says the body ran to its end. Had the refusal taken the fatal path, the reporter
    // would have ended the child with 0, as in the other cases.
    EXPECT_EQ(child.exitCode, test::kChildReturned) << child.describe();
    EXPECT_FALSE(readBox(boxPath).shown);
    EXPECT_FALSE(std::filesystem::exists("ErrorLog.Htm"));
    // The refused open must not touch the file, not even the header.
    EXPECT_EQ(readFile("employee.dbf"), before);
}

TEST(FatalPathTest, TooWidePayrateIsOnDiskAsAsterisksBeforeTheBoxShows) {
    TempDir dir;
    FixedClock setup;
    ASSERT_TRUE(createTableFile("employee.dbf", employeeStructure(), setup).ok());
    const std::string boxPath = dir.file("box.txt");
    // Holds a copy of the table taken while the box is up, to be compared with the file as it is
    // after the exit.
    const std::string atBoxPath = dir.file("employee-at-box.dbf");

    const ChildResult child = runInChild([&] {
        ChildProgram p({2024, 3, 5, 7, 8, 9});
        RecordingToolkit ui(boxPath);
        // Reads the table through the file system and not through the engine, so data still
        // waiting in the engine's memory would be missing from the copy. The lock does not hinder
        // this, since flock is advisory.
        ui.beforeOk = [&] { writeFile(atBoxPath, readFile("employee.dbf")); };
        p.reporter.setToolkit(&ui);
        RoutineGuard main(p.routines, "MAIN", 12);
        RoutineGuard add(p.routines, "ADDPERSON", 77);
        p.engine.select(1);
        // Leaves with 1, because the 0 expected below must come from the width error and not from
        // a table that failed to open.
        if (!p.engine.open("employee.dbf")) ::_exit(1);
        p.engine.appendBlank();
        p.engine.write("NAME", Value{std::string("Ann Smith")});
        // 123456.78 takes nine characters and the field has seven, where 9999.99 is the largest
        // value with two decimals that fits. This write does not return: the child ends inside it
        // with 0.
        p.engine.write("PAYRATE", Value{Decimal(12345678, 2)});  // 123456.78 in N7.2
    });
    ASSERT_TRUE(child.exited) << child.describe();
    EXPECT_EQ(child.exitCode, 0) << child.describe();

    const RecordedBox box = readBox(boxPath);
    EXPECT_EQ(box.text,
              "Error DBFNTX/1021  Data width error: PAYRATE\r\n\r\n"
              "Called from ADDPERSON(77)\r\n"
              "Called from MAIN(12)\r\n");
    EXPECT_NE(readFile("ErrorLog.Htm").find("Error DBFNTX/1021  Data width error: PAYRATE</p>"),
              std::string::npos);

    // The record was on disk, header included, when the box was shown; nothing changed after.
    const std::string atBox = readFile(atBoxPath);
    EXPECT_EQ(atBox, readFile("employee.dbf"));
    // A count of 1 proves that the header was brought up to date too, and not only the record's
    // bytes.
    const DbfLayout layout = layoutOf(atBox);
    ASSERT_EQ(layout.records, 1u);
    // Makes sure the record is complete before substr cuts it out; a shorter file would yield a
    // shortened record and misleading failures below.
    ASSERT_GE(atBox.size(), std::size_t{layout.headerLength} + layout.recordLength);
    // The first record starts right after the header, so no multiple of the record length has to
    // be added.
    const std::string record = atBox.substr(layout.headerLength, layout.recordLength);
    const FieldDesc* payrate = nullptr;
    const auto fields = employeeStructure();
    // Byte 0 of a dBase record is the deletion mark, so fields start at 1. Each field passed over
    // adds its width: after fields of 30 and 10 the next would start at 1 + 30 + 10 = 41.
    int offset = 1;
    for (const auto& f : fields) {
        if (f.name == "PAYRATE") {
            payrate = &f;
            break;
        }
        offset += f.width;
    }
    ASSERT_NE(payrate, nullptr);
    // The leading blank is the mark of a record that is not deleted, and the nine letters after it
    // show that NAME is the first field.
    EXPECT_EQ(record.substr(0, 1 + 9), " Ann Smith");
    EXPECT_EQ(record.substr(static_cast<std::size_t>(offset), 7), "*******");
}

TEST(FatalPathTest, LogThatCannotBeOpenedStillShowsTheBoxAndExitsWithZero) {
    TempDir dir;
    // A folder in the log's place stops the open even for root, for whom permissions do not.
    std::filesystem::create_directory("ErrorLog.Htm");
    const std::string boxPath = dir.file("box.txt");
    const ChildResult child = runInChild([&] {
        ChildProgram p({2024, 3, 5, 7, 8, 9});
        RecordingToolkit ui(boxPath);
        p.reporter.setToolkit(&ui);
        chooseEmployee(p);
    });
    ASSERT_TRUE(child.exited) << child.describe();
    EXPECT_EQ(child.exitCode, 0);
    EXPECT_EQ(readBox(boxPath).text, kMissingEmployeeBox);
    // The reporter must leave the obstacle as it is and not clear it away to make room for its
    // log.
    EXPECT_TRUE(std::filesystem::is_directory("ErrorLog.Htm"));
}

TEST(FatalPathTest, LogInAReadOnlyFolderStillShowsTheBoxAndExitsWithZero) {
    TempDir dir;
    // Root writes into read-only folders, so a child running as root gives up root first; the
    // folders it must reach are opened up to any user.
    const bool root = ::geteuid() == 0;
    std::filesystem::create_directory("out");
    std::filesystem::create_directory("locked");
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    // The box file is written by the child, possibly as another user, so this folder has to be
    // writable for everyone. chmod is used since it sets the mode exactly, whatever the umask.
    ASSERT_EQ(::chmod("out", 0777), 0);
    // Read and enter but not write: the child can make this its working directory, yet cannot
    // create the log in it.
    ASSERT_EQ(::chmod("locked", 0555), 0);
    const std::string boxPath = dir.file("out/box.txt");
    const ChildResult child = runInChild([&] {
        constexpr uid_t kNobody = 65534;
        // The group goes first, because after setuid the process no longer has the right to change
        // it. The codes 2 and 3 keep a failed setup apart from the 0 of the fatal path.
        if (root && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) ::_exit(2);
        // The log is opened by a relative name, so changing the directory aims it at the locked
        // folder. The box path still leads to the other one.
        if (::chdir("locked") != 0) ::_exit(3);
        ChildProgram p({2024, 3, 5, 7, 8, 9});
        RecordingToolkit ui(boxPath);
        p.reporter.setToolkit(&ui);
        chooseEmployee(p);
    });
    ASSERT_TRUE(child.exited) << child.describe();
    EXPECT_EQ(child.exitCode, 0) << child.describe();
    EXPECT_EQ(readBox(boxPath).text, kMissingEmployeeBox);
    // Only the child changed its directory, so the parent still reaches the folder from outside.
    EXPECT_FALSE(std::filesystem::exists("locked/ErrorLog.Htm"));
}

TEST(FatalPathTest, WindowDefinedTwiceTakesTheToolkitVariant) {
    TempDir dir;
    const std::string boxPath = dir.file("box.txt");
    const ChildResult child = runInChild([&] {
        withQt(boxPath, [](ui::QtToolkit& qt) {
            ChildProgram p({2024, 3, 5, 7, 8, 9});
            p.reporter.setToolkit(&qt);
            // Without this link the second defineWindow below would have no reporter to turn to;
            // the engine plays no part in this failure.
            qt.setFailureHandler(&p.reporter);
            RoutineGuard main(p.routines, "MAIN", 12);
            RoutineGuard command(p.routines, "PERSONNELDEPT", 40);
            ui::WindowDefinition definition;
            definition.name = "personnel";
            definition.title = "Personnel";
            definition.width = 300;
            definition.height = 200;
            qt.defineWindow(definition);
            // The first call defines the window. This one finds the name taken and ends the child,
            // so nothing after it runs.
            qt.defineWindow(definition);
        });
    });
    ASSERT_TRUE(child.exited) << child.describe();
    EXPECT_EQ(child.exitCode, 0) << child.describe();
    const RecordedBox box = readBox(boxPath);
    EXPECT_EQ(box.title, "Program Error");
    EXPECT_EQ(box.text, asShown("HMG 3.3.0 Stable (32 bits)\r\n"
                                "Window: personnel already defined. Program Terminated\r\n\r\n"
                                "Called from PERSONNELDEPT(40)\r\n"
                                "Called from MAIN(12)\r\n"));
    // This entry differs from that of a table error: no paragraph tag surrounds it, "Error: "
    // precedes the message, and each line of the message gets its own <BR>.
    EXPECT_EQ(readFile("ErrorLog.Htm"),
              kHeader +
                  "Date:03/05/24  Time: 07:08:09<BR>\r\n"
                  "Error: HMG 3.3.0 Stable (32 bits)<BR>\r\n"
                  "Window: personnel already defined. Program Terminated<BR>\r\n"
                  "Called from PERSONNELDEPT(40)\r\n<BR>\r\n"
                  "Called from MAIN(12)\r\n<BR>\r\n"
                  "<HR>\r\n");
}

TEST(FatalPathTest, ChoosingEmployeeWithoutItsTableEndsTheWholeProgramWithTheReport) {
    TempDir dir;
    const std::string boxPath = dir.file("box.txt");
    const ChildResult child = runInChild([&] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        test::ensureApp();
        // The callback runs before the main window exists, so it can only prepare: the closer for
        // the box, and a timer that waits for the button.
        runTimeClock([&](Program&) {
            // Lives until the process ends, which the report brings about.
            auto* closer = new test::ModalCloser;
            closer->onBox([boxPath](QMessageBox* box) {
                recordBox(boxPath, box->windowTitle().toStdString(), box->text().toStdString());
            });
            // Looks for the button every 20 ms; a round that finds none simply returns and leaves
            // the timer running.
            auto* press = new QTimer;
            QObject::connect(press, &QTimer::timeout, [press] {
                auto* button = test::findControl<QPushButton>(test::findWindow("Main"), "Button_3");
                if (button == nullptr) return;
                // Has to come before the click. The click leads into the box, whose own event loop
                // would let the timer fire again and press the button a second time.
                press->stop();
                button->click();
            });
            press->start(20);
        });
    });
    ASSERT_TRUE(child.exited) << child.describe();
    EXPECT_EQ(child.exitCode, 0) << child.describe();
    const RecordedBox box = readBox(boxPath);
    ASSERT_TRUE(box.shown) << child.describe();
    EXPECT_EQ(box.title, "Program Error");
    // The routine line numbers come from the real program here, so a pattern stands in for them.
    // Line ends are plain LF because the text was read from a Qt box.
    EXPECT_TRUE(std::regex_match(
        box.text, std::regex("Error DBFNTX/1001  Open error: employee\\.dbf \\(DOS Error 2\\)\n\n"
                             "Called from PERSONNELDEPT\\(\\d+\\)\n"
                             "Called from MAIN\\(\\d+\\)\n")))
        << box.text;
    const std::string log = readFile("ErrorLog.Htm");
    // rfind with position 0 can only match at the start, which makes this a test for a prefix. It
    // also guarantees that the substr below has a header to skip.
    ASSERT_EQ(log.rfind(kHeader, 0), 0u) << log;
    // regex_match has to cover the whole rest of the file, so exactly one entry may follow the
    // header. Date and time are patterns because this run uses the program's own clock.
    EXPECT_TRUE(std::regex_match(
        log.substr(kHeader.size()),
        std::regex(
            "<p class=\"updated\">Date:\\d\\d/\\d\\d/\\d\\d  Time: \\d\\d:\\d\\d:\\d\\d<BR>\r\n"
            "Error DBFNTX/1001  Open error: employee\\.dbf \\(DOS Error 2\\)</p><BR>\r\n"
            "Called from PERSONNELDEPT\\(\\d+\\)\r\n<BR>\r\n"
            "Called from MAIN\\(\\d+\\)\r\n<BR>\r\n"
            "<HR>\r\n")))
        << log;
}

TEST(FatalPathTest, ExitFunctionThatReturnsStillEndsTheProcessWithZero) {
    TempDir dir;
    const std::string boxPath = dir.file("box.txt");
    const ChildResult child = runInChild([&] {
        // An empty lambda is still a valid function, so the reporter calls it instead of falling
        // back on its own exit. It returns, and the process must nevertheless end with 0 and never
        // get back to the command.
        ChildProgram p({2024, 3, 5, 7, 8, 9}, [] {});
        RecordingToolkit ui(boxPath);
        p.reporter.setToolkit(&ui);
        chooseEmployee(p);
    });
    ASSERT_TRUE(child.exited) << child.describe();
    EXPECT_EQ(child.exitCode, 0) << child.describe();
    EXPECT_TRUE(readBox(boxPath).shown);
}

}  // namespace
}  // namespace qtc
