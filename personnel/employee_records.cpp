#include "personnel/employee_records.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>

#include "base/field_text.h"
#include "base/routine_stack.h"
#include "personnel/pin_dialog.h"
#include "store/messages.h"
#include "store/name_rule.h"

namespace qtc {
namespace {

// What the ten boxes hold: the record to store, and the pay rate as typed (the messages about
// it quote what was typed).
struct TypedEmployee {
    Employee employee;
    std::string rate;
};

TypedEmployee readBoxes(Program& p, std::int64_t record) {
    const PersonnelWindow window(p.ui);
    TypedEmployee typed;
    typed.employee.record = record;
    for (const EmployeeBox& box : kEmployeeBoxes) {
        const std::string text = (window.*box.box).value();
        if (!box.numeric) {
            employeeText(typed.employee, box.field) = text;
            continue;
        }
        typed.rate = std::string(trimRight(trimLeft(text)));
        // A rate that does not read is refused by payRateCheck before anything is stored.
        typed.employee.payRate = Decimal::parseTyped(typed.rate).value_or(Decimal::whole(0));
    }
    return typed;
}

// What the store asks once its own checks have passed: a typed pay rate the field cannot hold
// as typed is refused with a message, and an empty box stores 0.00 only when the person says
// so. A store without a numeric pay rate is left to fail on its own.
std::function<bool(const EmployeeWidths&)> payRateCheck(Program& p, const std::string& typed,
                                                        const std::string& title) {
    return [&p, typed, title](const EmployeeWidths& widths) {
        const int width = widths.of(EmployeeField::PayRate);
        if (width <= 0) return true;
        if (typed.empty()) return p.ui.askYesNo(std::string(kNoPayRateQuestion), title);
        const std::optional<Refusal> refusal = payRateRefusal(typed, width, widths.payRateDecimals);
        if (!refusal) return true;
        showRefusal(p.ui, *refusal);
        return false;
    };
}

// Fills the boxes from `reached` (blanks when it is none). A box is left untouched when it
// already holds the value: a plain box whose text is the field's whole stored text (padded with
// blanks to the field's width), the numeric box whose text reads as the field's number.
void showEmployee(Program& p, ShownEmployee& shown, const std::optional<Employee>& reached) {
    RoutineGuard guard(p.routines, "SHOWEMPLOYEE", __LINE__);
    const PersonnelWindow window(p.ui);
    const int decimals = shown.widths.payRateDecimals;
    Employee blank;
    blank.payRate = Decimal(0, decimals);
    const Employee& e = reached ? *reached : blank;
    for (const EmployeeBox& box : kEmployeeBoxes) {
        const ui::TextBox& control = window.*box.box;
        const std::string current = control.value();
        if (box.numeric) {
            if (Decimal::parseLoose(current) == e.payRate) continue;
            const int shownDecimals =
                shown.widths.of(EmployeeField::PayRate) > 0 ? decimals : e.payRate.decimals();
            control.setValue(e.payRate.rounded(shownDecimals).trimmedText());
            continue;
        }
        const std::string& text = employeeText(e, box.field);
        std::string whole = text;
        const auto width = static_cast<std::size_t>(std::max(shown.widths.of(box.field), 0));
        if (whole.size() < width) whole.append(width - whole.size(), ' ');
        if (current == whole) continue;
        control.setValue(text);
    }
    shown.record = reached ? reached->record : 0;
}

void showReached(Program& p, ShownEmployee& shown,
                 const Outcome<std::optional<Employee>>& reached) {
    if (!reached) {
        showRefusal(p.ui, reached.refusal());
        return;
    }
    showEmployee(p, shown, reached.value());
}

}  // namespace

void showEmployeeRecord(Program& p, ShownEmployee& shown, std::int64_t record) {
    showReached(p, shown, storeOf(p).employeeAt(record));
}

void previousEmployee(Program& p, ShownEmployee& shown) {
    RoutineGuard guard(p.routines, "PREVREC", __LINE__);
    showReached(p, shown, storeOf(p).stepEmployee(shown.record, EmployeeStep::Previous));
}

void nextEmployee(Program& p, ShownEmployee& shown) {
    RoutineGuard guard(p.routines, "NEXTREC", __LINE__);
    showReached(p, shown, storeOf(p).stepEmployee(shown.record, EmployeeStep::Next));
}

void addEmployee(Program& p, ShownEmployee& shown) {
    RoutineGuard guard(p.routines, "ADDPERSON", __LINE__);
    const TypedEmployee typed = readBoxes(p, 0);
    const auto rateAccepted = payRateCheck(p, typed.rate, "Add Person");
    const Outcome<Employee> added = storeOf(p).addEmployee(typed.employee, rateAccepted);
    if (!added) {
        showRefusal(p.ui, added.refusal());
        return;
    }
    // The boxes keep what was typed; the new record is the shown one.
    shown.record = added.value().record;
    p.ui.showInformation(std::string(kAddedMessage));
}

std::string moveShiftsQuestion(std::int64_t count, std::string_view oldName,
                               std::string_view newName) {
    const std::string shiftsText = std::to_string(count) + (count == 1 ? " shift" : " shifts");
    return shiftsText + " in the shift table " + (count == 1 ? "is" : "are") +
           " recorded under the name " + inQuotes(trimRight(oldName)) + ".\nMove " +
           (count == 1 ? "it" : "them") + " to the name " + inQuotes(trimRight(newName)) + "?";
}

void changeEmployee(Program& p, ShownEmployee& shown) {
    RoutineGuard guard(p.routines, "CHANGEPERSONINFO", __LINE__);
    if (shown.record == 0) {
        p.ui.showWarning(std::string(kNothingToChangeMessage));
        return;
    }
    const TypedEmployee typed = readBoxes(p, shown.record);
    const std::string& newName = typed.employee.name;
    std::string oldName;
    EmployeeQuestions ask;
    ask.confirm = payRateCheck(p, typed.rate, "Change Info");
    // Asked before anything is stored, Yes the default: shifts left under the old name are
    // not paid, and END SHIFT no longer finds them under the new one.
    ask.moveShifts = [&](const std::string& stored, std::int64_t count) {
        oldName = stored;
        return p.ui.askYesNoDefaultYes(moveShiftsQuestion(count, stored, newName), "Change Info");
    };
    // The name before the change, for the door PIN that goes with it.
    const Outcome<std::optional<Employee>> before = storeOf(p).employeeAt(shown.record);
    const std::string nameBefore =
        before.ok() && before.value().has_value() ? before.value()->name : std::string();
    const Outcome<EmployeeChange> changed = storeOf(p).changeEmployee(typed.employee, ask);
    if (!changed) {
        showRefusal(p.ui, changed.refusal());
        return;
    }
    p.ui.showInformation(std::string(kChangedMessage));
    const EmployeeChange& change = changed.value();
    // The PIN follows the name, whether or not the shifts do.
    if (!nameBefore.empty() && !namesMatch(nameBefore, change.stored.name))
        carryPinToNewName(p, nameBefore, change.stored.name);
    if (change.shiftsUnderOldName == 0) return;
    const std::int64_t count = change.shiftsUnderOldName;
    if (change.shiftsMoved) {
        p.ui.showInformation(std::to_string(count) + (count == 1 ? " shift" : " shifts") +
                             " moved to the name " + inQuotes(trimRight(newName)) + ".");
    } else {
        p.ui.showInformation("The shifts stay under the name " + inQuotes(oldName) +
                             ": the payroll list will show them as not paid.");
    }
}

std::string removeQuestion(std::string_view storedName) {
    return "Remove the employee " + inQuotes(trimRight(storedName)) +
           " from the employee records?\nThe shifts recorded under this name stay in the "
           "shift table; the payroll list will show them as not paid.";
}

void removeEmployee(Program& p, ShownEmployee& shown) {
    RoutineGuard guard(p.routines, "REMOVEPERSON", __LINE__);
    if (shown.record == 0) {
        p.ui.showWarning(std::string(kNothingToRemoveMessage));
        return;
    }
    // The record goes at once and for good: asked first, No by default, naming the record as
    // stored (not what the boxes may have been typed over with).
    const Outcome<Employee> removed =
        storeOf(p).removeEmployee(shown.record, [&p](const Employee& stored) {
            return p.ui.askYesNo(removeQuestion(stored.name), "Remove Employee");
        });
    if (!removed) {
        showRefusal(p.ui, removed.refusal());
        return;
    }
    dropPinOf(p, removed.value().name);
    // The boxes show the record that is now first.
    showEmployeeRecord(p, shown, 1);
    p.ui.showInformation(std::string(kDeletedMessage));
}

}  // namespace qtc
