#include "app/main_window.h"

#include "payroll/shift_records.h"
#include "personnel/personnel_window.h"
#include "shifts/end_shift.h"
#include "shifts/start_shift.h"
#include "tables/routine_stack.h"

namespace qtc {
namespace {

void resetProgramState(Program& p) {
    RoutineGuard routine(p.routines, "STARTUP", __LINE__);
    p.eName.assign(1, ' ');
    p.engine.select(1);
}

ui::ControlDefinition commandButton(Program& p, std::string name, int top, int width,
                                    std::string text, void (*command)(Program&)) {
    return ui::makeButton(std::move(name), top, 40, width, std::move(text),
                          [&p, command] { command(p); });
}

ui::ControlDefinition calendarLabelDefinition() {
    ui::ControlDefinition label =
        ui::makeControl("Label_2", 50, 280, 200, 20, "CALENDAR (REFERENCE)");
    label.fontSize = 10;
    label.bold = true;
    label.centered = true;
    return label;
}

}  // namespace

MainWindow::MainWindow(ui::Toolkit& toolkit, Program& p)
    : ui::Window(toolkit, "Main", kMainTitle, 550, 350),
      startShiftButton(*this,
                       commandButton(p, "Button_4", 50, 100, "START SHIFT", &openStartShiftWindow)),
      endShiftButton(*this,
                     commandButton(p, "Button_2", 90, 100, "END SHIFT", &openEndShiftWindow)),
      employeeButton(*this,
                     commandButton(p, "Button_3", 180, 150, "EMPLOYEE", &openPersonnelWindow)),
      shiftsRecordedButton(*this, commandButton(p, "Button_5", 220, 150, "SHIFTS RECORDED",
                                                &openShiftRecordsWindow)),
      // Width and height 0: the calendar takes its own minimum size.
      calendar(*this, ui::makeControl("MonthCal_1", 90, 270, 0, 0)),
      calendarLabel(*this, calendarLabelDefinition()) {
    mutableDefinition().main = true;
    mutableDefinition().icon = kMainIcon;
}

void runMainWindow(Program& p) {
    RoutineGuard routine(p.routines, "MAIN", __LINE__);
    resetProgramState(p);
    const MainWindow window(p.ui, p);
    window.define();
    window.show();
}

}  // namespace qtc
