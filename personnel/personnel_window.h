#pragma once
// The personnel window: ten boxes showing one employee record of employee.dbf and the
// buttons that step through, add, change and remove employees (employee_records.h).

#include <memory>

#include "commands/program.h"
#include "personnel/employee_records.h"
#include "ui/window_definition.h"

namespace qtc {

// The main window's EMPLOYEE button. Opens employee.dbf into the current work area and shows
// the window `personnel` on record 1; returns when the window has closed. While the window is
// open, a second call only brings it to the front. A table held by another program gets a
// message and no window; a missing employee.dbf goes to the failure handler.
void PERSONNELDEPT(Program& p);

// The window with its 26 controls in definition (= tab) order; the button actions work on
// `p` and share `shown`.
ui::WindowSpec personnelWindowSpec(Program& p, const std::shared_ptr<ShownEmployee>& shown);

}  // namespace qtc
