#include "shifts/start_shift.h"

#include <optional>
#include <string>

#include "commands/audit_trail.h"
#include "commands/messages.h"
#include "commands/table_handle.h"
#include "shifts/employee_names.h"
#include "shifts/field_values.h"
#include "shifts/name_match.h"
#include "tables/field_text.h"
#include "tables/routine_stack.h"

namespace qtc {
namespace {

constexpr const char* kEmployeeFile = "employee.dbf";
constexpr const char* kShiftFile = "shiftrecord.dbf";
// Where START SHIFT keeps its two tables.
constexpr int kEmployeeArea = 1;
constexpr int kShiftArea = 2;

ui::ControlDefinition yourNameLabel() {
    ui::ControlDefinition label = ui::makeControl("Label_1", 20, 80, 120, 24, "Your Name");
    label.fontSize = 14;
    label.textColor = ui::Color{0, 0, 255};
    label.centered = true;
    return label;
}

// True when `length` bytes cannot fit the NAME field of `table`. A table without NAME is left
// to the read that follows, which reports it.
bool longerThanName(const TableHandle& table, std::size_t length) {
    const FieldDesc* f = table.field("NAME");
    return f != nullptr && length > static_cast<std::size_t>(f->width);
}

// Looks in the shift table for an open, undeleted shift under `entry`. Returns the text
// telling since when it is open, or "" when there is none.
std::string openShiftOf(TableHandle& shifts, const std::string& entry) {
    for (shifts.goTop(); !shifts.atEnd(); shifts.skip()) {
        if (shifts.isDeleted() || isTrue(shifts.read("DONE"))) continue;
        if (!namesMatch(entry, textOf(shifts.read("NAME")))) continue;
        const Date date = dateOf(shifts.read("SHIFTDATE"));
        const std::string start = std::string(trimRight(textOf(shifts.read("START"))));
        const std::string when = !date.empty() ? "on " + date.displayText() + " at " + start
                                               : "at " + start + " (no date recorded)";
        return "A shift under the name " + inQuotes(entry) + " is still open: it started " + when +
               ".\r\nNo new shift was started. Please end that shift first.";
    }
    return {};
}

// Why `entry` cannot name anyone, checked before any scan; "" when it can.
std::string refusalOfEntry(const TableHandle& employees, const TableHandle& shifts,
                           const std::string& entry) {
    const std::size_t length = trimRight(entry).size();
    if (length == 0) return "No name was entered. No shift was started.";
    if (hasControlCharacter(entry)) return kControlCharacterInName + "\r\nNo shift was started.";
    if (longerThanName(employees, length)) {
        return "The name " + inQuotes(entry) +
               " is longer than any name in the employee table can be, so it matches no "
               "employee.\r\nNo shift was started.";
    }
    if (longerThanName(shifts, length)) {
        // The shift would be stored cut short and never be found again by END SHIFT or the
        // payroll list.
        return "The name " + inQuotes(entry) +
               " is longer than the shift table can hold.\r\nNo shift was started.";
    }
    return {};
}

// Moves the employee table on from where it stands to the first employee `entry` names; true
// when found, else the table stands at its end.
bool findEmployee(TableHandle& employees, const std::string& entry) {
    while (!employees.atEnd() && !namesMatch(entry, textOf(employees.read("NAME"))))
        employees.skip();
    return !employees.atEnd();
}

void appendOpenShift(TableHandle& shifts, const std::string& entry, const DateTime& now) {
    shifts.appendBlank();
    shifts.write("NAME", entry);
    shifts.write("SHIFTDATE", Date{now.year, now.month, now.day});
    shifts.write("START", timeOfDayText(now));
    shifts.write("DONE", false);
}

// Records an open shift under `entry` when it names an employee who has no open shift. The
// employee table stays open (on the employee found, else at its end); the shift table is
// closed once a shift is recorded and stays open otherwise. Returns the refusal to show, ""
// when recorded, nullopt when a table could not be opened (its message was shown).
std::optional<std::string> recordShiftStart(Program& p, const std::string& entry) {
    using AtEnd = TableHandle::AtEnd;
    TableHandle employees = TableHandle::open(p, kEmployeeFile, AtEnd::KeepOpen, kEmployeeArea);
    if (!employees) return std::nullopt;
    TableHandle shifts = TableHandle::open(p, kShiftFile, AtEnd::KeepOpen, kShiftArea);
    if (!shifts) return std::nullopt;
    employees.gotoRecord(1);

    std::string refusal = refusalOfEntry(employees, shifts, entry);
    if (!refusal.empty()) {
        // As a scan that finds nobody leaves it.
        employees.gotoRecord(employees.recCount() + 1);
        return refusal;
    }
    if (!findEmployee(employees, entry))
        return "No employee is named " + inQuotes(entry) + ".\r\nNo shift was started.";
    refusal = openShiftOf(shifts, entry);
    if (!refusal.empty()) return refusal;

    // One reading of the clock for both, so a start just before midnight keeps its own date.
    appendOpenShift(shifts, entry, p.clock.now());
    shifts.flush();
    recordChanges(p.engine, changesBetween("START SHIFT", kShiftFile, shifts.recNo(), {},
                                           recordValues(shifts)));
    shifts.close();
    return std::string{};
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
    // The shift table stays open while the window waits, and after it closes.
    if (!TableHandle::open(p, kShiftFile, TableHandle::AtEnd::KeepOpen)) return;
    window.startButton.onPress([&p] { startShift(p); });
    window.eName.setSuggestions(employeeNamesOnDisk(p.engine.fileSystem(), kEmployeeFile));
    window.define();
    window.show();
}

void startShift(Program& p) {
    RoutineGuard guard(p.routines, "STARTSHIFT", __LINE__);
    const StartShiftWindow window(p.ui);
    const auto refusal = recordShiftStart(p, window.eName.value());
    if (refusal && !refusal->empty()) {
        // The person stays at the window to type the name again.
        p.ui.msgWarning(*refusal);
        if (window.isOpen()) window.eName.selectText();
        return;
    }
    if (refusal) p.ui.msgInfo("Shift Started as Entered!");
    window.release();
}

}  // namespace qtc
