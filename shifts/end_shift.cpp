#include "shifts/end_shift.h"

namespace qtc {
// Placeholder until the command lands.
void ENDSHIFT1(Program& p) { p.ui.msgInfo("This command is not available yet."); }
}  // namespace qtc
namespace qtc {
void ENDSHIFT(Program&) {}
}  // namespace qtc
