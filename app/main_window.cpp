#include "app/main_window.h"

#include "payroll/shift_records.h"
#include "personnel/personnel_window.h"
#include "shifts/end_shift.h"
#include "shifts/start_shift.h"
#include "tables/routine_stack.h"

namespace qtc {

void STARTUP(Program& p) {
    RoutineGuard routine(p.routines, "STARTUP", __LINE__);
    p.eName.assign(1, ' ');
    p.engine.select(1);
}

ui::WindowSpec mainWindowSpec(Program& p) {
    using ui::ControlKind;
    ui::WindowSpec w;
    w.name = "Main";
    w.title = kMainTitle;
    w.width = 550;
    w.height = 350;
    w.main = true;
    w.icon = kMainIcon;

    auto button = [&p](std::string name, int top, int left, int width, std::string text,
                       void (*command)(Program&)) {
        return ui::makeButton(std::move(name), top, left, width, std::move(text),
                              [&p, command] { command(p); });
    };
    w.controls.push_back(button("Button_4", 50, 40, 100, "START SHIFT", &STARTSHIFT1));
    w.controls.push_back(button("Button_2", 90, 40, 100, "END SHIFT", &ENDSHIFT1));
    w.controls.push_back(button("Button_3", 180, 40, 150, "EMPLOYEE", &PERSONNELDEPT));
    w.controls.push_back(button("Button_5", 220, 40, 150, "SHIFTS RECORDED", &SHIFTRECORDS));

    // Width and height 0: the calendar takes its own minimum size.
    w.controls.push_back(ui::makeControl(ControlKind::MonthCalendar, "MonthCal_1", 90, 270, 0, 0));

    ui::ControlSpec label =
        ui::makeControl(ControlKind::Label, "Label_2", 50, 280, 200, 20, "CALENDAR (REFERENCE)");
    label.fontSize = 10;
    label.bold = true;
    label.centered = true;
    w.controls.push_back(label);
    return w;
}

void MAIN(Program& p) {
    RoutineGuard routine(p.routines, "MAIN", __LINE__);
    STARTUP(p);
    p.ui.defineWindow(mainWindowSpec(p));
    p.ui.center("Main");
    p.ui.activate("Main");
}

}  // namespace qtc
