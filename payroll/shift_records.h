#pragma once
// The shift records window, the period clearing and the payroll list.

#include "ui/program.h"

namespace qtc {
void SHIFTRECORDS(Program& p);  // main window's SHIFTS RECORDED button
}  // namespace qtc
