#include "app/main_window.h"

#include <algorithm>
#include <array>
#include <string>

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

ui::ControlDefinition clockDefinition() {
    ui::ControlDefinition label = ui::makeControl("Clock_1", 258, 250, 260, 40);
    label.fontSize = 11;
    label.bold = true;
    label.centered = true;
    return label;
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
      calendarLabel(*this, calendarLabelDefinition()),
      clock(*this, clockDefinition()) {
    clock.setLiveText([&p] { return clockText(p.clock.now()); });
    mutableDefinition().main = true;
    mutableDefinition().icon = kMainIcon;
}

std::string clockText(const DateTime& now) {
    static constexpr std::array<const char*, 7> kDays = {"Thursday", "Friday", "Saturday",
                                                         "Sunday",   "Monday", "Tuesday",
                                                         "Wednesday"};  // from 1970-01-01
    static constexpr std::array<const char*, 12> kMonths = {
        "January", "February", "March",     "April",   "May",      "June",
        "July",    "August",   "September", "October", "November", "December"};
    const Date today{now.year, now.month, now.day};
    const long long days = today.dayNumber();
    const std::size_t weekday = static_cast<std::size_t>(((days % 7) + 7) % 7);
    const std::size_t month = static_cast<std::size_t>(std::clamp(now.month, 1, 12) - 1);
    return std::string(kDays[weekday]) + ", " + kMonths[month] + " " + std::to_string(now.day) +
           ", " + std::to_string(now.year) + "\n" + timeOfDayText(now);
}

void runMainWindow(Program& p) {
    RoutineGuard routine(p.routines, "MAIN", __LINE__);
    resetProgramState(p);
    const MainWindow window(p.ui, p);
    window.define();
    window.show();
}

}  // namespace qtc
