#pragma once
// The program's start: the main window `Main` with the four commands and the reference
// calendar, shown by runMainWindow, which runs the event loop.

#include <chrono>
#include <string>

#include "commands/program.h"
#include "ui/window.h"

namespace qtc {

// The program's name, in the title of every box that has none of its own.
inline constexpr const char* kProgramName = "Quillex Time Clock";
// Title of the main window: the product name and the rights notice.
inline constexpr const char* kMainTitle = "Quillex Time Clock \u00a9 2026 Quillex";
// Icon name of the main window: a built-in resource, else a file in the working directory.
inline constexpr const char* kMainIcon = "Quillex_logo_small.jpg";

// How long office windows stay open without input when a passphrase is set, unless the
// launcher's settings say otherwise.
inline constexpr std::chrono::milliseconds kDefaultOfficeIdleClose = std::chrono::minutes(5);

// How this start of the program is set up (from the launcher's settings).
struct MainOptions {
    // False for a terminal at the door: EMPLOYEE and SHIFTS RECORDED are left out.
    bool officeButtons = true;
    // The folder holding office.conf: the data folder, the working directory.
    std::string dataFolder = ".";
    // A PostgreSQL connection URI: every command then keeps employees and shifts in that
    // database; payroll lists, office.conf and the error log stay in `dataFolder`. Empty: the
    // tables of the data folder.
    std::string database;
    // Opened by F1: the installed user guide (absolute path). Empty or missing: F1 says so.
    std::string userGuide;
    // Wait before a wrong office passphrase is refused.
    std::chrono::milliseconds passphraseRefusalDelay{1000};
    // The launcher's settings file, where the Hours Report window keeps its overtime settings;
    // empty: they are not kept.
    std::string settingsFile;
    // With an office passphrase set, the office windows close after this long without a key or
    // a click in them (launcher.conf office-idle-minutes); zero: never.
    std::chrono::milliseconds officeIdleClose = kDefaultOfficeIdleClose;
};

// The window `Main`; its buttons run the commands on `p`, the office ones behind the office lock.
struct MainWindow : ui::Window {
    MainWindow(ui::Toolkit& toolkit, Program& p, const MainOptions& options = {});
    ui::Button startShiftButton, endShiftButton, employeeButton, shiftsRecordedButton;
    ui::MonthCalendar calendar;
    ui::Label calendarLabel;
    // Today's date and the time, kept current, under the calendar.
    ui::Label clock;
};

// What the main window's clock shows at `now`: "Monday, December 14, 2026" and, on a second
// line, the time of day as shifts record it ("13:45:07").
std::string clockText(const DateTime& now);

// Sets the program's start state (the payroll list's employee name one blank, work area 1
// current, no table open), then defines `Main`, centres it and activates it. With the Qt
// toolkit the activation runs the event loop and the process ends when the main window
// closes, so this never returns; with the test double it returns once the window's script
// has run.
void runMainWindow(Program& p, const MainOptions& options = {});

}  // namespace qtc
