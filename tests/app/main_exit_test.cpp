// The program as it runs, in a child process: closing the main window closes every table and
// ends the process with exit code 0, also while a command's window is open. Kept apart from the
// other widget tests so that no QApplication exists in the parent when it forks.

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <string>

#include "app/time_clock.h"
#include "store/dbf/standard_tables.h"
#include "support/child_process.h"
#include "support/qt_test_helpers.h"
#include "support/temp_dir.h"
#include "testing/fixed_clock.h"
#include "testing/throwing_failure_handler.h"

namespace qtc {
namespace {

constexpr const char* kName = "Closing Time";

// Runs the whole program in a child. Before the main window an employee is appended in work area 3
// and left unwritten in the engine's hands; `whenShown` then runs from the event loop.
test::ChildResult runProgram(std::function<void()> whenShown) {
    return test::runInChild(
        [&] {
            test::ensureApp();
            runTimeClock([&](Program& p) {
                p.engine.select(3);
                p.engine.open("employee.dbf");
                p.engine.appendBlank();
                p.engine.write("NAME", std::string(kName));
                p.engine.select(1);
                QTimer::singleShot(0, whenShown);
            });
        },
        std::chrono::seconds(20));
}

class MainExitTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(createTableFile("employee.dbf", employeeStructure(), clock).ok());
        ASSERT_TRUE(createTableFile("shiftrecord.dbf", shiftStructure(), clock).ok());
    }

    // The employee appended by the child, read back from disk.
    void expectEmployeeOnDisk() {
        Engine engine(clock, failures);
        ASSERT_TRUE(engine.open("employee.dbf"));
        ASSERT_EQ(engine.recCount(), 1);
        EXPECT_EQ(std::get<std::string>(engine.read("NAME")).substr(0, std::string(kName).size()),
                  kName);
    }

    test::TempDir dir;
    FixedClock clock{DateTime{2026, 3, 16, 17, 0, 0}};
    ThrowingFailureHandler failures;
};

TEST_F(MainExitTest, ClosingTheMainWindowEndsWithExitCodeZeroAndEveryTableClosed) {
    const test::ChildResult r = runProgram([] {
        QWidget* main = test::findWindow("Main");
        if (main == nullptr) _exit(3);
        main->close();
    });
    ASSERT_TRUE(r.exited) << r.describe();
    EXPECT_EQ(r.exitCode, 0) << r.describe();
    expectEmployeeOnDisk();
    EXPECT_FALSE(std::filesystem::exists("ErrorLog.Htm"));
}

TEST_F(MainExitTest, ClosingTheMainWindowWhileStartShiftIsOpenEndsTheSameWay) {
    const test::ChildResult r = runProgram([] {
        QWidget* main = test::findWindow("Main");
        if (main == nullptr) _exit(3);
        // Runs inside START SHIFT's own loop, with its window open.
        QTimer::singleShot(0, [] {
            if (test::findWindow("startscr") == nullptr) _exit(4);
            test::findWindow("Main")->close();
        });
        test::findControl<QPushButton>(main, "Button_4")->click();
        _exit(5);  // START SHIFT's activation must never return to its command
    });
    ASSERT_TRUE(r.exited) << r.describe();
    EXPECT_EQ(r.exitCode, 0) << r.describe();
    expectEmployeeOnDisk();
    EXPECT_FALSE(std::filesystem::exists("ErrorLog.Htm"));
}

}  // namespace
}  // namespace qtc
