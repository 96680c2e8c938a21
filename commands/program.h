#pragma once
// The one context every command works on: the store of employees and shifts, the engine with
// its work areas (for the commands not yet on the store), the toolkit, the clock and the routine
// stack for call lines. Passed by reference; no other globals, and nothing is carried in it from
// one command to the next.

#include <memory>
#include <string>

#include "store/time_clock_store.h"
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
    // The store the commands use; the tables of the data folder through `engine` when none was
    // given (see storeOf).
    TimeClockStore* store = nullptr;
    std::unique_ptr<TimeClockStore> folderStore = {};
};

// The store of `p`: the one it was given, else the dBase III tables of the data folder.
TimeClockStore& storeOf(Program& p);

}  // namespace qtc
