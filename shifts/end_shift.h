#pragma once
// END SHIFT: the endscr window, its button's procedure and the worked time of a shift.

#include <string>

#include "ui/program.h"

namespace qtc {
void ENDSHIFT1(Program& p);  // main window's END SHIFT button
void ENDSHIFT(Program& p);   // endscr's Button_1
}  // namespace qtc
