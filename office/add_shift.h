#pragma once
// "Add Shift" in SHIFTS RECORDED: the window addshift, where the office records a shift that
// was never clocked (a missed punch): the employee chosen from employee.dbf, the date, the
// start and end times. The hours are worked out as END SHIFT works them out and shown in a
// question before anything is stored; a shift that overlaps another shift of the same person
// is refused with a message naming that shift.

#include "commands/program.h"
#include "ui/window.h"

namespace qtc {

inline constexpr const char* kAddShiftWindow = "addshift";

// The window addshift. Constructing it defines nothing.
struct AddShiftWindow : ui::Window {
    explicit AddShiftWindow(ui::Toolkit& toolkit);
    ui::Label nameLabel;
    ui::ComboBox cName;  // the employees' names
    ui::Label dateLabel;
    ui::DateBox dShiftDate;
    ui::Label startLabel;
    ui::TextBox eStart;  // HH:MM or HH:MM:SS
    ui::Label endLabel;
    ui::TextBox eEnd;
    ui::Label timesHint;
    ui::Button addButton, closeButton;
};

// The shift records window's "Add Shift" button: shows addshift with the names of the
// employee table (records marked deleted and blank names left out) and today's date; returns
// once the window has closed. With no employee to choose it says so and shows nothing.
void openAddShiftWindow(Program& p);

// addshift's "Add Shift" button. Reads the window; refuses a time that is no time of day, an
// end equal to the start, a shift that starts after now, or an overlap with a shift of the same
// name in the shift table (marked deleted ones aside; an open shift counts from its start
// onwards) or in an archived period, each with a message, the window staying open. An end earlier
// than the start ends the next day. Otherwise asks with the worked time; Yes appends the closed
// shift to shiftrecord.dbf (fields as END SHIFT writes them), writes it to disk and to the audit
// trail, refreshes the shift records browser, says so and closes the window.
void addShift(Program& p);

}  // namespace qtc
