#pragma once
// The one context every command works on: the engine with its work areas, the toolkit, the
// clock, the routine stack for call lines, and the name of the employee the payroll list is
// on. Passed by reference; no other globals.

#include <string>

#include "tables/clock.h"
#include "tables/engine.h"
#include "tables/routine_stack.h"
#include "ui/toolkit.h"

namespace qtc {

struct Program {
    Engine& engine;
    ui::Toolkit& ui;
    Clock& clock;
    RoutineStack& routines;
    std::string eName = " ";  // one blank until the payroll list sets it
};

}  // namespace qtc
