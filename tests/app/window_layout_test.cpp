// Every window's controls as the clock's windows are laid out: size and place, text, font and
// colour of each control, read from the real Qt widgets (offscreen), so that a change cannot
// move one unnoticed. Controls added beyond these are checked by the windows' own tests.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "commands/program.h"
#include "office/shift_records.h"
#include "personnel/personnel_window.h"
#include "shifts/end_shift.h"
#include "shifts/start_shift.h"
#include "support/case_name.h"
#include "support/program_rig.h"
#include "support/qt_test_helpers.h"
#include "ui/qt/qt_toolkit.h"

namespace qtc {
namespace {

using test::findControl;

// One control: where, how large, its text, and its font (points, bold) and text colour.
struct ControlCase {
    // The object name findControl looks up. A name that finds no widget is reported as missing,
    // and the other columns of that row are then skipped.
    const char* name;
    // Top stands before left: 50, 40, 100, 28 means y 50, x 40, 100 wide and 28 high. A width of 0
    // turns off the height check as well.
    int top, left, width, height;  // width 0: the control's own size
    const char* text;              // nullptr: not checked (a browser, a calendar)
    int points;
    bool bold = false;
    // Without a value the colour is not compared. Bold has no such way out: its default of false
    // demands a font that is not bold.
    std::optional<QColor> color = std::nullopt;
};

struct WindowCase {
    // Becomes the last part of the test's name, so it must be unique and made of letters, digits
    // or underscores, as GoogleTest requires.
    const char* label;
    const char* window;
    int width, height;  // outer size
    // Must run an event loop until the window is closed, because the check happens in a timer
    // during this call. Left empty for the main window, which the test starts through
    // runMainWindow.
    std::function<void(Program&)> open;
    std::vector<ControlCase> controls;
};

// Fully opaque, since no alpha is given. The comparison in differences takes alpha into account
// too, so a translucent blue would count as a change.
const QColor kBlue(0, 0, 255), kRed(255, 0, 0);

// The layout of each window. "Postal Code" is 90 wide, not 80, which cut the text; SHIFTS
// RECORDED holds its added buttons in the gap above its first row, inside its first size.
const std::vector<WindowCase>& windowCases() {
    // Built once, on the first call, so the reference handed out stays valid for the rest of the
    // run.
    static const std::vector<WindowCase> cases = {
        {"Main",
         "Main",
         550,
         350,
         {},
         {{"Button_4", 50, 40, 100, 28, "START SHIFT", 9},
          {"Button_2", 90, 40, 100, 28, "END SHIFT", 9},
          {"Button_3", 180, 40, 150, 28, "EMPLOYEE", 9},
          {"Button_5", 220, 40, 150, 28, "SHIFTS RECORDED", 9},
          {"MonthCal_1", 90, 270, 0, 0, nullptr, 9},
          {"Label_2", 50, 280, 200, 20, "CALENDAR (REFERENCE)", 10, true}}},
        {"StartShift",
         "startscr",
         311,
         215,
         openStartShiftWindow,
         {{"Label_1", 20, 80, 120, 24, "Your Name", 14, false, kBlue},
          {"Button_1", 110, 100, 100, 28, "START SHIFT", 9},
          {"eName", 60, 50, 211, 25, "", 9}}},
        {"EndShift",
         "endscr",
         271,
         202,
         openEndShiftWindow,
         {{"Label_1", 20, 40, 170, 30, "Your Name", 13, false, kBlue},
          {"Button_1", 110, 80, 100, 28, "End Shift", 9},
          {"ename", 60, 50, 170, 20, "", 9}}},
        {"Personnel",
         "personnel",
         630,
         457,
         openPersonnelWindow,
         {{"Label_1", 30, 40, 80, 30, "Name:", 12},
          {"Label_2", 70, 40, 80, 20, "Address:", 12},
          {"Label_3", 100, 40, 70, 30, "City", 12},
          {"Label_4", 130, 40, 70, 30, "Province", 12},
          {"Label_5", 200, 40, 70, 20, "Country", 12},
          {"Label_6", 240, 40, 80, 20, "Phone 1:", 12},
          {"Label_7", 270, 40, 80, 30, "Phone 2:", 12},
          {"Label_8", 310, 40, 80, 20, "Email:", 12},
          {"eName", 30, 130, 260, 20, "", 12, true, kRed},
          {"eAddress", 70, 130, 250, 20, "", 9},
          {"eCity", 100, 130, 200, 20, "", 9},
          {"Label_10", 360, 40, 80, 30, "Pay Rate", 12},
          {"eProvince", 130, 130, 200, 20, "", 9},
          {"ePostal", 160, 130, 120, 20, "", 9},
          {"eCountry", 200, 130, 140, 20, "", 9},
          {"ePhone1", 240, 130, 120, 24, "", 9},
          {"Button_1", 20, 450, 140, 28, "Previous Record", 9},
          {"Button_2", 80, 450, 140, 28, "Next Record", 9},
          {"Button_3", 160, 460, 100, 28, "Add Person", 9},
          {"Button_4", 210, 460, 100, 28, "Change Info", 9},
          {"Button_5", 250, 460, 120, 28, "Remove Employee", 9},
          {"Label_9", 160, 40, 90, 20, "Postal Code", 12},
          {"ePhone2", 270, 130, 120, 24, "", 9},
          {"Button_6", 340, 460, 100, 28, "Close Window", 9},
          {"eEmail", 310, 130, 220, 20, "", 9},
          {"ePayrate", 360, 130, 120, 24, nullptr, 12, true, kRed}}},
        {"ShiftRecords",
         "workrecscr",
         615,
         399,
         openShiftRecordsWindow,
         {{"Browse_1", 10, 20, 550, 280, nullptr, 9},
          {"Button_2", 320, 450, 100, 28, "Close Window", 9},
          {"Button_1", 320, 270, 150, 28, "Generate Payroll List", 9},
          {"Button_3", 320, 50, 190, 28, "Clear Payroll for next period", 9},
          {"Button_4", 293, 50, 190, 24, "Add Shift", 9},
          {"Button_5", 293, 270, 150, 24, "Hours Report", 9},
          {"Button_6", 293, 450, 100, 24, "Who Is In", 9}}},
    };
    return cases;
}

// What differs from the case, one line each.
std::vector<std::string> differences(QWidget* w, const WindowCase& c) {
    // Gathers all deviations instead of stopping at the first, so one run shows everything that
    // moved. An empty list means the window matches.
    std::vector<std::string> out;
    // The frame geometry takes in the title bar and borders, unlike geometry(), which covers the
    // inner area alone.
    if (w->frameGeometry().size() != QSize(c.width, c.height)) {
        out.push_back("window " + std::to_string(w->frameGeometry().width()) + "x" +
                      std::to_string(w->frameGeometry().height()));
    }
    for (const ControlCase& control : c.controls) {
        // Looked up as a plain QWidget, because the table does not say what class a control has;
        // the casts below find that out.
        auto* widget = findControl<QWidget>(w, QString::fromLatin1(control.name));
        const std::string name = control.name;
        if (widget == nullptr) {
            out.push_back(name + " missing");
            continue;
        }
        // Relative to the parent widget, so moving the whole window on the screen changes nothing
        // here.
        const QRect g = widget->geometry();
        // Reported as top, then left, so the message can be compared with the table's columns as
        // they stand.
        if (g.x() != control.left || g.y() != control.top) {
            out.push_back(name + " at " + std::to_string(g.y()) + "," + std::to_string(g.x()));
        }
        if (control.width != 0 && (g.width() != control.width || g.height() != control.height)) {
            out.push_back(name + " sized " + std::to_string(g.width()) + "x" +
                          std::to_string(g.height()));
        }
        // A null text and an empty one differ: "" demands that an entry field is empty, while
        // nullptr skips the check.
        if (control.text != nullptr) {
            // Stays empty for a widget that is none of the three classes below, which would then
            // fail against any text but "".
            QString shown;
            // The three classes are separate branches under QWidget, so at most one cast succeeds
            // and no result is overwritten by a later one.
            if (auto* label = qobject_cast<QLabel*>(widget)) shown = label->text();
            if (auto* button = qobject_cast<QAbstractButton*>(widget)) shown = button->text();
            if (auto* edit = qobject_cast<QLineEdit*>(widget)) shown = edit->text();
            if (shown != QString::fromUtf8(control.text))
                out.push_back(name + " reads \"" + shown.toStdString() + "\"");
        }
        // The font after inheritance from the parents. A size set in pixels gives a pointSize of
        // -1, so it shows up as a difference.
        const QFont font = widget->font();
        if (font.family() != QStringLiteral("Arial") || font.pointSize() != control.points ||
            font.bold() != control.bold) {
            out.push_back(name + " in " + font.family().toStdString() + " " +
                          std::to_string(font.pointSize()) + (font.bold() ? " bold" : ""));
        }
        if (control.color) {
            // An entry field draws its text in the Text role and a label in WindowText. Reading
            // the wrong role would return a colour that is not the one on the screen.
            const QPalette::ColorRole role =
                qobject_cast<QLineEdit*>(widget) != nullptr ? QPalette::Text : QPalette::WindowText;
            if (widget->palette().color(role) != *control.color)
                out.push_back(name + " coloured " +
                              widget->palette().color(role).name().toStdString());
        }
    }
    return out;
}

// Base classes are built in the order listed and destroyed in reverse, so what QtAppReady sets up
// exists before the rig creates its QtToolkit and outlives it.
class WindowLayout : public ::testing::TestWithParam<WindowCase>,
                     protected test::QtAppReady,
                     protected test::ProgramRig<ui::QtToolkit> {
  protected:
    // Each case starts from the same moment, 16 March 2026 at 08:55:00, whatever the day of the
    // run.
    WindowLayout() : ProgramRig({2026, 3, 16, 8, 55, 0}) {}
};

// The check is queued before the window is opened, since the opening call returns once the window
// has closed. The timer fires inside that call's event loop, compares the controls and closes the
// window, which lets the call return.
TEST_P(WindowLayout, ControlsStandWhereTheLayoutPutsThem) {
    const WindowCase& c = GetParam();
    test::Watchdog dog(60);
    test::ModalCloser boxes;
    createTables();
    ui.setShutdownHook([this] { engine.closeAll(); });
    // Does nothing, so a call of it comes back and the assertions at the end still run.
    ui.setExitFunction([] {});
    // Captured by reference in the timer's lambda. That holds because the timer fires during the
    // opening call below, while these locals are in scope.
    bool looked = false;
    std::vector<std::string> found;
    QTimer::singleShot(0, [&] {
        QWidget* w = test::findWindow(c.window);
        if (w == nullptr || !test::waitUntil([&] { return w->isVisible(); })) {
            ADD_FAILURE() << c.window << " not shown";
            // Closed on this path too; a window left open would keep the opening call from
            // returning.
            if (w != nullptr) w->close();
            return;
        }
        looked = true;
        found = differences(w, c);
        // Closed after the comparison, when the widgets have been read.
        w->close();
    });
    if (c.open) {
        c.open(p);
    } else {
        runMainWindow(p);
    }
    // Tested first, because the list of differences is also empty when the timer never reached the
    // window.
    ASSERT_TRUE(looked);
    EXPECT_TRUE(found.empty()) << ::testing::PrintToString(found);
}

// The label completes the name, as in
// EveryWindow/WindowLayout.ControlsStandWhereTheLayoutPutsThem/Main, so one window can be picked
// with a test filter.
INSTANTIATE_TEST_SUITE_P(EveryWindow, WindowLayout, ::testing::ValuesIn(windowCases()),
                         [](const auto& tested) { return std::string(tested.param.label); });

}  // namespace
}  // namespace qtc
