#include "personnel/personnel_window.h"

#include <memory>
#include <string>
#include <utility>

#include "base/routine_stack.h"
#include "personnel/employee_records.h"
#include "personnel/pin_dialog.h"

namespace qtc {
namespace {

constexpr ui::Color kRed{255, 0, 0};

ui::ControlDefinition label(std::string name, int top, int left, int width, int height,
                            std::string text) {
    ui::ControlDefinition c = ui::makeControl(ui::ControlKind::Label, std::move(name), top, left,
                                              width, height, std::move(text));
    c.fontSize = 12;
    return c;
}

// The name and pay-rate boxes stand out: Arial 12, bold, red.
ui::ControlDefinition redBox(std::string name, int top, int left, int width, int height) {
    ui::ControlDefinition c = ui::makeControl(std::move(name), top, left, width, height);
    c.fontSize = 12;
    c.bold = true;
    c.textColor = kRed;
    return c;
}

// The pay-rate box keeps only what makes a number.
ui::ControlDefinition numeric(ui::ControlDefinition box) {
    box.numeric = true;
    return box;
}

// A box accepts no more characters than its field holds bytes; text with multi-byte
// characters is measured again when it is stored.
ui::ControlDefinition fitTo(ui::ControlDefinition box, const EmployeeWidths& widths,
                            EmployeeField field) {
    box.maxLength = widths.of(field);
    return box;
}

}  // namespace

PersonnelWindow::PersonnelWindow(ui::Toolkit& toolkit, const EmployeeWidths& widths)
    : ui::Window(toolkit, "personnel", "Personnel Department", 630, 457),
      nameLabel(*this, label("Label_1", 30, 40, 80, 30, "Name:")),
      addressLabel(*this, label("Label_2", 70, 40, 80, 20, "Address:")),
      cityLabel(*this, label("Label_3", 100, 40, 70, 30, "City")),
      provinceLabel(*this, label("Label_4", 130, 40, 70, 30, "Province")),
      countryLabel(*this, label("Label_5", 200, 40, 70, 20, "Country")),
      phone1Label(*this, label("Label_6", 240, 40, 80, 20, "Phone 1:")),
      phone2Label(*this, label("Label_7", 270, 40, 80, 30, "Phone 2:")),
      emailLabel(*this, label("Label_8", 310, 40, 80, 20, "Email:")),
      eName(*this, fitTo(redBox("eName", 30, 130, 260, 20), widths, EmployeeField::Name)),
      eAddress(*this, fitTo(ui::makeControl("eAddress", 70, 130, 250, 20), widths,
                            EmployeeField::Address)),
      eCity(*this, fitTo(ui::makeControl("eCity", 100, 130, 200, 20), widths, EmployeeField::City)),
      payRateLabel(*this, label("Label_10", 360, 40, 80, 30, "Pay Rate")),
      eProvince(*this, fitTo(ui::makeControl("eProvince", 130, 130, 200, 20), widths,
                             EmployeeField::Province)),
      ePostal(*this,
              fitTo(ui::makeControl("ePostal", 160, 130, 120, 20), widths, EmployeeField::Postal)),
      eCountry(*this, fitTo(ui::makeControl("eCountry", 200, 130, 140, 20), widths,
                            EmployeeField::Country)),
      ePhone1(*this,
              fitTo(ui::makeControl("ePhone1", 240, 130, 120, 24), widths, EmployeeField::Phone1)),
      previousButton(*this, ui::makeButton("Button_1", 20, 450, 140, "Previous Record")),
      nextButton(*this, ui::makeButton("Button_2", 80, 450, 140, "Next Record")),
      addButton(*this, ui::makeButton("Button_3", 160, 460, 100, "Add Person")),
      changeButton(*this, ui::makeButton("Button_4", 210, 460, 100, "Change Info")),
      removeButton(*this, ui::makeButton("Button_5", 250, 460, 120, "Remove Employee")),
      // 90 wide, not 80: "Postal Code" in Arial 12 is about 87 pixels and would wrap to
      // "Postal" alone; 90 still ends where the boxes begin.
      postalLabel(*this, label("Label_9", 160, 40, 90, 20, "Postal Code")),
      ePhone2(*this,
              fitTo(ui::makeControl("ePhone2", 270, 130, 120, 24), widths, EmployeeField::Phone2)),
      closeButton(*this, ui::makeButton("Button_6", 340, 460, 100, "Close Window")),
      eEmail(*this,
             fitTo(ui::makeControl("eEmail", 310, 130, 220, 20), widths, EmployeeField::Email)),
      ePayrate(*this, numeric(redBox("ePayrate", 360, 130, 120, 24))),
      pinButton(*this, ui::makeButton("Button_7", 295, 460, 100, "Door PIN")) {
    // Tab runs down the boxes as they are laid out, then down the buttons.
    setTabOrder({&eName, &eAddress, &eCity, &eProvince, &ePostal, &eCountry, &ePhone1, &ePhone2,
                 &eEmail, &ePayrate, &previousButton, &nextButton, &addButton, &changeButton,
                 &removeButton, &pinButton, &closeButton});
}

void openPersonnelWindow(Program& p) {
    RoutineGuard guard(p.routines, "PERSONNELDEPT", __LINE__);
    if (PersonnelWindow(p.ui).bringToFrontIfOpen()) return;
    // The boxes' limits come from the fields as they are now, so a longer field than the
    // standard one is shown and stored whole.
    const Outcome<EmployeeWidths> widths = storeOf(p).employeeWidths();
    if (!widths) {
        showRefusal(p.ui, widths.refusal());
        return;
    }
    PersonnelWindow window(p.ui, widths.value());
    // Each action holds the window's shown record; the Program outlives every window.
    auto shown = std::make_shared<ShownEmployee>();
    shown->widths = widths.value();
    auto bind = [&p, shown](ui::Button& button, void (*command)(Program&, ShownEmployee&)) {
        button.onPress([&p, shown, command] { command(p, *shown); });
    };
    bind(window.previousButton, previousEmployee);
    bind(window.nextButton, nextEmployee);
    bind(window.addButton, addEmployee);
    bind(window.changeButton, changeEmployee);
    bind(window.removeButton, removeEmployee);
    window.pinButton.onPress([&p] { changeEmployeePin(p); });
    window.closeButton.onPress([&ui = p.ui, name = window.name()] { ui.closeWindow(name); });
    window.define();
    // The boxes show the current record from the start, so no button acts on a record
    // nobody has seen.
    showEmployeeRecord(p, *shown, 1);
    window.show();
}

}  // namespace qtc
