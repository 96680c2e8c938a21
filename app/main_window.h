#pragma once
// The program's start: STARTUP creates the shared state, MAIN shows the main window `Main`
// with the four commands and the reference calendar and runs the event loop.

#include "commands/program.h"
#include "ui/window_definition.h"

namespace qtc {

// Title of the main window: the product name and the rights notice.
inline constexpr const char* kMainTitle = "Quillex Time Clock \u00a9 2026 Quillex";
// Icon name of the main window: a built-in resource, else a file in the working directory.
inline constexpr const char* kMainIcon = "Quillex_logo_small.jpg";

// ENAME holds one blank; work area 1 is current and no table is open.
void STARTUP(Program& p);

// Defines `Main`, centres it and activates it. With the Qt toolkit the Activate runs the
// event loop and the process ends when the main window closes, so MAIN never returns; with
// the test double it returns once the Activate script has run.
void MAIN(Program& p);

// The window `Main` as defined by MAIN; its buttons' actions call the commands on `p`.
ui::WindowSpec mainWindowSpec(Program& p);

}  // namespace qtc
