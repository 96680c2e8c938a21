#include "personnel/employee_records.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "commands/audit_trail.h"
#include "commands/messages.h"
#include "commands/table_handle.h"
#include "personnel/pin_dialog.h"
#include "shifts/field_values.h"
#include "shifts/name_match.h"
#include "tables/field_text.h"
#include "tables/routine_stack.h"

namespace qtc {
namespace {

constexpr const char* kFileName = "employee.dbf";
// How the audit trail names the commands.
constexpr const char* kAddCommand = "ADD EMPLOYEE";
constexpr const char* kChangeCommand = "CHANGE EMPLOYEE";
constexpr const char* kRemoveCommand = "REMOVE EMPLOYEE";

// Switches the deleted-records filter of `table` on for its lifetime, then back to what it was.
class DeletedFilterOn {
  public:
    explicit DeletedFilterOn(TableHandle& table)
        : table_(table), previous_(table.setDeletedFilter(true)) {}
    ~DeletedFilterOn() { table_.setDeletedFilter(previous_); }
    DeletedFilterOn(const DeletedFilterOn&) = delete;
    DeletedFilterOn& operator=(const DeletedFilterOn&) = delete;

  private:
    TableHandle& table_;
    bool previous_;
};

// The boxes show no record (0) stands for the end-of-table position, which navigation and the
// record count then start from.
void goToShown(TableHandle& employees, const ShownEmployee& shown) {
    employees.gotoRecord(shown.record > 0 ? shown.record : employees.recCount() + 1);
}

// The employee table wherever this program holds it; opened again beside the current area
// when another command closed it (END SHIFT, SHIFTS RECORDED, the payroll list).
TableHandle employeeTable(Program& p) { return TableHandle::findOrOpen(p, kFileName); }

// A box is left untouched when it already holds the value: a plain box whose text is the
// field's whole stored text, the numeric box whose text reads as the field's number.
void showValue(Program& p, const TableHandle& employees, const ui::TextBox& control,
               const EmployeeBox& box, const Value& value) {
    const std::string current = control.value();
    if (box.numeric) {
        const Decimal* number = std::get_if<Decimal>(&value);
        if (number == nullptr) {
            p.engine.failureHandler().raise(failures::dataType(std::string(box.field)));
            return;
        }
        if (Decimal::parseLoose(current) == *number) return;
        const FieldDesc* f = employees.field(box.field);
        const int decimals = f != nullptr ? f->decimals : number->decimals();
        control.setValue(number->rounded(decimals).trimmedText());
        return;
    }
    const std::string* text = std::get_if<std::string>(&value);
    if (text == nullptr) {
        p.engine.failureHandler().raise(failures::dataType(std::string(box.field)));
        return;
    }
    if (current == *text) return;
    control.setValue(std::string(trimRight(*text)));
}

using BoxTexts = std::array<std::string, kEmployeeBoxes.size()>;

BoxTexts readBoxes(Program& p) {
    const PersonnelWindow window(p.ui);
    BoxTexts texts;
    for (std::size_t i = 0; i < kEmployeeBoxes.size(); ++i)
        texts[i] = (window.*kEmployeeBoxes[i].box).value();
    return texts;
}

// Into the current employee record: the plain boxes as typed (the engine cuts text to the
// field's width), the pay rate as checked by payRateToStore.
void storeBoxes(TableHandle& employees, const BoxTexts& texts, const Decimal& payRate) {
    for (std::size_t i = 0; i < kEmployeeBoxes.size(); ++i) {
        const EmployeeBox& box = kEmployeeBoxes[i];
        const Value value = box.numeric ? Value(payRate) : Value(texts[i]);
        employees.write(box.field, value);
    }
}

// The pay rate the boxes give, or nullopt when nothing is to be stored: a rate the field
// cannot hold as typed is refused with a message, and an empty box stores 0.00 only when the
// user says so. A table whose PAYRATE is missing or not numeric is left to the store, which
// fails on its own.
std::optional<Decimal> payRateToStore(Program& p, const TableHandle& employees,
                                      const BoxTexts& texts, const std::string& title) {
    for (std::size_t i = 0; i < kEmployeeBoxes.size(); ++i) {
        if (!kEmployeeBoxes[i].numeric) continue;
        const std::string_view typed = trimRight(trimLeft(texts[i]));
        const FieldDesc* f = employees.field(kEmployeeBoxes[i].field);
        if (f == nullptr || f->type != FieldType::Numeric) return Decimal::parseLoose(typed);
        if (typed.empty()) {
            if (!p.ui.askYesNo(std::string(kNoPayRateQuestion), title)) return std::nullopt;
            return Decimal::whole(0);
        }
        const std::string refusal = payRateRefusal(typed, f->width, f->decimals);
        if (!refusal.empty()) {
            p.ui.showWarning(refusal);
            return std::nullopt;
        }
        return *Decimal::parseTyped(typed);
    }
    return Decimal::whole(0);
}

// Why a plain box's text cannot be stored as typed into a field of `width` bytes; "" when it
// can. Measured in bytes as stored, so multi-byte letters count for what they take.
std::string boxTextRefusal(const EmployeeBox& box, std::string_view text, int width) {
    if (hasControlCharacter(text)) {
        return "The " + std::string(box.label) +
               " box holds a line break, tab or other control character, which cannot be "
               "stored.\r\nNothing was stored.";
    }
    if (trimRight(text).size() > static_cast<std::size_t>(width)) {
        return "The text in the " + std::string(box.label) + " box is too long: the box holds " +
               std::to_string(width) +
               " characters (fewer with accented or other special letters).\r\nNothing was "
               "stored.";
    }
    return {};
}

// True when a record of `employees` other than `self` (0: none), not marked deleted, carries
// `name` by the clocking rule. Leaves the record pointer where the scan ended.
bool nameTaken(TableHandle& employees, std::string_view name, std::int64_t self) {
    for (employees.gotoRecord(1); !employees.atEnd(); employees.skip()) {
        if (employees.recNo() == self || employees.isDeleted()) continue;
        const Value stored = employees.read("NAME");
        const std::string* text = std::get_if<std::string>(&stored);
        if (text != nullptr && namesMatch(name, *text)) return true;
    }
    return false;
}

// The plain boxes are stored whole or not at all: a blank name, a name another employee has,
// or text that does not fit its field or holds a control character is refused with a message.
// True when refused. `self` is the record being changed (0 for a new
// one); the record pointer is left anywhere.
bool refuseBoxes(Program& p, TableHandle& employees, const BoxTexts& texts, std::int64_t self) {
    auto refuse = [&p](const std::string& message) {
        p.ui.showWarning(message);
        return true;
    };
    for (std::size_t i = 0; i < kEmployeeBoxes.size(); ++i) {
        const EmployeeBox& box = kEmployeeBoxes[i];
        const FieldDesc* f = employees.field(box.field);
        if (box.numeric || f == nullptr || f->type != FieldType::Character) continue;
        const std::string refusal = boxTextRefusal(box, texts[i], f->width);
        if (!refusal.empty()) return refuse(refusal);
    }
    const std::string& name = texts[0];
    if (trimRight(name).empty()) return refuse("No name was entered.\r\nNothing was stored.");
    if (nameTaken(employees, name, self)) {
        return refuse("An employee named " + inQuotes(trimRight(name)) +
                      " is already in the employee records; two records of one name would be "
                      "paid the same shifts twice.\r\nNothing was stored.");
    }
    return false;
}

// After a rename: the shifts recorded under the old name (clocking rule, marked deleted or
// not, open or closed) move to the new name when the user says Yes; on No they stay, and the
// payroll list will show them as not paid.
void offerToMoveShifts(Program& p, const std::string& oldName, const std::string& newName) {
    if (trimRight(oldName).empty()) return;
    // No shift table, nothing to move.
    if (!TableHandle::find(p.engine, "SHIFTRECORD") && !std::filesystem::exists("shiftrecord.dbf"))
        return;
    TableHandle shifts = TableHandle::borrow(p, "shiftrecord.dbf");
    if (!shifts) return;
    std::int64_t count = 0;
    for (shifts.gotoRecord(1); !shifts.atEnd(); shifts.skip())
        if (namesMatch(oldName, textOf(shifts.read("NAME")))) ++count;
    if (count == 0) return;
    const std::string old = inQuotes(trimRight(oldName));
    const std::string renamed = inQuotes(trimRight(newName));
    const std::string shiftsText = std::to_string(count) + (count == 1 ? " shift" : " shifts");
    if (!p.ui.askYesNo(shiftsText + " in the shift table " + (count == 1 ? "is" : "are") +
                           " recorded under the name " + old + ".\r\nMove " +
                           (count == 1 ? "it" : "them") + " to the name " + renamed + "?",
                       "Change Info")) {
        p.ui.showInformation("The shifts stay under the name " + old +
                             ": the payroll list will show them as not paid.");
        return;
    }
    std::vector<AuditChange> moved;
    for (shifts.gotoRecord(1); !shifts.atEnd(); shifts.skip()) {
        if (!namesMatch(oldName, textOf(shifts.read("NAME")))) continue;
        const Value before = shifts.read("NAME");
        shifts.write("NAME", newName);
        moved.push_back({kChangeCommand, "shiftrecord.dbf", shifts.recNo(), "NAME",
                         auditText(before), auditText(shifts.read("NAME"))});
    }
    shifts.flush();
    recordChanges(p.engine, moved);
    p.ui.showInformation(shiftsText + " moved to the name " + renamed + ".");
}

}  // namespace

std::string payRateRefusal(std::string_view typed, int width, int decimals) {
    const std::string rate(typed);
    bool tooLong = false;
    const std::optional<Decimal> number = Decimal::parseTyped(typed, &tooLong);
    if (!number && !tooLong) {
        return "The pay rate " + rate +
               " cannot be stored: it is not a number.\r\nNothing was stored.";
    }
    if (number && number->units() < 0) {
        return "The pay rate " + rate +
               " cannot be stored: a pay rate cannot be negative.\r\nNothing was stored.";
    }
    // Rounding to the field's decimals would pay another rate than the one typed.
    if (number && !(number->rounded(decimals) == *number)) {
        return "The pay rate " + rate +
               " cannot be stored: the employee table holds pay rates to " +
               std::to_string(decimals) + (decimals == 1 ? " decimal" : " decimals") +
               ".\r\nNothing was stored.";
    }
    if (number && number->rounded(decimals).fieldText(width, decimals)) return {};
    const int wholeDigits = decimals > 0 ? width - decimals - 1 : width;
    if (wholeDigits < 1) {
        return "The pay rate " + rate +
               " cannot be stored: the PAYRATE field of the employee table is too narrow for "
               "any pay rate.\r\nNothing was stored.";
    }
    const std::string largest = Decimal::largestText(width, decimals);
    return "The pay rate " + rate +
           " does not fit in the employee table; the largest pay rate it holds is " + largest +
           ".\r\nNothing was stored.";
}

namespace {

// Fills the boxes from the current record of `employees`.
void showEmployee(Program& p, TableHandle& employees, ShownEmployee& shown) {
    RoutineGuard guard(p.routines, "SHOWEMPLOYEE", __LINE__);
    const PersonnelWindow window(p.ui);
    for (const EmployeeBox& box : kEmployeeBoxes)
        showValue(p, employees, window.*box.box, box, employees.read(box.field));
    shown.record = employees.atEnd() ? 0 : employees.recNo();
}

}  // namespace

void showEmployee(Program& p, ShownEmployee& shown) {
    TableHandle employees = employeeTable(p);
    if (employees) showEmployee(p, employees, shown);
}

void previousEmployee(Program& p, ShownEmployee& shown) {
    RoutineGuard guard(p.routines, "PREVREC", __LINE__);
    TableHandle employees = employeeTable(p);
    if (!employees) return;
    goToShown(employees, shown);
    std::int64_t currec = employees.recNo() - 1;
    if (currec < 1) currec = 1;
    employees.gotoRecord(currec);
    showEmployee(p, employees, shown);
}

void nextEmployee(Program& p, ShownEmployee& shown) {
    RoutineGuard guard(p.routines, "NEXTREC", __LINE__);
    TableHandle employees = employeeTable(p);
    if (!employees) return;
    goToShown(employees, shown);
    // The count includes records marked deleted, so navigation reaches them too.
    std::int64_t currec = employees.recNo() + 1;
    if (currec > employees.recCount()) currec = employees.recCount();
    employees.gotoRecord(currec);
    showEmployee(p, employees, shown);
}

void addEmployee(Program& p, ShownEmployee& shown) {
    RoutineGuard guard(p.routines, "ADDPERSON", __LINE__);
    TableHandle employees = employeeTable(p);
    if (!employees) return;
    const BoxTexts texts = readBoxes(p);
    std::optional<Decimal> payRate;
    if (!refuseBoxes(p, employees, texts, 0))
        payRate = payRateToStore(p, employees, texts, "Add Person");
    if (!payRate) {
        goToShown(employees, shown);
        return;
    }
    employees.appendBlank();
    storeBoxes(employees, texts, *payRate);
    // Written through at once (record and header): people are paid from this file.
    employees.flush();
    shown.record = employees.recNo();
    recordChanges(p.engine, changesBetween(kAddCommand, kFileName, shown.record, {},
                                           recordValues(employees)));
    p.ui.showInformation(std::string(kAddedMessage));
}

void changeEmployee(Program& p, ShownEmployee& shown) {
    RoutineGuard guard(p.routines, "CHANGEPERSONINFO", __LINE__);
    TableHandle employees = employeeTable(p);
    if (!employees) return;
    goToShown(employees, shown);
    if (employees.atEnd()) {
        p.ui.showWarning(std::string(kNothingToChangeMessage));
        return;
    }
    const BoxTexts texts = readBoxes(p);
    std::optional<Decimal> payRate;
    if (!refuseBoxes(p, employees, texts, shown.record))
        payRate = payRateToStore(p, employees, texts, "Change Info");
    goToShown(employees, shown);
    if (!payRate) return;
    const std::string oldName = textOf(employees.read("NAME"));
    const RecordValues before = recordValues(employees);
    storeBoxes(employees, texts, *payRate);
    employees.flush();
    recordChanges(p.engine, changesBetween(kChangeCommand, kFileName, shown.record, before,
                                           recordValues(employees)));
    p.ui.showInformation(std::string(kChangedMessage));
    if (!namesMatch(oldName, texts[0])) {
        carryPinToNewName(p, oldName, texts[0]);
        offerToMoveShifts(p, oldName, texts[0]);
    }
}

std::string removeQuestion(std::string_view storedName) {
    return "Remove the employee " + inQuotes(trimRight(storedName)) +
           " from the employee records?\r\nThe shifts recorded under this name stay in the "
           "shift table; the payroll list will show them as not paid.";
}

void removeEmployee(Program& p, ShownEmployee& shown) {
    RoutineGuard guard(p.routines, "REMOVEPERSON", __LINE__);
    TableHandle employees = employeeTable(p);
    if (!employees) return;
    goToShown(employees, shown);
    if (employees.atEnd()) {
        p.ui.showWarning(std::string(kNothingToRemoveMessage));
        return;
    }
    // The record goes at once and for good: asked first, No by default.
    if (!p.ui.askYesNo(removeQuestion(textOf(employees.read("NAME"))), "Remove Employee")) return;
    goToShown(employees, shown);
    const std::int64_t removed = employees.recNo();
    const RecordValues before = recordValues(employees);
    {
        DeletedFilterOn filter(employees);
        employees.markDeleted();
        // Also removes records other programs marked deleted.
        employees.pack();
    }
    // The removed record's values are kept in the trail, field by field.
    recordChanges(p.engine, changesBetween(kRemoveCommand, kFileName, removed, before, {}));
    for (const auto& [field, value] : before)
        if (field == "NAME") dropPinOf(p, auditText(value));
    showEmployee(p, employees, shown);
    p.ui.showInformation(std::string(kDeletedMessage));
}

}  // namespace qtc
