#pragma once
// START SHIFT: the startscr window and its button's procedure.
//
// STARTSHIFT appends one open shift (NAME as typed, today's SHIFTDATE, START, DONE false) when
// the entry names an employee exactly (namesMatch) and that name has no open shift yet; every
// other outcome is told in an information message and records nothing. The window closes after
// each press of its button.
//
// Tables afterwards: a shift recorded leaves employee.dbf open in area 1 on the employee's
// record and the shift table closed. No shift recorded leaves employee.dbf in area 1 at its end
// and the shift table in area 2. The current area is the one the command found. A table held by
// another program gets its message and nothing is recorded.

#include "commands/program.h"

namespace qtc {
void STARTSHIFT1(Program& p);  // main window's START SHIFT button
void STARTSHIFT(Program& p);   // startscr's Button_1
}  // namespace qtc
