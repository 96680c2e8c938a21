#include "shifts/start_shift.h"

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
    const std::string entry = window.eName.value();
    TimeClockStore& store = storeOf(p);
    // Nothing is recorded for a name with a PIN until its PIN is typed; a wrong one (told
    // already) or a cancelled box leaves the person at the window.
    const auto stayAtWindow = [&] {
        if (window.isOpen()) window.eName.selectText();
    };
    if (!doorPinAccepted(p, entry)) return stayAtWindow();
    Outcome<Shift> started = store.startShift(entry, p.clock.now());
    if (!started && started.refusal().kind == RefusalKind::Refused) {
        // A name that differs from an employee's only in case or accents: asked, never guessed.
        const std::optional<std::string> meant = nameMeant(store, entry);
        if (meant && p.ui.askYesNo(didYouMean(*meant), "")) {
            if (!doorPinAccepted(p, *meant)) return stayAtWindow();
            started = store.startShift(*meant, p.clock.now());
        }
    }
    if (!started && started.refusal().kind == RefusalKind::Refused) {
        // The person stays at the window to type the name again.
        showRefusal(p.ui, started.refusal());
        if (window.isOpen()) window.eName.selectText();
        return;
    }
    if (started) {
        const Shift& s = started.value();
        p.ui.showInformation(confirmationOf("Shift Started as Entered!", s.name, s.date, s.start));
    } else {
        showRefusal(p.ui, started.refusal());
    }
    window.close();
}

}  // namespace qtc
