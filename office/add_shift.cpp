/*
 * Takes a shift typed by the office from the window to the store. openAddShiftWindow fills and
 * shows the window, and its button calls addShift, which reads the controls back through the
 * toolkit, since the two routines share only the Program. readWindow turns the typed texts into a
 * NewShift or a refusal text, and a refusal leaves the window open for correction. The store then
 * has the question asked through a callback and answers with an Outcome; addShift closes the
 * window only after a successful one.
 */
#include "office/add_shift.h"

#include <optional>
#include <string>
#include <vector>

#include "base/field_text.h"
#include "base/routine_stack.h"
#include "office/shift_records.h"
#include "store/messages.h"
#include "store/shift_rules.h"
#include "store/worked_time.h"

namespace qtc {

namespace {

const char* const kNotAdded = kNoShiftAdded;

ui::ControlDefinition label(const char* name, int top, const char* text) {
    return ui::makeControl(name, top, 20, 90, 20, text);
}

// What readWindow hands on once its checks have passed: endDate is date or the day after, and
// minutes is the worked time that both the question and the store are given.
struct NewShift {
    std::string name;
    Date date, endDate;
    std::string start, end;  // HH:MM:SS
    std::int64_t minutes = 0;
};

// The shift the window describes, or the message refusing it.
std::optional<NewShift> readWindow(Program& p, std::string& refusal) {
    // This object is new, yet its controls give what was typed: they are reached through the
    // toolkit, not through the object openAddShiftWindow made.
    const AddShiftWindow window(p.ui);
    NewShift s;
    s.name = std::string(trimRight(window.cName.value()));
    if (s.name.empty()) {
        refusal = "No employee is chosen." + std::string(kNotAdded);
        return std::nullopt;
    }
    const auto date = parseIsoDate(window.dShiftDate.value());
    if (!date) {
        refusal = inQuotes(window.dShiftDate.value()) + " is not a date." + kNotAdded;
        return std::nullopt;
    }
    s.date = *date;
    const auto readTime = [&refusal](const ui::TextBox& box, std::string& stored) {
        const std::string typed = box.value();
        const auto time = timeToStore(typed);
        if (!time) {
            refusal = notATimeOfDay(typed, kNotAdded);
            return false;
        }
        stored = *time;
        return true;
    };
    if (!readTime(window.eStart, s.start) || !readTime(window.eEnd, s.end)) return std::nullopt;
    // Both texts came out of timeToStore, so they are read again without a test; a form that
    // readTimeOfDay refused would make these dereferences undefined.
    const TimeOfDay from = *readTimeOfDay(s.start);
    const TimeOfDay to = *readTimeOfDay(s.end);
    // Compared by the minute, so seconds don't count: 08:00:10 to 08:00:50 is refused, while 22:00
    // to 06:00 passes (1320 against 360) and ends the next day.
    if (from.minuteOfDay() == to.minuteOfDay()) {
        refusal = "The shift would end at the minute it starts." + std::string(kNotAdded);
        return std::nullopt;
    }
    // An end earlier than the start is on the next day (a night shift).
    s.endDate = to.minuteOfDay() < from.minuteOfDay() ? Date::fromDayNumber(s.date.dayNumber() + 1)
                                                      : s.date;
    s.minutes = workedMinutes(s.date, s.start, s.endDate, s.end);
    return s;
}

std::string question(const NewShift& s, const Decimal& hours) {
    Shift shown;
    shown.date = s.date;
    shown.start = s.start;
    shown.end = s.end;
    shown.hours = hours;
    return hoursQuestionText("Add this shift of " + inQuotes(s.name) + "?", shown,
                             !(s.endDate == s.date), s.minutes);
}

}  // namespace

AddShiftWindow::AddShiftWindow(ui::Toolkit& toolkit)
    : ui::Window(toolkit, kAddShiftWindow, "Add Shift", 340, 270),
      nameLabel(*this, label("Label_1", 22, "Employee")),
      cName(*this, ui::makeControl("cName", 18, 110, 200, 26)),
      dateLabel(*this, label("Label_2", 62, "Shift Date")),
      dShiftDate(*this, ui::makeControl("dShiftDate", 58, 110, 130, 26)),
      startLabel(*this, label("Label_3", 102, "Start Time")),
      eStart(*this, ui::makeControl("eStart", 98, 110, 90, 25)),
      endLabel(*this, label("Label_4", 142, "End Time")),
      eEnd(*this, ui::makeControl("eEnd", 138, 110, 90, 25)),
      timesHint(*this, ui::makeControl("Label_5", 100, 210, 110, 60,
                                       "24-hour clock:\nHH:MM or\nHH:MM:SS")),
      addButton(*this, ui::makeButton("Button_1", 190, 40, 120, "Add Shift")),
      closeButton(*this, ui::makeButton("Button_2", 190, 180, 120, "Close Window")) {}

void openAddShiftWindow(Program& p) {
    RoutineGuard guard(p.routines, "ADDSHIFT1", __LINE__);
    AddShiftWindow window(p.ui);
    // An open window is only brought forward, so what is already typed in it is not replaced by
    // fresh names and today's date.
    if (window.bringToFrontIfOpen()) return;
    std::vector<std::string> names = storeOf(p).employeeNames();
    if (names.empty()) {
        p.ui.showWarning("The employee table holds no employee to add a shift for.");
        return;
    }
    window.cName.setChoices(std::move(names));
    const DateTime now = p.clock.now();
    const std::string today = isoDate(Date{now.year, now.month, now.day});
    window.addButton.onPress([&p] { addShift(p); });
    // The name is captured by value and the toolkit by reference, so the handler holds nothing of
    // the local window object.
    window.closeButton.onPress([&ui = p.ui, name = window.name()] { ui.closeWindow(name); });
    window.define();
    window.dShiftDate.setValue(today);
    window.show();
}

void addShift(Program& p) {
    RoutineGuard guard(p.routines, "ADDSHIFT", __LINE__);
    std::string refusal;
    const std::optional<NewShift> s = readWindow(p, refusal);
    if (!s) {
        p.ui.showWarning(refusal);
        return;
    }
    Shift shift;
    shift.name = s->name;
    shift.date = s->date;
    shift.start = s->start;
    shift.end = s->end;
    // The callback gets the hours from the store, so the user confirms the store's own figure.
    const Outcome<Shift> added = storeOf(p).addClosedShift(
        shift, s->endDate, s->minutes,
        [&](const Decimal& hours) { return p.ui.askYesNo(question(*s, hours), "Add Shift"); });
    if (!added) {
        showRefusal(p.ui, added.refusal());
        return;
    }
    const ShiftRecordsWindow records(p.ui);
    if (records.isOpen()) records.shifts.refresh();
    p.ui.showInformation("Shift Added!");
    AddShiftWindow(p.ui).close();
}

}  // namespace qtc
