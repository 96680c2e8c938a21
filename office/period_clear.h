#pragma once
// "Clear Payroll for next period": empties the shift table for the next pay period.

#include "commands/program.h"

namespace qtc {

// Clears the pay period through the store: it first asks, saying how many shifts go and how many
// are kept (those still open, or to check); No changes nothing. The store keeps the removed
// shifts as an archived period first (on the folder's tables a dated copy in archive/); when it
// cannot, nothing is cleared and a message says why, as it does for a table held by another
// program. Afterwards the shift records browser shows what is left.
void clearPayPeriod(Program& p);

}  // namespace qtc
