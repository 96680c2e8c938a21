#include "shifts/start_shift.h"

#include <string>

#include "commands/table_access.h"
#include "shifts/field_values.h"
#include "shifts/name_match.h"
#include "tables/routine_stack.h"
#include "ui/window_definition.h"

namespace qtc {
namespace {

constexpr const char* kWindow = "startscr";
constexpr const char* kEmployeeFile = "employee.dbf";
constexpr const char* kShiftFile = "shiftrecord.dbf";
constexpr int kEmployeeArea = 1;
constexpr int kShiftArea = 2;

ui::WindowSpec startWindow(Program& p) {
    ui::WindowSpec w;
    w.name = kWindow;
    w.title = "START SHIFT";
    w.width = 311;
    w.height = 215;

    ui::ControlSpec label =
        ui::makeControl(ui::ControlKind::Label, "Label_1", 20, 80, 120, 24, "Your Name");
    label.fontSize = 14;
    label.textColor = ui::Color{0, 0, 255};
    label.centered = true;
    w.controls = {label,
                  ui::makeButton("Button_1", 110, 100, 100, "START SHIFT", [&p] { STARTSHIFT(p); }),
                  ui::makeControl(ui::ControlKind::TextBox, "eName", 60, 50, 211, 25)};
    return w;
}

// True when `length` bytes cannot fit the NAME field of the table in `area`. A table without
// NAME is left to the read that follows, which reports it.
bool longerThanName(const Engine& e, int area, std::size_t length) {
    const FieldDesc* f = e.field(area, "NAME");
    return f != nullptr && length > static_cast<std::size_t>(f->width);
}

std::string quoted(const std::string& entry) { return "\"" + entry + "\""; }

// Looks in the shift table (current area) for an open, undeleted shift under `entry`. Returns
// the text telling since when it is open, or "" when there is none.
std::string openShiftOf(Engine& e, const std::string& entry) {
    for (e.goTop(); !e.atEnd(); e.skip()) {
        if (e.isDeleted() || isTrue(e.read("DONE"))) continue;
        if (!namesMatch(entry, textOf(e.read("NAME")))) continue;
        const Date date = dateOf(e.read("SHIFTDATE"));
        const std::string start = std::string(trimRight(textOf(e.read("START"))));
        const std::string when = !date.empty() ? "on " + date.displayText() + " at " + start
                                               : "at " + start + " (no date recorded)";
        return "A shift under the name " + quoted(entry) + " is still open: it started " + when +
               ".\r\nNo new shift was started. Please end that shift first.";
    }
    return {};
}

}  // namespace

void STARTSHIFT1(Program& p) {
    RoutineGuard guard(p.routines, "STARTSHIFT1", __LINE__);
    // One window of a name at a time: a second click only brings it forward.
    if (p.ui.isDefined(kWindow)) {
        p.ui.bringToFront(kWindow);
        return;
    }
    if (!openCommandTable(p, kShiftFile)) return;
    p.ui.defineWindow(startWindow(p));
    p.ui.center(kWindow);
    p.ui.activate(kWindow);
}

void STARTSHIFT(Program& p) {
    RoutineGuard guard(p.routines, "STARTSHIFT", __LINE__);
    Engine& e = p.engine;
    const std::string entry = p.ui.getValue(kWindow, "eName");

    e.select(kEmployeeArea);
    if (!openCommandTable(p, kEmployeeFile)) {
        p.ui.release(kWindow);
        return;
    }
    e.select(kShiftArea);
    if (!openCommandTable(p, kShiftFile)) {
        p.ui.release(kWindow);
        return;
    }
    e.select(kEmployeeArea);
    e.gotoRecord(1);

    // The refusals below leave employee.dbf in area 1 and the shift table in area 2, area 1
    // current, the state a scan that finds nobody leaves.
    std::string refusal;
    const std::size_t entryLength = trimRight(entry).size();
    if (entryLength == 0) {
        refusal = "No name was entered. No shift was started.";
    } else if (longerThanName(e, kEmployeeArea, entryLength)) {
        refusal = "The name " + quoted(entry) +
                  " is longer than any name in the employee table can be, so it matches no "
                  "employee.\r\nNo shift was started.";
    } else if (longerThanName(e, kShiftArea, entryLength)) {
        // The shift would be stored cut short and never be found again by END SHIFT or the
        // payroll list.
        refusal = "The name " + quoted(entry) +
                  " is longer than the shift table can hold.\r\nNo shift was started.";
    }
    if (!refusal.empty()) {
        e.gotoRecord(e.recCount() + 1);
        p.ui.msgInfo(refusal);
        p.ui.release(kWindow);
        return;
    }

    while (!e.atEnd() && !namesMatch(entry, textOf(e.read("NAME")))) e.skip();
    if (e.atEnd()) {
        p.ui.msgInfo("No employee is named " + quoted(entry) + ".\r\nNo shift was started.");
        p.ui.release(kWindow);
        return;
    }

    e.select(kShiftArea);
    refusal = openShiftOf(e, entry);
    if (!refusal.empty()) {
        e.select(kEmployeeArea);
        p.ui.msgInfo(refusal);
        p.ui.release(kWindow);
        return;
    }

    // One reading of the clock for both, so a start just before midnight keeps its own date.
    const DateTime now = p.clock.now();
    e.appendBlank();
    e.write("NAME", entry);
    e.write("SHIFTDATE", Date{now.year, now.month, now.day});
    e.write("START", timeOfDayText(now));
    e.write("DONE", false);
    e.close();
    p.ui.msgInfo("Shift Started as Entered!");
    p.ui.release(kWindow);
}

}  // namespace qtc
