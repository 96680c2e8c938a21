#pragma once
// END SHIFT: the endscr window, its button's command, and recordWorkedTime, which completes
// one shift record.
//
// endShift closes every open, undeleted shift whose NAME equals the entry (namesMatch), in
// record order, each with its own end time read when the scan reaches it and its own
// worked-time message; then it says "Process Completed!" and the window closes. When it closes
// none (no open shift under the name, a name no shift can hold) a warning says why and the window
// stays open with the entry selected.
// Afterwards the current area is empty and stays current; the other areas are as they were.

#include <string>

#include "commands/program.h"
#include "commands/table_handle.h"
#include "tables/date.h"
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

// Completes the current record of `shifts`, the shift being closed, whose END already holds
// `end` written on `endDate`. Shows the worked time (from SHIFTDATE at `start` to
// `endDate` at `end`) and waits for OK, then writes HOURS and sets DONE. Hours too large for the
// HOURS field are written as 0 and the message says so.
void recordWorkedTime(Program& p, TableHandle& shifts, const std::string& start,
                      const std::string& end, const Date& endDate);

}  // namespace qtc
