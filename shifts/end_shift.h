#pragma once
// END SHIFT: the endscr window, its button's procedure, and CALCULATEPAY, which completes one
// shift record.
//
// ENDSHIFT closes every open, undeleted shift whose NAME equals the entry (namesMatch), in
// record order, each with its own end time read when the scan reaches it and its own
// worked-time message; then it says "Process Completed!", or that no open shift was found.
// Afterwards the current area is empty and stays current; the other areas are as they were.

#include <string>

#include "commands/program.h"
#include "commands/table_handle.h"
#include "tables/date.h"

namespace qtc {

void ENDSHIFT1(Program& p);  // main window's END SHIFT button
void ENDSHIFT(Program& p);   // endscr's Button_1

// Completes the current record of `shifts`, the shift being closed, whose END already holds
// `END` written on `endDate`. Shows the worked time (from SHIFTDATE at `START` to
// `endDate` at `END`) and waits for OK, then writes HOURS and sets DONE. Hours too large for the
// HOURS field are written as 0 and the message says so.
void CALCULATEPAY(Program& p, TableHandle& shifts, const std::string& START, const std::string& END,
                  const Date& endDate);

}  // namespace qtc
