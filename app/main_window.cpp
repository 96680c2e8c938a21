/*
 * Builds the main window and runs it until it is closed. runMainWindow resets the engine's
 * selection, then constructs, defines and shows the window. The constructor turns the definitions
 * made by the small helpers into controls and attaches callbacks for the live clock, help and
 * closing. The two shift buttons start their commands directly, while the office buttons and a
 * request to close go through unlockOffice first. The callbacks hold the Program by reference, so
 * it must outlive the window, but take their option values as copies.
 */
#include "app/main_window.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <string>

#include "app/office_lock.h"
#include "base/routine_stack.h"
#include "office/shift_records.h"
#include "personnel/personnel_window.h"
#include "shifts/end_shift.h"
#include "shifts/start_shift.h"

namespace qtc {
namespace {

void resetProgramState(Program& p) {
    RoutineGuard routine(p.routines, "STARTUP", __LINE__);
    p.engine.select(1);
}

ui::ControlDefinition commandButton(Program& p, std::string name, int top, int width,
                                    std::string text, void (*command)(Program&)) {
    return ui::makeButton(std::move(name), top, 40, width, std::move(text),
                          [&p, command] { command(p); });
}

// Made without a caption: the constructor supplies the text through setLiveText.
ui::ControlDefinition clockDefinition() {
    ui::ControlDefinition label = ui::makeControl("Clock_1", 258, 250, 260, 40);
    label.fontSize = 11;
    label.bold = true;
    label.centered = true;
    return label;
}

// An office command: runs only once the office lock lets it (at once when no passphrase is set,
// or when its window, unlocked before, is still open and only comes to the front).
ui::ControlDefinition officeButton(Program& p, const MainOptions& options, std::string name,
                                   int top, std::string text, const char* window,
                                   void (*command)(Program&)) {
    return ui::makeButton(
        std::move(name), top, 40, 150, std::move(text),
        [&p, folder = options.dataFolder, delay = options.passphraseRefusalDelay, window, command] {
            // The order matters: with the window already defined, || skips unlockOffice and no
            // passphrase is asked for. This holds only while `window` is the very name under which
            // `command` defines its window; with another name, each press would go through the
            // lock again.
            if (p.ui.isDefined(window) || unlockOffice(p, folder, delay)) command(p);
        });
}

void openUserGuide(Program& p, const std::string& guide) {
    struct stat st {};
    // The empty path is tested first, so stat only sees a real name. stat follows links, so a link
    // to a regular file is accepted, while a folder of that name gets the warning.
    if (guide.empty() || ::stat(guide.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        p.ui.showWarning("The user guide is not installed" +
                             (guide.empty() ? std::string(".") : " (looked for " + guide + ").") +
                             "\nIt comes with the quillex-timeclock package; the README holds the "
                             "same text.",
                         "Quillex Time Clock");
        return;
    }
    if (!p.ui.openDocument(guide)) {
        p.ui.showWarning("No program on this computer could open the user guide " + guide +
                             ".\nOpen it in a web browser.",
                         "Quillex Time Clock");
    }
}

ui::ControlDefinition calendarLabelDefinition() {
    ui::ControlDefinition label =
        ui::makeControl("Label_2", 50, 280, 200, 20, "CALENDAR (REFERENCE)");
    label.fontSize = 10;
    label.bold = true;
    label.centered = true;
    return label;
}

}  // namespace

MainWindow::MainWindow(ui::Toolkit& toolkit, Program& p, const MainOptions& options)
    : ui::Window(toolkit, "Main", kMainTitle, 550, 350),
      startShiftButton(*this,
                       commandButton(p, "Button_4", 50, 100, "START SHIFT", &openStartShiftWindow)),
      endShiftButton(*this,
                     commandButton(p, "Button_2", 90, 100, "END SHIFT", &openEndShiftWindow)),
      employeeButton(*this, officeButton(p, options, "Button_3", 180, "EMPLOYEE", "personnel",
                                         &openPersonnelWindow)),
      shiftsRecordedButton(*this, officeButton(p, options, "Button_5", 220, "SHIFTS RECORDED",
                                               kShiftRecordsWindow, &openShiftRecordsWindow)),
      // Width and height 0: the calendar takes its own minimum size.
      calendar(*this, ui::makeControl("MonthCal_1", 90, 270, 0, 0)),
      calendarLabel(*this, calendarLabelDefinition()),
      clock(*this, clockDefinition()) {
    // The time is read inside the callback, so each call gives the current clock text and not the
    // time of construction.
    clock.setLiveText([&p] { return clockText(p.clock.now()); });
    mutableDefinition().main = true;
    mutableDefinition().icon = kMainIcon;
    mutableDefinition().helpAction = [&p, guide = options.userGuide] { openUserGuide(p, guide); };
    // With an office passphrase set, nobody at the door closes the clock without it.
    mutableDefinition().closeRequested = [&p, folder = options.dataFolder,
                                          delay = options.passphraseRefusalDelay] {
        // The same lock as the office buttons, but asked with the CloseClock action; its answer is
        // handed back as the answer to the close request.
        return unlockOffice(p, folder, delay, OfficeAction::CloseClock);
    };
    // Enter at the main window is always the door: it presses START SHIFT, or END SHIFT when
    // that has the focus, never an office button.
    setFocusControl(startShiftButton);
    setDefaultButton(startShiftButton);
    for (ui::ControlDefinition& c : mutableDefinition().controls) {
        // The buttons are found by control name, so these two must match the names given to
        // officeButton above. A renamed button would keep its Enter key and stay visible under
        // --no-office.
        if (c.name != "Button_3" && c.name != "Button_5") continue;
        c.pressedByEnter = false;
        // A terminal at the door: the office buttons are not shown at all.
        if (!options.officeButtons) c.hidden = true;
    }
}

std::string clockText(const DateTime& now) {
    static constexpr std::array<const char*, 7> kDays = {"Thursday", "Friday", "Saturday",
                                                         "Sunday",   "Monday", "Tuesday",
                                                         "Wednesday"};  // from 1970-01-01
    static constexpr std::array<const char*, 12> kMonths = {
        "January", "February", "March",     "April",   "May",      "June",
        "July",    "August",   "September", "October", "November", "December"};
    const Date today{now.year, now.month, now.day};
    const long long days = today.dayNumber();
    // In C++ the remainder of a negative number is negative, so 7 is added before the second
    // remainder. Day 0 gives index 0, Thursday; day -1 gives -1, then 6, Wednesday.
    const std::size_t weekday = static_cast<std::size_t>(((days % 7) + 7) % 7);
    // The clamp keeps the index within the table: month 0 reads as January and 13 as December.
    const std::size_t month = static_cast<std::size_t>(std::clamp(now.month, 1, 12) - 1);
    return std::string(kDays[weekday]) + ", " + kMonths[month] + " " + std::to_string(now.day) +
           ", " + std::to_string(now.year) + "\n" + timeOfDayText(now);
}

void runMainWindow(Program& p, const MainOptions& options) {
    RoutineGuard routine(p.routines, "MAIN", __LINE__);
    resetProgramState(p);
    // The window is a local object, so it and its controls last only until show() returns.
    const MainWindow window(p.ui, p, options);
    window.define();
    window.show();
}

}  // namespace qtc
