#include "app/main_window.h"

#include "payroll/shift_records.h"
#include "personnel/personnel_window.h"
#include "shifts/end_shift.h"
#include "shifts/start_shift.h"
#include "tables/routine_stack.h"

namespace qtc {

void STARTUP(Program& p) {
    RoutineGuard routine(p.routines, "STARTUP", __LINE__);
    p.eName = " ";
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
        ui::ControlSpec c;
        c.name = std::move(name);
        c.kind = ControlKind::Button;
        c.top = top;
        c.left = left;
        c.width = width;
        c.height = 28;
        c.text = std::move(text);
        c.fontName = "Arial";
        c.fontSize = 9;
        c.action = [&p, command] { command(p); };
        return c;
    };
    w.controls.push_back(button("Button_4", 50, 40, 100, "START SHIFT", &STARTSHIFT1));
    w.controls.push_back(button("Button_2", 90, 40, 100, "END SHIFT", &ENDSHIFT1));
    w.controls.push_back(button("Button_3", 180, 40, 150, "EMPLOYEE", &PERSONNELDEPT));
    w.controls.push_back(button("Button_5", 220, 40, 150, "SHIFTS RECORDED", &SHIFTRECORDS));

    ui::ControlSpec calendar;
    calendar.name = "MonthCal_1";
    calendar.kind = ControlKind::MonthCalendar;
    calendar.top = 90;
    calendar.left = 270;
    calendar.width = 0;  // its own minimum size
    calendar.height = 0;
    calendar.fontName = "Arial";
    calendar.fontSize = 9;
    w.controls.push_back(calendar);

    ui::ControlSpec label;
    label.name = "Label_2";
    label.kind = ControlKind::Label;
    label.top = 50;
    label.left = 280;
    label.width = 200;
    label.height = 20;
    label.text = "CALENDAR (REFERENCE)";
    label.fontName = "Arial";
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
