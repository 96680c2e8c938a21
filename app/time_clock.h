#pragma once
// The running program: the system clock, the routine stack, the failure reporter, the table
// engine and the Qt toolkit, wired together, then the main window. The data lives in the working
// directory; nothing is read from the command line or the environment.

#include <functional>

#include "commands/program.h"

namespace qtc {

// Needs the QApplication. Ends the process with exit code 0 when the main window closes (after
// every table is closed) or after a fatal report; does not return. `beforeMain` runs once the
// program is built, just before the main window (tests use it to open tables or schedule a close).
[[noreturn]] void runTimeClock(const std::function<void(Program&)>& beforeMain = {});

}  // namespace qtc
