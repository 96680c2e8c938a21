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

// Main window's SHIFTS RECORDED button. Opens shiftrecord.dbf into the current work area (a
// copy this program holds elsewhere is closed first; a file held by another program gets a
// message and no window), shows workrecscr and returns when it has closed, closing the shift
// table again wherever it then is. While the window is open a second call brings it to front.
void openShiftRecordsWindow(Program& p);

}  // namespace qtc
