#pragma once
// "Clear Payroll for next period": empties the shift table for the next pay period.

#include "commands/program.h"

namespace qtc {

// Empties shiftrecord.dbf wherever this program holds it (or opens it for the purpose). It
// first asks, saying how many shifts go and how many of them are still open; No changes
// nothing. Before emptying it writes a dated copy into archive/ beside the table; when that
// copy cannot be written completely nothing is cleared and a message says why. A table held
// by another program gets a message naming it. Afterwards the shift records browser shows the
// empty table; a table this command opened itself is closed again and the current work area
// is the one that was current before.
void clearPayPeriod(Program& p);

}  // namespace qtc
