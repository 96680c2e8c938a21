#pragma once
// The commands behind the personnel window's buttons: stepping through the employee records,
// adding, changing and removing an employee, and filling the ten boxes from a record.
//
// Every command goes through the program's store (storeOf) and holds nothing from one press to
// the next: the store takes the employee records for the one command and gives them back, so
// no other program is kept out while the window waits for a person. Change, remove and
// navigation start from the record the boxes show (ShownEmployee).
//
// The caller must have the window `personnel` open (its ten text boxes are read and set).

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "commands/program.h"
#include "personnel/personnel_window.h"
#include "store/employee_rules.h"

namespace qtc {

// Which employee record the personnel window's boxes show. Owned by the open window (its button
// actions share it); lives exactly as long as one opening of the window.
struct ShownEmployee {
    std::int64_t record = 0;  // record number; 0 while the boxes show no record (blanks)
    // The widths of the employee fields when the window opened: the boxes' limits, and how a
    // shown text is padded when a box is compared with it.
    EmployeeWidths widths;
};

// A text box of the personnel window and the field of the employee record it belongs to.
struct EmployeeBox {
    ui::TextBox PersonnelWindow::*box;
    EmployeeField field;
    bool numeric = false;  // the pay-rate box: shows and reads a number
};

// The ten boxes in the order every command handles them; the last is the numeric one.
inline constexpr std::array<EmployeeBox, 10> kEmployeeBoxes{{
    {&PersonnelWindow::eName, EmployeeField::Name},
    {&PersonnelWindow::eAddress, EmployeeField::Address},
    {&PersonnelWindow::eCity, EmployeeField::City},
    {&PersonnelWindow::eProvince, EmployeeField::Province},
    {&PersonnelWindow::ePostal, EmployeeField::Postal},
    {&PersonnelWindow::eCountry, EmployeeField::Country},
    {&PersonnelWindow::ePhone1, EmployeeField::Phone1},
    {&PersonnelWindow::ePhone2, EmployeeField::Phone2},
    {&PersonnelWindow::eEmail, EmployeeField::Email},
    {&PersonnelWindow::ePayrate, EmployeeField::PayRate, true},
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
// Fills the ten boxes from record `record` (blanks when there is none) and remembers it as the
// shown one. When the store cannot be read its message is shown and the boxes stay as they are.
void showEmployeeRecord(Program& p, ShownEmployee& shown, std::int64_t record);
// "Add Person", "Change Info", "Remove Employee": store the boxes as a new record, store them
// into the shown record (a rename first asks whether the old name's shifts move, Yes by
// default), remove the shown record (after a question, No by default); each stored at once.
void addEmployee(Program& p, ShownEmployee& shown);
void changeEmployee(Program& p, ShownEmployee& shown);
void removeEmployee(Program& p, ShownEmployee& shown);
// The question "Remove Employee" asks before it removes the employee stored as `storedName`.
std::string removeQuestion(std::string_view storedName);
// The question "Change Info" asks on a rename before anything is stored, when `count` shifts
// are recorded under the old name.
std::string moveShiftsQuestion(std::int64_t count, std::string_view oldName,
                               std::string_view newName);

}  // namespace qtc
