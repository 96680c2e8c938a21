#pragma once
// SHIFTS RECORDED: the shift records window workrecscr with its table browser over the shift
// table and the buttons for the payroll list, the period clearing and the hours report.

#include "commands/program.h"
#include "ui/window.h"

namespace qtc {

inline constexpr const char* kShiftRecordsWindow = "workrecscr";
inline constexpr const char* kShiftBrowser = "Browse_1";

// The window workrecscr. Constructing it defines nothing; its browser has no rows and its
// buttons do nothing until openShiftRecordsWindow binds them.
struct ShiftRecordsWindow : ui::Window {
    explicit ShiftRecordsWindow(ui::Toolkit& toolkit);
    ui::Browse shifts;
    ui::Button closeButton, payrollButton, clearButton;
    ui::Button hoursReportButton;
    ui::Button addShiftButton;
    ui::Button whoIsInButton;
};

// Main window's SHIFTS RECORDED button. Shows workrecscr over the shifts of the program's store
// and returns when it has closed; shifts that cannot be read (a table held by another program,
// a database out of reach) get a message and no window. No table is held while the window is
// open. While the window is open a second call brings it to front.
void openShiftRecordsWindow(Program& p);

}  // namespace qtc
