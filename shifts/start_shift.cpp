#include "shifts/start_shift.h"

#include "store/time_clock_store.h"
#include "tables/routine_stack.h"

namespace qtc {
namespace {

ui::ControlDefinition yourNameLabel() {
    ui::ControlDefinition label = ui::makeControl("Label_1", 20, 80, 120, 24, "Your Name");
    label.fontSize = 14;
    label.textColor = ui::Color{0, 0, 255};
    label.centered = true;
    return label;
}

}  // namespace

StartShiftWindow::StartShiftWindow(ui::Toolkit& toolkit)
    : ui::Window(toolkit, "startscr", "START SHIFT", 311, 215),
      yourName(*this, yourNameLabel()),
      startButton(*this, ui::makeButton("Button_1", 110, 100, 100, "START SHIFT")),
      eName(*this, ui::makeControl("eName", 60, 50, 211, 25)) {
    // Typed at once, sent with Enter.
    setFocusControl(eName);
    setDefaultButton(startButton);
}

void openStartShiftWindow(Program& p) {
    RoutineGuard guard(p.routines, "STARTSHIFT1", __LINE__);
    StartShiftWindow window(p.ui);
    if (window.bringToFrontIfOpen()) return;
    window.startButton.onPress([&p] { startShift(p); });
    window.eName.setSuggestions(storeOf(p).employeeNames());
    window.define();
    window.show();
}

void startShift(Program& p) {
    RoutineGuard guard(p.routines, "STARTSHIFT", __LINE__);
    const StartShiftWindow window(p.ui);
    const Outcome<Shift> started = storeOf(p).startShift(window.eName.value(), p.clock.now());
    if (!started && started.refusal().kind == RefusalKind::Refused) {
        // The person stays at the window to type the name again.
        p.ui.msgWarning(started.refusal().message);
        if (window.isOpen()) window.eName.selectText();
        return;
    }
    if (started) {
        p.ui.msgInfo("Shift Started as Entered!");
    } else {
        p.ui.msgWarning(started.refusal().message);
    }
    window.release();
}

}  // namespace qtc
