#include "shifts/end_shift.h"

#include <optional>
#include <string>

#include "base/routine_stack.h"
#include "shifts/door_pin.h"
#include "store/name_fold.h"
#include "store/time_clock_store.h"
#include "store/worked_time.h"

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
    const std::string entry = window.eName.value();
    TimeClockStore& store = storeOf(p);
    // The last shift closed, for the confirmation.
    std::string closedName, closedEnd;
    Date closedOn;
    const auto close = [&](const Shift& open, const StoreLimits& limits) {
        ShiftClosing closing = workedTimeOf(p, open, limits, closedOn);
        closedName = open.name;
        closedEnd = closing.end;
        return closing;
    };
    // Nothing is closed for a name with a PIN until its PIN is typed; a wrong one (told
    // already) or a cancelled box leaves the person at the window.
    const auto stayAtWindow = [&] {
        if (window.isOpen()) window.eName.selectText();
    };
    if (!doorPinAccepted(p, entry)) return stayAtWindow();
    Outcome<int> closed = store.endShifts(entry, close);
    if (!closed && closed.refusal().kind == RefusalKind::Refused) {
        // A name that differs from an employee's only in case or accents: asked, never guessed.
        const std::optional<std::string> meant = nameMeant(store, entry);
        if (meant && p.ui.askYesNo(didYouMean(*meant), "")) {
            if (!doorPinAccepted(p, *meant)) return stayAtWindow();
            closed = store.endShifts(*meant, close);
        }
    }
    if (!closed && closed.refusal().kind == RefusalKind::Refused) {
        // The person stays at the window to type the name again.
        showRefusal(p.ui, closed.refusal());
        if (window.isOpen()) window.eName.selectText();
        return;
    }
    if (closed) {
        p.ui.showInformation(confirmationOf("Process Completed!", closedName, closedOn, closedEnd));
    } else {
        showRefusal(p.ui, closed.refusal());
    }
    window.close();
}

ShiftClosing workedTimeOf(Program& p, const Shift& open, const StoreLimits& limits, Date& endDate) {
    RoutineGuard guard(p.routines, "CALCULATEPAY", __LINE__);
    // The clock is read per shift, after the previous shift's message was dismissed.
    const DateTime now = p.clock.now();
    endDate = Date{now.year, now.month, now.day};
    ShiftClosing closing{timeOfDayText(now), std::nullopt};
    const std::int64_t minutes = workedMinutes(open.date, open.start, endDate, closing.end);
    // Checked before anything is stored, so that no asterisks ever reach the table. The
    // employee cannot enter hours: the payroll list shows the shift to the office.
    const bool fits =
        limits.hoursWidth <= 0 || hoursFit(minutes, limits.hoursWidth, limits.hoursDecimals);
    p.ui.showInformation(fits ? workedMessage(minutes)
                              : tooLongForTheDoorMessage(open.date, open.start));
    if (fits) closing.minutes = minutes;
    return closing;
}

}  // namespace qtc
