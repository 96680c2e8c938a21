#pragma once
// The personnel window: ten boxes showing one employee record of employee.dbf and the
// buttons that step through, add, change and remove employees (employee_records.h).

#include "commands/program.h"
#include "ui/window.h"

namespace qtc {

// The window `personnel` with its 26 controls in definition order; Tab goes down the boxes,
// then down the buttons. Constructing it
// defines nothing; its buttons do nothing until openPersonnelWindow binds them.
struct PersonnelWindow : ui::Window {
    explicit PersonnelWindow(ui::Toolkit& toolkit);
    ui::Label nameLabel, addressLabel, cityLabel, provinceLabel, countryLabel, phone1Label,
        phone2Label, emailLabel;
    ui::TextBox eName, eAddress, eCity;
    ui::Label payRateLabel;
    ui::TextBox eProvince, ePostal, eCountry, ePhone1;
    ui::Button previousButton, nextButton, addButton, changeButton, removeButton;
    ui::Label postalLabel;
    ui::TextBox ePhone2;
    ui::Button closeButton;
    ui::TextBox eEmail, ePayrate;
    ui::Button pinButton;  // the door PIN (pin_dialog.h)
};

// The main window's EMPLOYEE button. Opens employee.dbf into the current work area and shows
// the window `personnel` on record 1; returns when the window has closed. While the window is
// open, a second call only brings it to the front. A table held by another program gets a
// message and no window; a missing employee.dbf goes to the failure handler.
void openPersonnelWindow(Program& p);

}  // namespace qtc
