#include "payroll/shift_records.h"

namespace qtc {
// Placeholder until the command lands.
void SHIFTRECORDS(Program& p) { p.ui.msgInfo("This command is not available yet."); }
}  // namespace qtc
