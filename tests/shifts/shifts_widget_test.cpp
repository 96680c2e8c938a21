// START SHIFT and END SHIFT driven through the real Qt windows on the offscreen platform.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>
#include <string>

#include "commands/program.h"
#include "shifts/end_shift.h"
#include "shifts/start_shift.h"
#include "store/dbf/standard_tables.h"
#include "support/program_rig.h"
#include "support/qt_test_helpers.h"
#include "support/table_builder.h"
#include "support/temp_dir.h"
#include "testing/fixed_clock.h"
#include "testing/throwing_failure_handler.h"
#include "ui/qt/qt_toolkit.h"

namespace qtc {
namespace {

class ShiftWindowsTest : public ::testing::Test,
                         protected test::QtAppReady,
                         protected test::ProgramRig<ui::QtToolkit> {
  protected:
    ShiftWindowsTest() : ProgramRig({2024, 3, 5, 9, 10, 0}) {}
    void SetUp() override {
        createTables();
        test::TableBuilder(clock, "employee.dbf").row({{"NAME", std::string("John Smith")}});
    }

    // Once the window is up: look at it, type the name at once (the box has the focus) and
    // press Enter.
    void typeAndEnter(const QString& window, const QString& box, const std::string& entry,
                      const std::string& png) {
        QTimer::singleShot(0, [=, this] {
            QWidget* w = test::findWindow(window);
            ASSERT_NE(w, nullptr) << window.toStdString();
            auto* edit = test::findControl<QLineEdit>(w, box);
            ASSERT_NE(edit, nullptr);
            seenTitle = w->windowTitle().toStdString();
            boxHadFocus = w->focusWidget() == edit;
            QTest::keyClicks(w->focusWidget(), QString::fromStdString(entry));
            EXPECT_TRUE(test::saveWindowPng(w, test::buildPath(png)));
            // The name offered is on screen and takes the key, as it would for a person; Enter
            // there, nothing chosen, is Enter in the box.
            ASSERT_TRUE(
                test::waitUntil([] { return QApplication::activePopupWidget() != nullptr; }));
            QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Return);
        });
    }

    test::Watchdog dog{20};
    std::string seenTitle;
    bool boxHadFocus = false;
};

TEST_F(ShiftWindowsTest, StartAndEndAShiftThroughTheRealWindows) {
    test::ModalCloser boxes;
    bool savedBox = false;
    boxes.onBox([&](QMessageBox* box) {
        if (!savedBox && box->text().startsWith("You worked"))
            savedBox = test::saveWindowPng(box, test::buildPath("shifts_worked_box.png"));
    });
    typeAndEnter("startscr", "eName", "John Smith", "shifts_startscr.png");
    openStartShiftWindow(p);  // returns once the window has closed
    EXPECT_EQ(seenTitle, "START SHIFT");
    EXPECT_TRUE(boxHadFocus);
    ASSERT_EQ(boxes.texts(), std::vector<std::string>{
                                 "Shift Started as Entered!\nJohn Smith, 03/05/24 at 09:10:00"});
    EXPECT_EQ(boxes.seen()[0].title, "");
    EXPECT_EQ(boxes.seen()[0].icon, QMessageBox::Information);
    EXPECT_FALSE(ui.isDefined("startscr"));

    clock.set(DateTime{2024, 3, 5, 17, 40, 0});
    typeAndEnter("endscr", "ename", "John Smith", "shifts_endscr.png");
    openEndShiftWindow(p);
    EXPECT_EQ(seenTitle, "END SHIFT");
    EXPECT_TRUE(boxHadFocus);
    EXPECT_EQ(boxes.texts(), (std::vector<std::string>{
                                 "Shift Started as Entered!\nJohn Smith, 03/05/24 at 09:10:00",
                                 "You worked this shift 8 Hours and 30 Minutes.",
                                 "Process Completed!\nJohn Smith, 03/05/24 at 17:40:00",
                             }));
    EXPECT_FALSE(ui.isDefined("endscr"));
    EXPECT_TRUE(savedBox);

    engine.closeAll();
    const std::string bytes = test::readFile("shiftrecord.dbf");
    EXPECT_NE(bytes.find("John Smith                    2024030509:10:0017:40:00T 8.50"),
              std::string::npos);
    EXPECT_TRUE(test::leftoverWindows().empty());
}

// A name not known: the warning, then the same window with the entry selected, so typing
// replaces it; the name offered is chosen from the list and Enter starts the shift. Escape
// closes END SHIFT as its close box does.
TEST_F(ShiftWindowsTest, ARefusalKeepsTheWindowForRetypingAndTheStoredNameIsOffered) {
    test::TableBuilder(clock, "employee.dbf").row({{"NAME", std::string("Zoë Brontë")}});
    test::ModalCloser boxes;
    bool savedBox = false;
    boxes.onBox([&](QMessageBox* box) {
        if (!savedBox && box->icon() == QMessageBox::Warning)
            savedBox = test::saveWindowPng(box, test::buildPath("shifts_refusal_box.png"));
    });
    std::string selected, afterRetyping;
    QTimer::singleShot(0, [&] {
        QWidget* w = test::findWindow("startscr");
        ASSERT_NE(w, nullptr);
        // Whatever fails below, the window closes so that the command returns.
        struct CloseAtEnd {
            QWidget* window;
            ~CloseAtEnd() {
                if (window->isVisible()) window->close();
            }
        } closeAtEnd{w};
        auto* edit = test::findControl<QLineEdit>(w, "eName");
        QTest::keyClicks(edit, "Zed Bronte");
        QTest::keyClick(edit, Qt::Key_Return);  // refused; the box is answered meanwhile
        ASSERT_TRUE(w->isVisible());
        ASSERT_TRUE(test::waitUntil([&] { return w->isActiveWindow() && edit->hasFocus(); }));
        selected = edit->selectedText().toStdString();
        QTest::keyClicks(edit, "zo");  // replaces the selection
        QCompleter* completer = edit->completer();
        ASSERT_NE(completer, nullptr);
        ASSERT_TRUE(test::waitUntil([&] { return completer->popup()->isVisible(); }));
        QTest::keyClick(completer->popup(), Qt::Key_Down);
        QTest::keyClick(completer->popup(), Qt::Key_Return);
        afterRetyping = edit->text().toStdString();
        QTest::keyClick(edit, Qt::Key_Return);
    });
    openStartShiftWindow(p);
    EXPECT_EQ(selected, "Zed Bronte");
    EXPECT_EQ(afterRetyping, "Zoë Brontë");
    ASSERT_EQ(boxes.texts(), (std::vector<std::string>{
                                 "No employee is named \"Zed Bronte\".\nNo shift was started.",
                                 "Shift Started as Entered!\nZoë Brontë, 03/05/24 at 09:10:00"}));
    EXPECT_EQ(boxes.seen()[0].icon, QMessageBox::Warning);
    EXPECT_EQ(boxes.seen()[1].icon, QMessageBox::Information);
    EXPECT_TRUE(savedBox);
    EXPECT_FALSE(ui.isDefined("startscr"));

    QTimer::singleShot(0, [] {
        QWidget* w = test::findWindow("endscr");
        ASSERT_NE(w, nullptr);
        struct CloseAtEnd {
            QWidget* window;
            ~CloseAtEnd() {
                if (window->isVisible()) window->close();
            }
        } closeAtEnd{w};
        ASSERT_TRUE(test::waitUntil([&] { return w->isActiveWindow(); }));
        QTest::keyClicks(w->focusWidget(), "Zo");
        // The first Escape closes the list offered, the second the window.
        ASSERT_TRUE(test::waitUntil([] { return QApplication::activePopupWidget() != nullptr; }));
        QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
        ASSERT_TRUE(w->isVisible());
        QTest::keyClick(w->focusWidget(), Qt::Key_Escape);
    });
    openEndShiftWindow(p);  // returns once Escape has closed it
    EXPECT_FALSE(ui.isDefined("endscr"));
    EXPECT_EQ(boxes.seen().size(), 2u);
    engine.closeAll();
    EXPECT_NE(test::readFile("shiftrecord.dbf").find("Zoë Brontë"), std::string::npos);
    EXPECT_TRUE(test::leftoverWindows().empty());
}

}  // namespace
}  // namespace qtc
