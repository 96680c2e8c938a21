#pragma once
// The personnel window: ten boxes showing one employee record and the buttons that step
// through, add, change and remove employees (employee_records.h).

#include "commands/program.h"
#include "store/time_clock_store.h"
#include "ui/window.h"

namespace qtc {

// The window `personnel` with its 26 controls in definition order; Tab goes down the boxes,
// then down the buttons. Each text box takes no more characters than its field in `widths`
// holds bytes (no limit of its own where the width is 0), so a record is never shown cut.
// Constructing it defines nothing; its buttons do nothing until openPersonnelWindow binds them.
struct PersonnelWindow : ui::Window {
    explicit PersonnelWindow(ui::Toolkit& toolkit, const EmployeeWidths& widths = {});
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

// The main window's EMPLOYEE button. Asks the store for the widths of the employee fields,
// then shows the window `personnel` on record 1; returns when the window has closed. The window
// holds no table while it is open. While it is open, a second call only brings it to the front.
// Employee records the store cannot reach (a table held by another program) get a message and
// no window; a missing employee.dbf goes to the failure handler.
void openPersonnelWindow(Program& p);

}  // namespace qtc
