#pragma once
// The one context every command works on: the store of employees and shifts, the engine with
// its work areas (for the commands not yet on the store), the toolkit, the clock and the routine
// stack for call lines. Passed by reference; no other globals, and nothing is carried in it from
// one command to the next.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "base/clock.h"
#include "base/routine_stack.h"
#include "dbf/engine.h"
#include "store/time_clock_store.h"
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
    // The settings file the Hours Report window keeps its overtime settings in (the launcher's
    // launcher.conf); empty: they are not kept.
    std::string settingsFile = {};
    // Waits before a refusal meant to slow guessing (a wrong PIN at the door); tests give one
    // that only notes the wait.
    std::function<void(std::chrono::milliseconds)> wait = [](std::chrono::milliseconds d) {
        std::this_thread::sleep_for(d);
    };
};

// The store of `p`: the one it was given, else the dBase III tables of the data folder.
TimeClockStore& storeOf(Program& p);

// Shows why the store did nothing, as a warning; a Declined refusal shows nothing (the person
// answered the question already).
void showRefusal(ui::Toolkit& ui, const Refusal& refusal);

// At the start: finishes the work a kill interrupted (TimeClockStore::finishInterruptedWork)
// and tells the office once what was found and done. Returns what was told ("" when nothing).
std::string tellOfInterruptedWork(Program& p);

}  // namespace qtc
