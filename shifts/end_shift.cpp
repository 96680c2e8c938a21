#include "shifts/end_shift.h"

#include "commands/table_access.h"
#include "shifts/field_values.h"
#include "shifts/name_match.h"
#include "shifts/worked_time.h"
#include "tables/routine_stack.h"
#include "ui/window_definition.h"

namespace qtc {
namespace {

constexpr const char* kWindow = "endscr";
constexpr const char* kShiftFile = "shiftrecord.dbf";

ui::WindowSpec endWindow(Program& p) {
    ui::WindowSpec w;
    w.name = kWindow;
    w.title = "END SHIFT";
    w.width = 271;
    w.height = 202;

    ui::ControlSpec label =
        ui::makeControl(ui::ControlKind::Label, "Label_1", 20, 40, 170, 30, "Your Name");
    label.fontSize = 13;
    label.textColor = ui::Color{0, 0, 255};
    label.centered = true;
    w.controls = {label,
                  ui::makeButton("Button_1", 110, 80, 100, "End Shift", [&p] { ENDSHIFT(p); }),
                  ui::makeControl(ui::ControlKind::TextBox, "ename", 60, 50, 170, 20)};
    return w;
}

std::string quoted(const std::string& entry) { return "\"" + entry + "\""; }

}  // namespace

void ENDSHIFT1(Program& p) {
    RoutineGuard guard(p.routines, "ENDSHIFT1", __LINE__);
    // One window of a name at a time: a second click only brings it forward.
    if (p.ui.isDefined(kWindow)) {
        p.ui.bringToFront(kWindow);
        return;
    }
    if (!openCommandTable(p, kShiftFile)) return;
    p.ui.defineWindow(endWindow(p));
    p.ui.center(kWindow);
    p.ui.activate(kWindow);
}

void ENDSHIFT(Program& p) {
    RoutineGuard guard(p.routines, "ENDSHIFT", __LINE__);
    Engine& e = p.engine;
    const std::string entry = p.ui.getValue(kWindow, "ename");

    if (!openCommandTable(p, kShiftFile)) {
        p.ui.release(kWindow);
        return;
    }
    const FieldDesc* nameField = e.field(e.currentArea(), "NAME");
    const bool tooLong = nameField != nullptr &&
                         trimRight(entry).size() > static_cast<std::size_t>(nameField->width);

    int closed = 0;
    if (!tooLong) {
        for (e.gotoRecord(1); !e.atEnd(); e.skip()) {
            // A shift marked deleted counts nowhere, open or not.
            if (e.isDeleted() || isTrue(e.read("DONE"))) continue;
            if (!namesMatch(entry, textOf(e.read("NAME")))) continue;
            const std::string start = textOf(e.read("START"));
            // The clock is read per shift, after the previous shift's message was dismissed.
            const DateTime now = p.clock.now();
            const std::string end = timeOfDayText(now);
            e.write("END", end);
            CALCULATEPAY(p, start, end, Date{now.year, now.month, now.day});
            ++closed;
        }
    }
    e.close();

    if (tooLong) {
        p.ui.msgInfo("The name " + quoted(entry) +
                     " is longer than any name in the shift table can be, so it matches no "
                     "shift.\r\nNo shift was ended.");
    } else if (closed == 0) {
        p.ui.msgInfo("No open shift was found under the name " + quoted(entry) +
                     ".\r\nNo shift was ended.");
    } else {
        p.ui.msgInfo("Process Completed!");
    }
    p.ui.release(kWindow);
}

void CALCULATEPAY(Program& p, const std::string& START, const std::string& END,
                  const Date& endDate) {
    RoutineGuard guard(p.routines, "CALCULATEPAY", __LINE__);
    Engine& e = p.engine;
    const std::int64_t minutes = workedMinutes(dateOf(e.read("SHIFTDATE")), START, endDate, END);

    // Checked before writing, so that no asterisks ever reach the file. A table without a
    // numeric HOURS is left to the write, which reports it.
    const FieldDesc* hours = e.field(e.currentArea(), "HOURS");
    const bool fits = hours == nullptr || hours->type != FieldType::Numeric ||
                      hoursFit(minutes, hours->width, hours->decimals);

    p.ui.msgInfo(fits ? workedMessage(minutes) : hoursTooLargeMessage(minutes));
    // DMIN, exact: the engine rounds it once to the decimals of HOURS.
    e.write("HOURS", fits ? Value{Fraction{minutes, 60}} : Value{Decimal::whole(0)});
    e.write("DONE", true);
}

}  // namespace qtc
