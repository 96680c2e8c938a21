#pragma once
// START SHIFT: the startscr window and its button's command.
//
// startShift appends one open shift (NAME as typed, today's SHIFTDATE, START, DONE false) when
// the entry names an employee exactly (namesMatch) and that name has no open shift yet; every
// other outcome is a refusal told in a warning that records nothing; the window then stays open
// with the entry selected for retyping. After a shift is recorded the window closes.
//
// Tables afterwards: a shift recorded leaves employee.dbf open in area 1 on the employee's
// record and the shift table closed. No shift recorded leaves employee.dbf in area 1 at its end
// and the shift table in area 2. The current area is the one the command found. A table held by
// another program gets its message, nothing is recorded and the window closes.

#include "commands/program.h"
#include "ui/window.h"

namespace qtc {

// The window startscr: where an employee types a name to start a shift.
struct StartShiftWindow : ui::Window {
    explicit StartShiftWindow(ui::Toolkit& toolkit);
    ui::Label yourName;
    ui::Button startButton;
    ui::TextBox eName;
};

// The main window's START SHIFT button: opens the shift table into the current area (it stays
// open there) and shows startscr; returns once the window has closed. While it is open a second
// call only brings it to the front.
void openStartShiftWindow(Program& p);
// startscr's button (or Enter in its box): records the shift and closes the window, or says
// why not and leaves it open.
void startShift(Program& p);

}  // namespace qtc
