#pragma once
// The door PIN of an employee, set and cleared by the office from the personnel window's
// "Door PIN" button. The PIN is typed twice in hidden boxes, checked for its form (4 to 8
// digits) and handed to the store only as its salted hash; it is never shown, stored or logged.
// The store keeps it under the employee's stored name, so a rename (Change Info) carries it and
// a removal drops it.

#include <string>

#include "commands/program.h"

namespace qtc {

// The "Door PIN" button: for the employee whose stored name the Name box shows, asks for a
// new PIN (twice) and stores its hash, or, left empty, clears the PIN after a question. A name
// the employee records do not hold is refused: the PIN belongs to a stored employee.
void changeEmployeePin(Program& p);

// After Change Info stored `newName` in the place of `oldName`: the PIN goes with the name.
void carryPinToNewName(Program& p, const std::string& oldName, const std::string& newName);
// After Remove Employee: the PIN of `name` goes, so a later employee of that name has none.
void dropPinOf(Program& p, const std::string& name);

}  // namespace qtc
