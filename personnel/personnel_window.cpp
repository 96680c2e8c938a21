#include "personnel/personnel_window.h"

#include <string>
#include <utility>

#include "commands/table_handle.h"
#include "tables/routine_stack.h"

namespace qtc {
namespace {

constexpr ui::Color kRed{255, 0, 0};

ui::ControlSpec label(std::string name, int top, int left, int width, int height,
                      std::string text) {
    ui::ControlSpec c = ui::makeControl(ui::ControlKind::Label, std::move(name), top, left, width,
                                        height, std::move(text));
    c.fontSize = 12;
    return c;
}

ui::ControlSpec textBox(std::string name, int top, int left, int width, int height) {
    return ui::makeControl(ui::ControlKind::TextBox, std::move(name), top, left, width, height);
}

// The name and pay-rate boxes stand out: Arial 12, bold, red.
ui::ControlSpec redBox(std::string name, int top, int left, int width, int height) {
    ui::ControlSpec c = textBox(std::move(name), top, left, width, height);
    c.fontSize = 12;
    c.bold = true;
    c.textColor = kRed;
    return c;
}

}  // namespace

ui::WindowSpec personnelWindowSpec(Program& p, const std::shared_ptr<ShownEmployee>& shown) {
    // Each action holds the window's shown record; the Program outlives every window.
    auto run = [&p, shown](void (*command)(Program&, ShownEmployee&)) {
        return [&p, shown, command] { command(p, *shown); };
    };
    ui::WindowSpec w;
    w.name = std::string(kPersonnelWindow);
    w.title = "Personnel Department";
    w.width = 630;
    w.height = 457;
    w.controls = {
        label("Label_1", 30, 40, 80, 30, "Name:"),
        label("Label_2", 70, 40, 80, 20, "Address:"),
        label("Label_3", 100, 40, 70, 30, "City"),
        label("Label_4", 130, 40, 70, 30, "Province"),
        label("Label_5", 200, 40, 70, 20, "Country"),
        label("Label_6", 240, 40, 80, 20, "Phone 1:"),
        label("Label_7", 270, 40, 80, 30, "Phone 2:"),
        label("Label_8", 310, 40, 80, 20, "Email:"),
        redBox("eName", 30, 130, 260, 20),
        textBox("eAddress", 70, 130, 250, 20),
        textBox("eCity", 100, 130, 200, 20),
        label("Label_10", 360, 40, 80, 30, "Pay Rate"),
        textBox("eProvince", 130, 130, 200, 20),
        textBox("ePostal", 160, 130, 120, 20),
        textBox("eCountry", 200, 130, 140, 20),
        textBox("ePhone1", 240, 130, 120, 24),
        ui::makeButton("Button_1", 20, 450, 140, "Previous Record", run(PREVREC)),
        ui::makeButton("Button_2", 80, 450, 140, "Next Record", run(NEXTREC)),
        ui::makeButton("Button_3", 160, 460, 100, "Add Person", run(ADDPERSON)),
        ui::makeButton("Button_4", 210, 460, 100, "Change Info", run(CHANGEPERSONINFO)),
        ui::makeButton("Button_5", 250, 460, 120, "Remove Employee", run(REMOVEPERSON)),
        // 90 wide, not 80: "Postal Code" in Arial 12 is about 87 pixels and would wrap to
        // "Postal" alone; 90 still ends where the boxes begin.
        label("Label_9", 160, 40, 90, 20, "Postal Code"),
        textBox("ePhone2", 270, 130, 120, 24),
        ui::makeButton("Button_6", 340, 460, 100, "Close Window",
                       [&p] { p.ui.release(std::string(kPersonnelWindow)); }),
        textBox("eEmail", 310, 130, 220, 20),
        redBox("ePayrate", 360, 130, 120, 24),
    };
    w.controls.back().numeric = true;
    return w;
}

void PERSONNELDEPT(Program& p) {
    RoutineGuard guard(p.routines, "PERSONNELDEPT", __LINE__);
    const std::string name(kPersonnelWindow);
    if (p.ui.isDefined(name)) {
        p.ui.bringToFront(name);
        return;
    }
    {
        // Into the current area; it stays open there after the window has closed.
        TableHandle employees = TableHandle::open(p, "employee.dbf", TableHandle::AtEnd::KeepOpen);
        if (!employees) return;
        employees.gotoRecord(1);
    }
    auto shown = std::make_shared<ShownEmployee>();
    p.ui.defineWindow(personnelWindowSpec(p, shown));
    // The boxes show the current record from the start, so no button acts on a record
    // nobody has seen.
    SHOWEMPLOYEE(p, *shown);
    p.ui.center(name);
    p.ui.activate(name);
}

}  // namespace qtc
