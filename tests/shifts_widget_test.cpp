// START SHIFT and END SHIFT driven through the real Qt windows on the offscreen platform.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <string>

#include "commands/program.h"
#include "commands/standard_tables.h"
#include "shifts/end_shift.h"
#include "shifts/start_shift.h"
#include "support/program_rig.h"
#include "support/qt_test_helpers.h"
#include "support/table_builder.h"
#include "support/temp_dir.h"
#include "testing/fixed_clock.h"
#include "testing/throwing_failure_handler.h"
#include "ui/qt/qt_toolkit.h"

namespace qtc {
namespace {

// Opens the START SHIFT and END SHIFT windows over tables made for the test and checks titles,
// focus, message boxes and the bytes stored. The open calls return only once their window has
// closed, so typeAndPress must be called first: it queues a timer step that runs while the window
// is up. What that step sees is left in members and checked after the call returns. The clock
// stands still until the test sets it, which makes the worked time exact.
class ShiftWindowsTest : public ::testing::Test,
                         protected test::QtAppReady,
                         protected test::ProgramRig<ui::QtToolkit> {
  protected:
    ShiftWindowsTest() : ProgramRig({2024, 3, 5, 9, 10, 0}) {}
    void SetUp() override {
        createTables();
        test::TableBuilder(clock, "employee.dbf").row({{"NAME", std::string("John Smith")}});
    }

    // Once the window is up: look at it, type the name like a user and click its button.
    void typeAndPress(const QString& window, const QString& box, const std::string& entry,
                      const std::string& png) {
        // The lambda copies its arguments, since typeAndPress has returned by the time the timer
        // fires. A failed ASSERT in it leaves only the lambda, not the test.
        QTimer::singleShot(0, [=, this] {
            QWidget* w = test::findWindow(window);
            ASSERT_NE(w, nullptr) << window.toStdString();
            auto* edit = test::findControl<QLineEdit>(w, box);
            auto* button = test::findControl<QPushButton>(w, "Button_1");
            ASSERT_NE(edit, nullptr);
            ASSERT_NE(button, nullptr);
            seenTitle = w->windowTitle().toStdString();
            buttonHadFocus = w->focusWidget() == button;  // the first control that takes focus
            edit->setFocus();
            edit->insert(QString::fromStdString(entry));  // as typed, signals included
            EXPECT_TRUE(test::saveWindowPng(w, test::buildPath(png)));
            button->click();
        });
    }

    test::Watchdog dog{20};
    std::string seenTitle;
    bool buttonHadFocus = false;
};

TEST_F(ShiftWindowsTest, StartAndEndAShiftThroughTheRealWindows) {
    test::ModalCloser boxes;
    bool savedBox = false;
    boxes.onBox([&](QMessageBox* box) {
        // Only END SHIFT shows a text that starts so; the flag keeps later boxes from overwriting
        // a picture already saved.
        if (!savedBox && box->text().startsWith("You worked"))
            savedBox = test::saveWindowPng(box, test::buildPath("shifts_worked_box.png"));
    });
    typeAndPress("startscr", "eName", "John Smith", "shifts_startscr.png");
    openStartShiftWindow(p);  // returns once the window has closed
    EXPECT_EQ(seenTitle, "START SHIFT");
    EXPECT_TRUE(buttonHadFocus);
    ASSERT_EQ(boxes.texts(), std::vector<std::string>{"Shift Started as Entered!"});
    EXPECT_EQ(boxes.seen()[0].title, "");
    EXPECT_EQ(boxes.seen()[0].icon, QMessageBox::Information);
    EXPECT_FALSE(ui.isDefined("startscr"));

    // 09:10:00 to 17:40:00 is 8 hours 30 minutes, stored as 8.50.
    clock.set(DateTime{2024, 3, 5, 17, 40, 0});
    typeAndPress("endscr", "ename", "John Smith", "shifts_endscr.png");
    openEndShiftWindow(p);
    EXPECT_EQ(seenTitle, "END SHIFT");
    EXPECT_EQ(boxes.texts(), (std::vector<std::string>{
                                 "Shift Started as Entered!",
                                 "You worked this shift 8 Hours and 30 Minutes.",
                                 "Process Completed!",
                             }));
    EXPECT_FALSE(ui.isDefined("endscr"));
    EXPECT_TRUE(savedBox);

    engine.closeAll();
    const std::string bytes = test::readFile("shiftrecord.dbf");
    // One fixed-width record: the name padded to 30 characters, date, start, end, T for done, and
    // the hours right-aligned in 5.
    EXPECT_NE(bytes.find("John Smith                    2024030509:10:0017:40:00T 8.50"),
              std::string::npos);
    EXPECT_TRUE(test::leftoverWindows().empty());
}

}  // namespace
}  // namespace qtc
