#pragma once
// END SHIFT: the endscr window, its button's command, and workedTimeOf, which tells the store
// how one open shift ends.
//
// endShift closes every open, undeleted shift whose NAME equals the entry (namesMatch), in
// record order, each with its own end time read when the scan reaches it and its own
// worked-time message; then it says "Process Completed!" with the name and the last end on a
// second line, and the window closes. When it closes
// none (no open shift under the name, a name no shift can hold) a warning says why and the window
// stays open with the entry selected.
// Afterwards the current area is empty and stays current; the other areas are as they were.

#include <string>

#include "commands/program.h"
#include "store/time_clock_store.h"
#include "ui/window.h"

namespace qtc {

// The window endscr: where an employee types a name to end a shift.
struct EndShiftWindow : ui::Window {
    explicit EndShiftWindow(ui::Toolkit& toolkit);
    ui::Label yourName;
    ui::Button endButton;
    ui::TextBox eName;  // the control "ename"
};

// The main window's END SHIFT button: opens the shift table into the current area (it stays
// open there) and shows endscr; returns once the window has closed. While it is open a second
// call only brings it to the front.
void openEndShiftWindow(Program& p);
// endscr's button (or Enter in its box): closes the open shifts of the name typed and closes the
// window, or says why none and leaves it open.
void endShift(Program& p);

// The end of `open` now and its worked minutes, from its date and start to today now (today in
// `endDate`); shows the worked time and waits for OK. Hours too large for the store give nullopt
// (stored as 0, left to the office) and the message says so.
ShiftClosing workedTimeOf(Program& p, const Shift& open, const StoreLimits& limits, Date& endDate);

}  // namespace qtc
