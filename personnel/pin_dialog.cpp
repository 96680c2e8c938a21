/*
 * Sets, replaces and clears an employee's door PIN, and keeps it in step when the employee is
 * renamed or removed. The dialog reads the name from the personnel window, confirms that the store
 * knows it, then asks for the PIN; until it calls clearPin or setPin, a return leaves the stored
 * PIN unchanged. The rename and removal functions run once the employee record has been changed or
 * removed, so a failure there gives a warning and undoes nothing.
 */
#include "personnel/pin_dialog.h"

#include <algorithm>
#include <optional>

#include "base/routine_stack.h"
#include "personnel/personnel_window.h"
#include "store/messages.h"
#include "store/pins.h"
#include "store/time_clock_store.h"

namespace qtc {
namespace {

constexpr const char* kTitle = "Door PIN";

// Wipes the typed PINs however the dialog ends.
struct TypedPins {
    std::optional<std::string> first, second;
    TypedPins() = default;
    // Neither copied nor moved, so the typed text stays in this one object, whose destructor wipes
    // it on every return path.
    TypedPins(const TypedPins&) = delete;
    TypedPins& operator=(const TypedPins&) = delete;
    TypedPins(TypedPins&&) = delete;
    TypedPins& operator=(TypedPins&&) = delete;
    ~TypedPins() {
        if (first) wipePin(*first);
        if (second) wipePin(*second);
    }
};

}  // namespace

void changeEmployeePin(Program& p) {
    RoutineGuard guard(p.routines, "EMPLOYEEPIN", __LINE__);
    const PersonnelWindow window(p.ui);
    TimeClockStore& store = storeOf(p);
    // The search below compares exactly, so it relies on pinKey giving the name in the form
    // employeeNames lists.
    const std::string name = pinKey(window.eName.value());
    const std::vector<std::string> stored = store.employeeNames();
    if (name.empty() || std::find(stored.begin(), stored.end(), name) == stored.end()) {
        p.ui.showWarning(
            "A door PIN belongs to a stored employee, and the employee records hold no one named " +
            inQuotes(name) +
            ".\nShow the employee (Previous Record, Next Record) or store the name first (Add "
            "Person, Change Info).\nNothing was changed.");
        return;
    }
    const Outcome<PinState> state = store.pinOf(name);
    if (!state) {
        showRefusal(p.ui, state.refusal());
        return;
    }
    const bool had = state.value().hasPin();
    TypedPins typed;
    typed.first = p.ui.askPassphrase(
        had ? "New door PIN of " + inQuotes(name) + " (4 to 8 digits).\nLeave it empty to clear " +
                  "the PIN: then no PIN is asked at the door."
            : "Door PIN of " + inQuotes(name) +
                  " (4 to 8 digits): START SHIFT and END SHIFT will ask for it.",
        kTitle);
    // An unset value means the box was cancelled; a present but empty one asks to clear the PIN,
    // which does nothing when there is none.
    if (!typed.first) return;
    if (typed.first->empty()) {
        if (!had) return;
        if (!p.ui.askYesNo("Clear the door PIN of " + inQuotes(name) + "?", kTitle)) return;
        const Outcome<bool> cleared = store.clearPin(name);
        if (!cleared) {
            showRefusal(p.ui, cleared.refusal());
            return;
        }
        p.ui.showInformation("The door PIN of " + inQuotes(name) +
                             " is cleared: no PIN is asked at the door.");
        return;
    }
    if (const auto refusal = pinFormRefusal(*typed.first)) {
        showRefusal(p.ui, *refusal);
        return;
    }
    typed.second = p.ui.askPassphrase("The same PIN again:", kTitle);
    if (!typed.second) return;
    if (*typed.second != *typed.first) {
        p.ui.showWarning("The two PINs typed differ.\nNothing was changed.");
        return;
    }
    const std::string hash = hashPin(*typed.first);
    // An empty hash is how hashPin reports failure; returning here keeps it from reaching setPin.
    if (hash.empty()) {
        p.ui.showWarning(
            "The PIN could not be made safe to keep (not enough memory).\nNothing "
            "was changed.");
        return;
    }
    const Outcome<bool> set = store.setPin(name, hash);
    if (!set) {
        showRefusal(p.ui, set.refusal());
        return;
    }
    p.ui.showInformation("The door PIN of " + inQuotes(name) +
                         " is set: START SHIFT and END SHIFT ask for it.");
}

// changeEmployee calls this only when namesMatch finds the old and new names different, so
// changing just a pay rate leaves the PIN alone.
void carryPinToNewName(Program& p, const std::string& oldName, const std::string& newName) {
    const Outcome<bool> moved = storeOf(p).movePin(oldName, newName);
    if (!moved) {
        p.ui.showWarning("The door PIN of " + inQuotes(pinKey(oldName)) +
                         " could not be moved to the new name:\n" + moved.refusal().message);
    }
}

// removeEmployee passes the name from the removed record, since the boxes may have been typed
// over.
void dropPinOf(Program& p, const std::string& name) {
    const Outcome<bool> dropped = storeOf(p).clearPin(name);
    if (!dropped) {
        p.ui.showWarning("The door PIN of " + inQuotes(pinKey(name)) + " could not be removed:\n" +
                         dropped.refusal().message);
    }
}

}  // namespace qtc
