#pragma once
// The commands behind the personnel window's buttons: stepping through employee.dbf, adding,
// changing and removing an employee, and filling the ten boxes from a record.
//
// Every command acts on the table open under the alias EMPLOYEE, whichever work area holds
// it, and reopens employee.dbf when no area does; the current work area is the same when a
// command ends as when it began, so the tables of other windows are never touched. Change,
// remove and navigation start from the record the boxes show (ShownEmployee), not from
// wherever another command left the employee table.
//
// The caller must have the window `personnel` open (its ten text boxes are read and set).

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "commands/program.h"
#include "personnel/personnel_window.h"

namespace qtc {

// Which record of employee.dbf the personnel window's boxes show. Owned by the open window
// (its button actions share it); lives exactly as long as one opening of the window.
struct ShownEmployee {
    std::int64_t record = 0;  // record number; 0 while the boxes show no record (blanks)
};

// A text box of the personnel window and the field of the employee record it belongs to.
struct EmployeeBox {
    ui::TextBox PersonnelWindow::*box;
    std::string_view field;
    std::string_view label;  // as messages name the box
    bool numeric = false;    // the pay-rate box: shows and reads a number
};

// The ten boxes in the order every command handles them; the last is the numeric one.
inline constexpr std::array<EmployeeBox, 10> kEmployeeBoxes{{
    {&PersonnelWindow::eName, "NAME", "Name"},
    {&PersonnelWindow::eAddress, "ADDRESS", "Address"},
    {&PersonnelWindow::eCity, "CITY", "City"},
    {&PersonnelWindow::eProvince, "PROVINCE", "Province"},
    {&PersonnelWindow::ePostal, "POSTAL", "Postal Code"},
    {&PersonnelWindow::eCountry, "COUNTRY", "Country"},
    {&PersonnelWindow::ePhone1, "PHONE1", "Phone 1"},
    {&PersonnelWindow::ePhone2, "PHONE2", "Phone 2"},
    {&PersonnelWindow::eEmail, "EMAIL", "Email"},
    {&PersonnelWindow::ePayrate, "PAYRATE", "Pay Rate", true},
}};

// Messages the commands show.
inline constexpr std::string_view kAddedMessage = "Employee Added!";
inline constexpr std::string_view kChangedMessage = "Employee Record Changed!!";
inline constexpr std::string_view kDeletedMessage = "Employee Record Deleted!!";
inline constexpr std::string_view kNothingToChangeMessage =
    "No employee record is shown, so nothing was changed.";
// Asked when the pay-rate box is empty; Yes stores 0.00, No stores nothing.
inline constexpr std::string_view kNoPayRateQuestion =
    "no pay rate: this employee's gross pay will be 0.00 - store anyway?";
inline constexpr std::string_view kNothingToRemoveMessage =
    "No employee record is shown, so nothing was removed.";

// "Previous Record" and "Next Record": the record before or after the shown one (the first or
// the last one at the ends), marked deleted or not.
void previousEmployee(Program& p, ShownEmployee& shown);
void nextEmployee(Program& p, ShownEmployee& shown);
// Fills the ten boxes from the current record of the employee table (blanks at the end of
// the table) and remembers that record as the shown one.
void showEmployee(Program& p, ShownEmployee& shown);
// "Add Person", "Change Info", "Remove Employee": store the boxes as a new record, store them
// into the shown record, remove the shown record (after a question, No by default); each
// written to disk at once.
void addEmployee(Program& p, ShownEmployee& shown);
void changeEmployee(Program& p, ShownEmployee& shown);
void removeEmployee(Program& p, ShownEmployee& shown);
// The question "Remove Employee" asks before it removes the employee stored as `storedName`.
std::string removeQuestion(std::string_view storedName);

// The message refusing a typed pay rate (not empty) that a numeric field of this width and
// these decimals cannot hold exactly as typed: not a number, negative, more decimals than the
// field keeps, or too wide (naming the largest value the field holds); empty when it fits.
std::string payRateRefusal(std::string_view typed, int width, int decimals);

}  // namespace qtc
