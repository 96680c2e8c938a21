// The main window: its definition on the test double, and the real window on offscreen Qt.

#include "app/main_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "app/app_icons.h"
#include "commands/standard_tables.h"
#include "support/qt_test_helpers.h"
#include "support/temp_dir.h"
#include "testing/fake_toolkit.h"
#include "testing/fixed_clock.h"
#include "testing/throwing_failure_handler.h"
#include "ui/qt/qt_toolkit.h"

namespace qtc {
namespace {

using test::findControl;
using ui::ControlKind;

// Tests the main window twice: as a definition recorded by a fake toolkit, and as real Qt widgets.
// Both sides compare against the same table of expected controls, so a layout change is made in
// one place. On real Qt, runMainWindow blocks in an event loop, so the checks are queued as
// zero-delay timers before the call and must close the window themselves to let it return. The
// fixed clock supplies the date shown in the calendar, and the shutdown hook and exit function
// record their order in a list.
constexpr DateTime kNow{2026, 3, 16, 8, 55, 0};

// Creates both tables by bare file name, thus in the current directory; callers set up their
// TempDir first. A failed assertion here leaves this helper but does not stop the calling test at
// that point.
void createTables(const Clock& clock) {
    ASSERT_TRUE(createTableFile("employee.dbf", employeeStructure(), clock).ok());
    ASSERT_TRUE(createTableFile("shiftrecord.dbf", shiftStructure(), clock).ok());
}

// One row for each control. The position is given as top before left, the reverse of the x, y
// order of Qt's QPoint.
struct Expected {
    const char* name;
    ControlKind kind;
    int top, left, width, height;
    const char* text;
    int fontSize;
    bool bold;
    bool centered;
};

// Listed in definition order, which both tests compare. A width and height of 0 for the calendar
// mean that it takes its natural size.
const Expected kControls[] = {
    {"Button_4", ControlKind::Button, 50, 40, 100, 28, "START SHIFT", 9, false, false},
    {"Button_2", ControlKind::Button, 90, 40, 100, 28, "END SHIFT", 9, false, false},
    {"Button_3", ControlKind::Button, 180, 40, 150, 28, "EMPLOYEE", 9, false, false},
    {"Button_5", ControlKind::Button, 220, 40, 150, 28, "SHIFTS RECORDED", 9, false, false},
    {"MonthCal_1", ControlKind::MonthCalendar, 90, 270, 0, 0, "", 9, false, false},
    {"Label_2", ControlKind::Label, 50, 280, 200, 20, "CALENDAR (REFERENCE)", 10, true, true},
};

// Runs the main window on the fake toolkit, then examines the definition it left there and presses
// each button to see which window its command defines.
TEST(MainWindowDefinition, MainDefinesTheWindowItsControlsInOrderAndTheirCommands) {
    test::TempDir dir;
    FixedClock clock(kNow);
    createTables(clock);
    ThrowingFailureHandler failures;
    Engine engine(clock, failures);
    test::FakeToolkit ui;
    RoutineStack routines;
    Program p{engine, ui, clock, routines};
    // A leftover value, so that the check for a single blank proves the start-up code sets the
    // variable.
    p.eName = "left over";

    std::vector<std::string> routinesWhileShown;
    // Called while the window is shown, the one moment when the routine stack can be seen filled;
    // by the time runMainWindow returns it must be empty again.
    ui.onActivate("Main", [&] {
        for (const auto& f : routines.innermostFirst()) routinesWhileShown.push_back(f.name);
    });
    runMainWindow(p);

    EXPECT_EQ(p.eName, " ");
    EXPECT_EQ(engine.currentArea(), 1);
    EXPECT_EQ(routinesWhileShown, std::vector<std::string>{"MAIN"});
    EXPECT_TRUE(routines.empty());

    // Looked up in lower case although the window is called "Main", so finding it also shows that
    // case does not matter in window names.
    const ui::WindowDefinition& w = ui.definition("main");
    EXPECT_EQ(w.name, "Main");
    EXPECT_EQ(w.title, "Quillex Time Clock \u00a9 2026 Quillex");
    EXPECT_EQ(w.width, 550);
    EXPECT_EQ(w.height, 350);
    EXPECT_TRUE(w.main);
    EXPECT_EQ(w.icon, "Quillex_logo_small.jpg");
    // Checked first and fatally, since the loop below uses one index for both lists.
    ASSERT_EQ(w.controls.size(), std::size(kControls));
    for (std::size_t i = 0; i < w.controls.size(); ++i) {
        const ui::ControlDefinition& c = w.controls[i];
        const Expected& e = kControls[i];
        SCOPED_TRACE(e.name);
        EXPECT_EQ(c.name, e.name);
        EXPECT_EQ(c.kind, e.kind);
        EXPECT_EQ(c.top, e.top);
        EXPECT_EQ(c.left, e.left);
        EXPECT_EQ(c.width, e.width);
        EXPECT_EQ(c.height, e.height);
        EXPECT_EQ(c.text, e.text);
        EXPECT_EQ(c.fontName, "Arial");
        EXPECT_EQ(c.fontSize, e.fontSize);
        EXPECT_EQ(c.bold, e.bold);
        EXPECT_EQ(c.centered, e.centered);
        EXPECT_FALSE(c.textColor.has_value());
        // Buttons must carry an action, and the label and the calendar must not.
        EXPECT_EQ(static_cast<bool>(c.action), e.kind == ControlKind::Button);
    }

    // Each button runs its command, which opens its own window.
    const std::pair<const char*, const char*> commands[] = {{"Button_4", "startscr"},
                                                            {"Button_2", "endscr"},
                                                            {"Button_3", "personnel"},
                                                            {"Button_5", "workrecscr"}};
    for (const auto& [button, window] : commands) {
        // The recorded actions are still usable after the main window has run, and they work on
        // the same Program.
        ui.press("Main", button);
        EXPECT_TRUE(ui.isDefined(window)) << button << " should open " << window;
        // The command's window is released before the next button is pressed, so one command's
        // leftovers cannot affect the following one.
        ui.release(window);
    }
    EXPECT_TRUE(ui.boxes.empty());
}

// Runs the real toolkit with the tables in a temporary directory. Instead of ending the process, a
// close of the main window adds to the events list, which lets the test go on and check the order.
class MainWindowQt : public ::testing::Test {
  protected:
    void SetUp() override {
        // Qt needs its application object before any widget or pixmap is made, so this comes
        // first.
        test::ensureApp();
        dog_ = std::make_unique<test::Watchdog>(30);
        createTables(clock);
        ui.setFailureHandler(&failures);
        installAppIcons(ui);
        // The hook closes the tables, so it has to run before the exit. The order in the events
        // list proves that.
        ui.setShutdownHook([this] {
            events.push_back("hook");
            engine.closeAll();
        });
        ui.setExitFunction([this] { events.push_back("exit"); });
    }
    void TearDown() override {
        // Checked while the toolkit is still alive, since its destruction could clear away a
        // window that a test forgot.
        EXPECT_TRUE(test::leftoverWindows().empty())
            << "left behind: " << ::testing::PrintToString(test::leftoverWindows());
        dog_.reset();
    }

    // Members are built in this order and destroyed in reverse. The engine and toolkit refer to
    // the clock, and the Program to all of them, so the objects they use have to stand above them.
    test::TempDir dir;
    FixedClock clock{kNow};
    ThrowingFailureHandler failures;
    Engine engine{clock, failures};
    ui::QtToolkit ui{&clock};
    RoutineStack routines;
    Program p{engine, ui, clock, routines};
    std::vector<std::string> events;
    std::unique_ptr<test::Watchdog> dog_;
};

// QIcon has no comparison of its own, so icons are compared by the image they give at one fixed
// size.
QImage pixels(const QIcon& icon) { return icon.pixmap(32, 32).toImage(); }

TEST_F(MainWindowQt, ShowsCentredWithItsControlsFocusOnStartShiftAndTheLogo) {
    // A file of the icon's name loses to the built-in resource.
    QImage red(16, 16, QImage::Format_ARGB32);
    red.fill(Qt::red);
    // The file has PNG contents under a .jpg name. It is plainly different from the logo, so the
    // window icon tells which source was used.
    ASSERT_TRUE(red.save("Quillex_logo_small.jpg", "PNG"));

    bool looked = false;
    // Queued now and run once the event loop inside runMainWindow starts. The assertions in it
    // leave the lambda alone, not the test.
    QTimer::singleShot(0, [&] {
        // Set before anything can fail, to tell a timer that did not run from a check that failed.
        looked = true;
        QWidget* w = test::findWindow("Main");
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->windowTitle(), QString::fromUtf8("Quillex Time Clock \u00a9 2026 Quillex"));
        // The defined 550 by 350 is the outer size, frame included, and the centring below is
        // worked out from it too.
        EXPECT_EQ(w->frameGeometry().size(), QSize(550, 350));
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        EXPECT_EQ(w->frameGeometry().topLeft(),
                  QPoint((screen.width() - 550) / 2, (screen.height() - 350) / 2));
        EXPECT_EQ(pixels(w->windowIcon()), pixels(QIcon(":/Quillex_logo_small.jpg")));
        EXPECT_NE(pixels(w->windowIcon()), pixels(QIcon(QPixmap::fromImage(red))));

        // Controls in definition order, where and as the table says.
        std::vector<std::string> order;
        // Qt keeps children in the order they were created. Children that are not widgets are
        // passed over.
        for (QObject* child : w->children()) {
            if (child->isWidgetType()) order.push_back(child->objectName().toStdString());
        }
        EXPECT_EQ(order, (std::vector<std::string>{"Button_4", "Button_2", "Button_3", "Button_5",
                                                   "MonthCal_1", "Label_2"}));
        for (const Expected& e : kControls) {
            auto* c = findControl<QWidget>(w, e.name);
            ASSERT_NE(c, nullptr) << e.name;
            EXPECT_EQ(c->pos(), QPoint(e.left, e.top)) << e.name;
            if (e.width > 0) {
                EXPECT_EQ(c->size(), QSize(e.width, e.height)) << e.name;
            }
            // QFontInfo tells which font is really used, while font() would repeat the one asked
            // for. The definition asks for Arial, and Liberation Sans stands in for it here.
            EXPECT_EQ(QFontInfo(c->font()).family(), "Liberation Sans") << e.name;
            EXPECT_EQ(c->font().pointSize(), e.fontSize) << e.name;
            EXPECT_EQ(c->font().bold(), e.bold) << e.name;
        }
        auto* start = findControl<QPushButton>(w, "Button_4");
        // Button_4 is the first control defined, so it has the focus at the start, and the tab
        // order goes on to the second.
        EXPECT_EQ(w->focusWidget(), start);
        EXPECT_EQ(start->nextInFocusChain(), findControl<QPushButton>(w, "Button_2"));
        auto* label = findControl<QLabel>(w, "Label_2");
        EXPECT_EQ(label->text(), "CALENDAR (REFERENCE)");
        EXPECT_TRUE(label->alignment() & Qt::AlignHCenter);
        auto* calendar = findControl<QCalendarWidget>(w, "MonthCal_1");
        // The date comes from the fixed clock, so the result does not depend on the day the test
        // runs.
        EXPECT_EQ(calendar->selectedDate(), QDate(2026, 3, 16));
        EXPECT_EQ(calendar->size(), calendar->minimumSizeHint());
        // The whole calendar fits in the client area.
        EXPECT_TRUE(w->rect().contains(calendar->geometry())) << "calendar reaches past the window";

        // The picture has to be taken before the close on the next line, which ends the event
        // loop.
        EXPECT_TRUE(test::saveWindowPng(w, test::buildPath("main_window.png")));
        w->close();
    });
    runMainWindow(p);
    EXPECT_TRUE(looked);
    // The exact list also shows that neither step ran twice.
    EXPECT_EQ(events, (std::vector<std::string>{"hook", "exit"}));
}

TEST_F(MainWindowQt, OtherWindowsShowTheStandardApplicationIcon) {
    ui::WindowDefinition other;
    other.name = "startscr";
    other.width = 200;
    other.height = 100;
    ui.defineWindow(other);
    // Two empty icons would give equal empty images, so the standard icon must first be shown to
    // exist.
    EXPECT_FALSE(standardAppIcon().isNull());
    EXPECT_EQ(pixels(ui.widget("startscr")->windowIcon()), pixels(standardAppIcon()));
    // The window was defined without being run, so nothing else removes it and TearDown would
    // report it as left over.
    ui.release("startscr");
}

// Closes the main window from outside while a window opened by one of its buttons is still up.
TEST_F(MainWindowQt, ClosingMainWhileStartShiftIsOpenClosesItAndEveryTable) {
    test::ModalCloser boxes;
    bool startWasOpen = false;
    QTimer::singleShot(0, [&] {
        QWidget* w = test::findWindow("Main");
        ASSERT_NE(w, nullptr);
        // Queued before the click, because the click may run the new window's own event loop and
        // not return until that window is gone. The inner timer then fires within that loop.
        QTimer::singleShot(0, [&] {
            startWasOpen = test::findWindow("startscr") != nullptr;
            EXPECT_TRUE(engine.inUse(1));  // START SHIFT holds the shift table
            test::findWindow("Main")->close();
        });
        findControl<QPushButton>(w, "Button_4")->click();
    });
    runMainWindow(p);
    // Without this check the test could pass even if the second window had never appeared.
    EXPECT_TRUE(startWasOpen);
    EXPECT_EQ(events, (std::vector<std::string>{"hook", "exit"}));
    // The shift table was in use before the close, so this shows that the shutdown hook released
    // it.
    EXPECT_FALSE(engine.inUse(1));
    EXPECT_TRUE(boxes.seen().empty()) << "closing asks nothing";
}

}  // namespace
}  // namespace qtc
