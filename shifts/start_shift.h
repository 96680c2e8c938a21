#pragma once
// START SHIFT: the startscr window and its button's procedure.

#include "ui/program.h"

namespace qtc {
void STARTSHIFT1(Program& p);  // main window's START SHIFT button
void STARTSHIFT(Program& p);   // startscr's Button_1
}  // namespace qtc
