#pragma once
// The personnel window and its commands.

#include "ui/program.h"

namespace qtc {
void PERSONNELDEPT(Program& p);  // main window's EMPLOYEE button
}  // namespace qtc
