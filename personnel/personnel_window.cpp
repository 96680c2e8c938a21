#include "personnel/personnel_window.h"

namespace qtc {
// Placeholder until the command lands.
void PERSONNELDEPT(Program& p) { p.ui.msgInfo("This command is not available yet."); }
}  // namespace qtc
