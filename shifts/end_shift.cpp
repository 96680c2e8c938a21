#include "shifts/end_shift.h"

#include "shifts/worked_time.h"
#include "store/time_clock_store.h"
#include "tables/routine_stack.h"

namespace qtc {
namespace {

ui::ControlDefinition yourNameLabel() {
    ui::ControlDefinition label = ui::makeControl("Label_1", 20, 40, 170, 30, "Your Name");
    label.fontSize = 13;
    label.textColor = ui::Color{0, 0, 255};
    label.centered = true;
    return label;
}

}  // namespace

EndShiftWindow::EndShiftWindow(ui::Toolkit& toolkit)
    : ui::Window(toolkit, "endscr", "END SHIFT", 271, 202),
      yourName(*this, yourNameLabel()),
      endButton(*this, ui::makeButton("Button_1", 110, 80, 100, "End Shift")),
      eName(*this, ui::makeControl("ename", 60, 50, 170, 20)) {
    // Typed at once, sent with Enter.
    setFocusControl(eName);
    setDefaultButton(endButton);
}

void openEndShiftWindow(Program& p) {
    RoutineGuard guard(p.routines, "ENDSHIFT1", __LINE__);
    EndShiftWindow window(p.ui);
    if (window.bringToFrontIfOpen()) return;
    window.endButton.onPress([&p] { endShift(p); });
    window.eName.setSuggestions(storeOf(p).employeeNames());
    window.define();
    window.show();
}

void endShift(Program& p) {
    RoutineGuard guard(p.routines, "ENDSHIFT", __LINE__);
    const EndShiftWindow window(p.ui);
    const Outcome<int> closed = storeOf(p).endShifts(
        window.eName.value(), [&p](const Shift& open, const StoreLimits& limits) {
            return workedTimeOf(p, open, limits);
        });
    if (!closed && closed.refusal().kind == RefusalKind::Refused) {
        // The person stays at the window to type the name again.
        p.ui.msgWarning(closed.refusal().message);
        if (window.isOpen()) window.eName.selectText();
        return;
    }
    if (closed) {
        p.ui.msgInfo("Process Completed!");
    } else {
        p.ui.msgWarning(closed.refusal().message);
    }
    window.release();
}

ShiftClosing workedTimeOf(Program& p, const Shift& open, const StoreLimits& limits) {
    RoutineGuard guard(p.routines, "CALCULATEPAY", __LINE__);
    // The clock is read per shift, after the previous shift's message was dismissed.
    const DateTime now = p.clock.now();
    ShiftClosing closing{timeOfDayText(now), std::nullopt};
    const std::int64_t minutes =
        workedMinutes(open.date, open.start, Date{now.year, now.month, now.day}, closing.end);
    // Checked before anything is stored, so that no asterisks ever reach the table.
    const bool fits =
        limits.hoursWidth <= 0 || hoursFit(minutes, limits.hoursWidth, limits.hoursDecimals);
    p.ui.msgInfo(fits ? workedMessage(minutes) : hoursTooLargeMessage(minutes));
    if (fits) closing.minutes = minutes;
    return closing;
}

}  // namespace qtc
