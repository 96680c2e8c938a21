/*
 * Decides whether a shift may be recorded for a name, by asking for its PIN and reporting each
 * result to the store's count. endShift calls it again when the person accepts a suggested name.
 */
#include "shifts/door_pin.h"

#include <optional>

#include "store/pins.h"
#include "store/time_clock_store.h"

namespace qtc {

bool doorPinAccepted(Program& p, const std::string& name) {
    TimeClockStore& store = storeOf(p);
    const Outcome<PinState> state = store.pinOf(name);
    if (!state) {
        showRefusal(p.ui, state.refusal());
        return false;
    }
    if (!state.value().hasPin()) return true;
    // Checked before asking, so even the right PIN does not open a locked name early.
    if (const auto until = pinLockedUntil(state.value(), p.clock.now())) {
        p.ui.showWarning(pinLockedMessage(pinKey(name), *until));
        return false;
    }
    std::optional<std::string> typed = p.ui.askPassphrase(pinQuestion(pinKey(name)), kPinBoxTitle);
    if (!typed) return false;
    const bool right = pinMatches(state.value().hash, *typed);
    wipePin(*typed);
    if (right) {
        // A count that cannot be reset now is reset by the next right PIN.
        static_cast<void>(store.recordPinSuccess(name));
        return true;
    }
    const DateTime now = p.clock.now();
    // The failure is recorded before the wait, and the lock is judged at that same moment. If
    // recording fails, the PIN is still refused as wrong.
    const Outcome<PinState> after = store.recordPinFailure(name, now);
    p.wait(kWrongPinWait);
    if (after) {
        if (const auto until = pinLockedUntil(after.value(), now)) {
            p.ui.showWarning(pinLockedMessage(pinKey(name), *until));
            return false;
        }
    }
    p.ui.showWarning(wrongPinMessage());
    return false;
}

}  // namespace qtc
