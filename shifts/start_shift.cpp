#include "shifts/start_shift.h"

namespace qtc {
// Placeholder until the command lands.
void STARTSHIFT1(Program& p) { p.ui.msgInfo("This command is not available yet."); }
}  // namespace qtc
namespace qtc {
void STARTSHIFT(Program&) {}
}  // namespace qtc
