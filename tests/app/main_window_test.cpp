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
#include "app/time_clock.h"
#include "store/dbf/standard_tables.h"
#include "support/program_rig.h"
#include "support/qt_test_helpers.h"
#include "support/temp_dir.h"
#include "support/window_checks.h"
#include "testing/fake_toolkit.h"
#include "testing/fixed_clock.h"
#include "testing/throwing_failure_handler.h"
#include "ui/qt/qt_toolkit.h"

namespace qtc {
namespace {

using test::findControl;
using ui::ControlKind;

// Runs the main window on two toolkits with the clock held at this moment. On FakeToolkit,
// runMainWindow returns by itself, and the test then reads the definition and presses the buttons.
// On QtToolkit it stays in the event loop, so the checks are queued beforehand as zero-delay
// timers and the last of them closes the window. The remaining tests check the clock's text and
// the recognition of network folders without opening a window.
constexpr DateTime kNow{2026, 3, 16, 8, 55, 0};

// The main window on the test double: its title and icon, the four command buttons and the
// calendar's heading, nothing cut off or covered (the Qt test below saves its picture); each
// button runs its command.
TEST(MainWindowDefinition, MainDefinesTheWindowItsControlsAndTheirCommands) {
    test::ProgramRig<> rig(kNow);
    // The buttons pressed at the end run real commands on the engine, so their tables have to be
    // there first.
    rig.createTables();
    Program& p = rig.p;
    Engine& engine = rig.engine;
    test::FakeToolkit& ui = rig.ui;
    RoutineStack& routines = rig.routines;

    std::vector<std::string> routinesWhileShown;
    // The routine stack is filled only while the window is up. It has to be copied from inside the
    // activation, as it is empty again once runMainWindow has returned.
    ui.onActivate("Main", [&] {
        for (const auto& f : routines.innermostFirst()) routinesWhileShown.push_back(f.name);
    });
    runMainWindow(p);

    EXPECT_EQ(engine.currentArea(), 1);
    EXPECT_EQ(routinesWhileShown, std::vector<std::string>{"MAIN"});
    EXPECT_TRUE(routines.empty());

    // Asked for in lower case, the definition still comes back with its name as written, "Main".
    const ui::WindowDefinition& w = ui.definition("main");
    EXPECT_EQ(w.name, "Main");
    EXPECT_EQ(w.title, "Quillex Time Clock \u00a9 2026 Quillex");
    EXPECT_EQ(w.width, 550);
    EXPECT_EQ(w.height, 350);
    EXPECT_TRUE(w.main);
    EXPECT_EQ(w.icon, "Quillex_logo_small.jpg");
    EXPECT_EQ(test::buttonTexts(w), (std::vector<std::string>{"START SHIFT", "END SHIFT",
                                                              "EMPLOYEE", "SHIFTS RECORDED"}));
    // Comparing with an empty list, instead of asking whether it is empty, makes a failure print
    // the faults themselves.
    EXPECT_EQ(test::layoutFaults(w), std::vector<std::string>{});
    const ui::ControlDefinition& heading = ui.control("Main", "Label_2");
    EXPECT_EQ(heading.text, "CALENDAR (REFERENCE)");
    EXPECT_TRUE(heading.bold);
    EXPECT_TRUE(heading.centered);
    EXPECT_EQ(ui.control("Main", "MonthCal_1").kind, ControlKind::MonthCalendar);
    // The clock under the calendar tells the program's time.
    const ui::ControlDefinition& clockLabel = ui.control("Main", "Clock_1");
    EXPECT_EQ(clockLabel.kind, ControlKind::Label);
    // Calling an empty std::function would throw, so the test stops here if the label has no live
    // text.
    ASSERT_TRUE(static_cast<bool>(clockLabel.liveText));
    EXPECT_EQ(clockLabel.liveText(), "Monday, March 16, 2026\n08:55:00");
    // The equality works both ways: a button without a command fails, and so does a label or
    // calendar that has one.
    for (const ui::ControlDefinition& c : w.controls)
        EXPECT_EQ(static_cast<bool>(c.action), c.kind == ControlKind::Button) << c.name;
    // Enter at the door is START SHIFT's, never an office button's.
    EXPECT_EQ(w.focusControl, "Button_4");
    EXPECT_EQ(w.defaultButton, "Button_4");
    // Enter is refused only by the two office buttons; for all other controls, labels included,
    // the flag has to be true.
    for (const ui::ControlDefinition& c : w.controls) {
        const bool office = c.name == "Button_3" || c.name == "Button_5";
        EXPECT_EQ(c.pressedByEnter, !office) << c.name;
    }

    // Each button runs its command, which opens its own window.
    const std::pair<const char*, const char*> commands[] = {{"Button_4", "startscr"},
                                                            {"Button_2", "endscr"},
                                                            {"Button_3", "personnel"},
                                                            {"Button_5", "workrecscr"}};
    // Each window is closed again before the next press, so every command starts with only the
    // main window open.
    for (const auto& [button, window] : commands) {
        ui.press("Main", button);
        EXPECT_TRUE(ui.isDefined(window)) << button << " should open " << window;
        ui.closeWindow(window);
    }
    EXPECT_TRUE(ui.boxes.empty());
}

// Bases are built in the order listed, so QtAppReady is complete before the rig builds its
// QtToolkit. Swapping them would create the toolkit first.
class MainWindowQt : public ::testing::Test,
                     protected test::QtAppReady,
                     protected test::ProgramRig<ui::QtToolkit> {
  protected:
    void SetUp() override {
        // Created first and released last in TearDown, so that setup, test and cleanup all run
        // under it.
        dog_ = std::make_unique<test::Watchdog>(30);
        createTables();
        installAppIcons(ui);
        // Stands in for the program's own shutdown step and notes when it ran; the tests expect it
        // before the exit, with the tables closed by then.
        ui.setShutdownHook([this] {
            events.push_back("hook");
            engine.closeAll();
        });
        // Only notes the call. A real exit would end the test process, whereas this lets
        // runMainWindow return to the test.
        ui.setExitFunction([this] { events.push_back("exit"); });
    }
    void TearDown() override {
        // A window left open here would reach into the next test, so its name is reported with the
        // test that caused it.
        EXPECT_TRUE(test::leftoverWindows().empty())
            << "left behind: " << ::testing::PrintToString(test::leftoverWindows());
        dog_.reset();
    }

    MainWindowQt() : ProgramRig(kNow) {}

    std::vector<std::string> events;
    std::unique_ptr<test::Watchdog> dog_;
};

// QIcon has no comparison of its own, so both icons are drawn at the same size and compared as
// images.
QImage pixels(const QIcon& icon) { return icon.pixmap(32, 32).toImage(); }

TEST_F(MainWindowQt, ShowsCentredWithItsControlsFocusOnStartShiftAndTheLogo) {
    // A file of the icon's name loses to the built-in resource.
    QImage red(16, 16, QImage::Format_ARGB32);
    red.fill(Qt::red);
    // The format argument overrides the file name's extension: the content is PNG, which keeps the
    // red exact. The file lies in the working directory, where a lookup by plain name would find
    // it.
    ASSERT_TRUE(red.save("Quillex_logo_small.jpg", "PNG"));

    // Shows that the timer's checks ran at all; if they had not, the test would pass without
    // having looked at anything.
    bool looked = false;
    QTimer::singleShot(0, [&] {
        looked = true;
        QWidget* w = test::findWindow("Main");
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->windowTitle(), QString::fromUtf8("Quillex Time Clock \u00a9 2026 Quillex"));
        EXPECT_EQ(w->frameGeometry().size(), QSize(550, 350));
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        // Centring counts the frame too. On a screen of 800 by 600 the corner would be at (800 -
        // 550) / 2 = 125 and (600 - 350) / 2 = 125.
        EXPECT_EQ(w->frameGeometry().topLeft(),
                  QPoint((screen.width() - 550) / 2, (screen.height() - 350) / 2));
        EXPECT_EQ(pixels(w->windowIcon()), pixels(QIcon(":/Quillex_logo_small.jpg")));
        // Makes the check above meaningful: the window has the built-in picture, and that picture
        // is not the red one.
        EXPECT_NE(pixels(w->windowIcon()), pixels(QIcon(QPixmap::fromImage(red))));

        // Controls in definition order, where and as the table says.
        std::vector<std::string> order;
        // Qt lists children in the order they were added, so this is the order of definition.
        // Helper objects that are not widgets are passed over.
        for (QObject* child : w->children()) {
            if (child->isWidgetType()) order.push_back(child->objectName().toStdString());
        }
        EXPECT_EQ(order, (std::vector<std::string>{"Button_4", "Button_2", "Button_3", "Button_5",
                                                   "MonthCal_1", "Label_2", "Clock_1"}));
        // In the font the window asks for, inside the window, none covering another.
        std::vector<QWidget*> controls;
        for (const std::string& name : order) {
            auto* c = findControl<QWidget>(w, QString::fromStdString(name));
            ASSERT_NE(c, nullptr) << name;
            // QFontInfo names the font really in use, while font() alone would only repeat the
            // request even if the font were not installed.
            EXPECT_EQ(QFontInfo(c->font()).family(), "Liberation Sans") << name;
            EXPECT_TRUE(w->rect().contains(c->geometry())) << name << " reaches past the window";
            // Each control is compared with those before it, so every pair is tested once: 21
            // pairs for seven controls.
            for (QWidget* other : controls)
                EXPECT_FALSE(c->geometry().intersects(other->geometry()))
                    << name << " covers " << other->objectName().toStdString();
            controls.push_back(c);
        }
        auto* start = findControl<QPushButton>(w, "Button_4");
        // Asks the window which child holds its focus, which does not depend on the window being
        // the active one on the screen.
        EXPECT_EQ(w->focusWidget(), start);
        EXPECT_EQ(start->nextInFocusChain(), findControl<QPushButton>(w, "Button_2"));
        auto* label = findControl<QLabel>(w, "Label_2");
        EXPECT_EQ(label->text(), "CALENDAR (REFERENCE)");
        EXPECT_TRUE(label->font().bold());
        EXPECT_TRUE(label->alignment() & Qt::AlignHCenter);
        auto* calendar = findControl<QCalendarWidget>(w, "MonthCal_1");
        EXPECT_EQ(calendar->selectedDate(), QDate(2026, 3, 16));
        // The calendar gets exactly the smallest size at which Qt can show it whole.
        EXPECT_EQ(calendar->size(), calendar->minimumSizeHint());
        // The whole calendar fits in the client area.
        EXPECT_TRUE(w->rect().contains(calendar->geometry())) << "calendar reaches past the window";
        // The clock shows the program's time and follows it.
        auto* clockLabel = findControl<QLabel>(w, "Clock_1");
        EXPECT_EQ(clockLabel->text().toStdString(), "Monday, March 16, 2026\n08:55:00");
        // Crosses midnight, so the date line has to change along with the time. The label catches
        // up on its own while waitUntil keeps looking, for at most 1500 ms.
        clock.set(DateTime{2026, 3, 17, 0, 0, 1});
        EXPECT_TRUE(test::waitUntil(
            [&] { return clockLabel->text() == "Tuesday, March 17, 2026\n00:00:01"; }, 1500))
            << clockLabel->text().toStdString();
        // Goes back to the starting time, so that the picture saved below shows the same clock in
        // every run.
        clock.set(kNow);
        EXPECT_TRUE(test::waitUntil(
            [&] { return clockLabel->text() == "Monday, March 16, 2026\n08:55:00"; }, 1500));

        EXPECT_TRUE(test::saveWindowPng(w, test::buildPath("main_window.png")));
        // Ends the event loop inside runMainWindow; everything that needs the living window has to
        // come before it.
        w->close();
    });
    runMainWindow(p);
    EXPECT_TRUE(looked);
    EXPECT_EQ(events, (std::vector<std::string>{"hook", "exit"}));
}

// Weekdays on both sides of 1970 and across a leap day.
TEST(MainWindowClock, TellsTheWeekdayDateAndTime) {
    EXPECT_EQ(clockText({2026, 12, 14, 13, 45, 7}), "Monday, December 14, 2026\n13:45:07");
    EXPECT_EQ(clockText({2024, 2, 29, 23, 59, 59}), "Thursday, February 29, 2024\n23:59:59");
    EXPECT_EQ(clockText({2024, 3, 1, 0, 0, 0}), "Friday, March 1, 2024\n00:00:00");
    // The first day of the usual day count, and the next line is the day before it. There a count
    // from 1970 is -1, and the % of C++ gives a negative remainder, which must not be used as a
    // weekday as it stands.
    EXPECT_EQ(clockText({1970, 1, 1, 12, 0, 0}), "Thursday, January 1, 1970\n12:00:00");
    EXPECT_EQ(clockText({1969, 12, 31, 12, 0, 0}), "Wednesday, December 31, 1969\n12:00:00");
    // The day of the month stays without a leading zero, "January 2", while hours, minutes and
    // seconds are padded to "07:05:09".
    EXPECT_EQ(clockText({2000, 1, 2, 7, 5, 9}), "Sunday, January 2, 2000\n07:05:09");
}

TEST_F(MainWindowQt, OtherWindowsShowTheStandardApplicationIcon) {
    ui::WindowDefinition other;
    other.name = "startscr";
    other.width = 200;
    other.height = 100;
    ui.defineWindow(other);
    // Two missing icons would give equal empty images, so the comparison below proves something
    // only if this icon exists.
    EXPECT_FALSE(standardAppIcon().isNull());
    EXPECT_EQ(pixels(ui.widget("startscr")->windowIcon()), pixels(standardAppIcon()));
    ui.closeWindow("startscr");
}

TEST_F(MainWindowQt, ClosingMainWhileStartShiftIsOpenClosesItAndEveryTable) {
    // Would answer any message box that came up, so an unexpected question ends in a failed check
    // and not in a test that hangs.
    test::ModalCloser boxes;
    bool startWasOpen = false;
    QTimer::singleShot(0, [&] {
        QWidget* w = test::findWindow("Main");
        ASSERT_NE(w, nullptr);
        // Queued before the click, because the click does not return while START SHIFT is open.
        // The timer then fires in that window's own event loop.
        QTimer::singleShot(0, [&] {
            startWasOpen = test::findWindow("startscr") != nullptr;
            // START SHIFT holds no table while it waits; the one opened below is still held.
            EXPECT_EQ(engine.areaOfAlias("SHIFTRECORD"), 0);
            EXPECT_TRUE(engine.inUse(1));
            test::findWindow("Main")->close();
        });
        findControl<QPushButton>(w, "Button_4")->click();
    });
    // A table another window would hold.
    ASSERT_TRUE(engine.open("employee.dbf"));
    runMainWindow(p);
    EXPECT_TRUE(startWasOpen);
    EXPECT_EQ(events, (std::vector<std::string>{"hook", "exit"}));
    // The table was opened outside any window, so it is the closeAll of the shutdown hook that has
    // released it.
    EXPECT_FALSE(engine.inUse(1));
    EXPECT_TRUE(boxes.seen().empty()) << "closing asks nothing";
}

}  // namespace
}  // namespace qtc

namespace qtc {
namespace {

TEST(NetworkFolder, FileSystemTypesOfNetworkClientsAreRecognised) {
    // An empty kind stands for a type that is not a network one; the last three cases make sure
    // such types raise no warning. The casts bring the two large constants to the type long even
    // where they do not fit it as positive numbers.
    const std::vector<std::pair<long, std::string>> cases = {
        {static_cast<long>(0xFF534D42L), "SMB/CIFS"},
        {static_cast<long>(0xFE534D42L), "SMB/CIFS"},
        {0x517B, "SMB/CIFS"},
        {0x6969, "NFS"},
        {0x65735546, "FUSE"},
        {0xEF53, ""},
        {0x01021994, ""},
        {0x58465342, ""}};
    for (const auto& [type, kind] : cases) EXPECT_EQ(networkFileSystemKind(type), kind) << type;
    // The temporary folders of the tests are local.
    test::TempDir dir;
    EXPECT_EQ(networkFileSystemOf("."), "");
    // A folder that cannot be examined counts as not being on a network, so the question never
    // fails.
    EXPECT_EQ(networkFileSystemOf("/no/such/folder"), "");
    EXPECT_NE(networkFolderWarning("/srv/clock", "NFS")
                  .find("/srv/clock is on a network file "
                        "system (NFS)"),
              std::string::npos);
}

}  // namespace
}  // namespace qtc
