/*
 * Adds a finished shift that the office types in by hand. openAddShiftWindow fills the window with
 * the employees' names and today's date, and its Add Shift button runs addShift. That reads the
 * window back into a NewShift, checks it against the field widths and the employee's other shifts,
 * asks for confirmation and only then appends the record, so a refusal or a "No" leaves the table
 * without a new record. The write is followed by the audit entry, a redraw of the shift records
 * window if it is open, and the closing of this window.
 */
#include "payroll/add_shift.h"

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "commands/audit_trail.h"
#include "commands/messages.h"
#include "commands/table_handle.h"
#include "payroll/shift_records.h"
#include "shifts/field_values.h"
#include "shifts/name_match.h"
#include "shifts/worked_time.h"
#include "tables/field_text.h"
#include "tables/routine_stack.h"

namespace qtc {

namespace {

const char* const kEmployeeFile = "employee.dbf";
const char* const kShiftFile = "shiftrecord.dbf";
const char* const kNotAdded = "\r\nNo shift was added.";
constexpr std::int64_t kMinutesPerDay = 24 * 60;
// Stands for the end of an open shift, later than any real minute, so the overlap test needs no
// separate case for it.
constexpr std::int64_t kNoEnd = std::numeric_limits<std::int64_t>::max();

ui::ControlDefinition label(const char* name, int top, const char* text) {
    return ui::makeControl(name, top, 20, 90, 20, text);
}

// "8:05", "08:05" or "08:05:30" as the stored "HH:MM:SS"; nullopt for anything else.
std::optional<std::string> storedTime(std::string text) {
    text = std::string(trimLeft(trimRight(text)));
    // The missing hour digit goes in before the seconds are added: "8:05" becomes "08:05" and then
    // "08:05:00". In the other order it would stop at five characters and be refused.
    if (text.size() == 4 || text.size() == 7) text = "0" + text;
    if (text.size() == 5) text += ":00";
    const auto digit = [&](std::size_t i) { return text[i] >= '0' && text[i] <= '9'; };
    // The length is tested first because the tests after it index up to position 7. The seconds
    // get their own range check here: "08:05:60" is refused.
    if (text.size() != 8 || !readTimeOfDay(text) || text[5] != ':' || !digit(6) || !digit(7) ||
        (text[6] - '0') * 10 + (text[7] - '0') > 59)
        return std::nullopt;
    return text;
}

// A moment on the wall clock in minutes, for comparing shifts with one another.
std::int64_t wallMinute(const Date& day, const TimeOfDay& t) {
    // Day 100 at 08:30 is 100 * 1440 + 510 = 144510, so times on different days compare as plain
    // numbers.
    return day.dayNumber() * kMinutesPerDay + t.minuteOfDay();
}

// A shift as the overlap message names it: an open one by its start, a closed one by both times.
std::string shiftAsNamed(const std::string& name, const Date& date, const std::string& start,
                         const std::string& end, bool closed) {
    const std::string who = inQuotes(trimRight(name));
    if (!closed)
        return "the open shift of " + who + " that started on " + date.displayText() + " at " +
               start;
    return "the shift of " + who + " on " + date.displayText() + " from " + start + " to " + end;
}

// The shift of `name` in `shifts` that the time from `from` to `to` (wall-clock minutes)
// overlaps, as the message names it; "" when none does. Records whose date or times do not
// read (edited by hand) cannot be placed and are passed over.
std::string overlappingShift(TableHandle& shifts, const std::string& name, std::int64_t from,
                             std::int64_t to) {
    // Walks the whole table from record 1 and moves its record pointer; the first overlap in
    // record order is the one reported.
    for (shifts.gotoRecord(1); !shifts.atEnd(); shifts.skip()) {
        if (shifts.isDeleted() || !namesMatch(name, textOf(shifts.read("NAME")))) continue;
        const Date date = dateOf(shifts.read("SHIFTDATE"));
        const std::string start = std::string(trimRight(textOf(shifts.read("START"))));
        const auto startTime = readTimeOfDay(start);
        if (date.empty() || !date.valid() || !startTime) continue;
        const std::int64_t otherFrom = wallMinute(date, *startTime);
        const bool closed = isTrue(shifts.read("DONE"));
        const std::string end = std::string(trimRight(textOf(shifts.read("END"))));
        std::int64_t otherTo = kNoEnd;
        if (closed) {
            const auto endTime = readTimeOfDay(end);
            if (!endTime) continue;
            // A closed shift stores no end date, so it is worked out from the times and the stored
            // hours; without a decimal HOURS value, 0 minutes are passed.
            const Value hours = shifts.read("HOURS");
            const auto* stored = std::get_if<Decimal>(&hours);
            const Date endDate =
                shiftEndDate(date, start, end, stored != nullptr ? minutesOfHours(*stored) : 0);
            otherTo = wallMinute(endDate, *endTime);
        }
        // Both comparisons are strict, so shifts may touch: after one from 08:00 to 12:00 (minutes
        // 480 to 720), a new one from 12:00 passes because 720 < 720 is false, while one from
        // 11:59 is refused.
        if (!(from < otherTo && otherFrom < to)) continue;
        return shiftAsNamed(name, date, start, end, closed);
    }
    return {};
}

// The names the window offers: every employee record not marked deleted with a name, in
// record order.
std::vector<std::string> employeeNames(Program& p) {
    std::vector<std::string> names;
    TableHandle employees = TableHandle::borrow(p, kEmployeeFile);
    // An empty list, for whatever reason, keeps openAddShiftWindow from opening its window.
    if (!employees) return names;
    for (employees.gotoRecord(1); !employees.atEnd(); employees.skip()) {
        if (employees.isDeleted()) continue;
        const std::string name(trimRight(textOf(employees.read("NAME"))));
        if (!name.empty()) names.push_back(name);
    }
    return names;
}

// What readWindow hands on once its checks have passed: the name is not empty, the end lies at
// least one minute after the start on the wall clock, and endDate is the shift's date or the day
// after.
struct NewShift {
    std::string name;
    Date date, endDate;
    std::string start, end;  // HH:MM:SS
    std::int64_t minutes = 0;
};

// The shift the window describes, or the message refusing it.
std::optional<NewShift> readWindow(Program& p, std::string& refusal) {
    // A second object over the same control names: the button handler passes only the program, so
    // the typed values are fetched through the toolkit.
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
        const auto time = storedTime(typed);
        if (!time) {
            refusal = inQuotes(typed) +
                      " is not a time of day. Type it as HH:MM or HH:MM:SS on the 24-hour "
                      "clock, for example 08:30 or 16:45:00." +
                      kNotAdded;
            return false;
        }
        stored = *time;
        return true;
    };
    // Stops at the first bad time, so a wrong start is reported before the end is looked at.
    if (!readTime(window.eStart, s.start) || !readTime(window.eEnd, s.end)) return std::nullopt;
    const TimeOfDay from = *readTimeOfDay(s.start);
    const TimeOfDay to = *readTimeOfDay(s.end);
    // Equal minutes could mean no time or a full day, so they are refused; 08:00:00 to 08:00:45
    // falls under this too. What remains runs from 1 to 1439 minutes on the wall clock.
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

// Shows the length both ways, so the rounding is seen before it is stored: 500 minutes read "8
// Hours and 20 Minutes: 8.33 hours" with two decimals.
std::string question(const NewShift& s, const Decimal& hours) {
    return "Add this shift of " + inQuotes(s.name) + "?\r\n" + s.date.displayText() + " from " +
           s.start + " to " + s.end + (s.endDate == s.date ? "" : " the next day") + "\r\n" +
           std::to_string(s.minutes / 60) + " Hours and " + std::to_string(s.minutes % 60) +
           " Minutes: " + hours.trimmedText() + " hours will be stored.";
}

}  // namespace

// readWindow and addShift build this window again to reach the open one, so the control names
// given here must stay the same for each object.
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
    if (window.bringToFrontIfOpen()) return;
    std::vector<std::string> names = employeeNames(p);
    if (names.empty()) {
        p.ui.msgWarning("The employee table holds no employee to add a shift for.");
        return;
    }
    window.cName.setChoices(std::move(names));
    const DateTime now = p.clock.now();
    const std::string today = isoDate(Date{now.year, now.month, now.day});
    window.addButton.onPress([&p] { addShift(p); });
    // Holds the name and the toolkit rather than the local window object.
    window.closeButton.onPress([&ui = p.ui, name = window.name()] { ui.release(name); });
    window.define();
    // Filled in once, between define() and show(); a window left open past midnight keeps the
    // earlier date.
    window.dShiftDate.setValue(today);
    window.show();
}

void addShift(Program& p) {
    RoutineGuard guard(p.routines, "ADDSHIFT", __LINE__);
    std::string refusal;
    const std::optional<NewShift> s = readWindow(p, refusal);
    if (!s) {
        p.ui.msgWarning(refusal);
        return;
    }
    TableHandle shifts = TableHandle::borrow(p, kShiftFile);
    if (!shifts) return;
    const FieldDesc* nameField = shifts.field("NAME");
    // Compares bytes with the field width. The stored name has to stay whole, because shifts are
    // matched to employees by it.
    if (nameField != nullptr && s->name.size() > static_cast<std::size_t>(nameField->width)) {
        p.ui.msgWarning("The name " + inQuotes(s->name) +
                        " is longer than the shift table can hold." + kNotAdded);
        return;
    }
    const FieldDesc* hoursField = shifts.field("HOURS");
    if (hoursField != nullptr && hoursField->type == FieldType::Numeric &&
        !hoursFit(s->minutes, hoursField->width, hoursField->decimals)) {
        p.ui.msgWarning(hoursTooLargeMessage(s->minutes));
        return;
    }
    // The times can be dereferenced unchecked because readWindow accepted them already.
    const std::string overlap =
        overlappingShift(shifts, s->name, wallMinute(s->date, *readTimeOfDay(s->start)),
                         wallMinute(s->endDate, *readTimeOfDay(s->end)));
    if (!overlap.empty()) {
        p.ui.msgWarning("This shift overlaps " + overlap + "." + kNotAdded);
        return;
    }
    // Needed for the question only; 2 stands in when the table has no HOURS field.
    const int decimals = hoursField != nullptr ? hoursField->decimals : 2;
    if (!p.ui.askYesNo(question(*s, Decimal::fromFraction(s->minutes, 60, decimals)), "Add Shift"))
        return;
    // As START SHIFT and END SHIFT write a shift, closed.
    shifts.appendBlank();
    shifts.write("NAME", s->name);
    shifts.write("SHIFTDATE", s->date);
    shifts.write("START", s->start);
    shifts.write("END", s->end);
    // Handed over as an exact fraction, such as 500/60, which leaves the rounding to the write.
    shifts.write("HOURS", Value{Fraction{s->minutes, 60}});
    // Marks the shift closed; otherwise overlappingShift would take it as having no end and refuse
    // later shifts of this employee.
    shifts.write("DONE", true);
    shifts.flush();
    // The empty set of old values makes this a new record in the trail. The new values are read
    // from the current record, so this must come before end().
    recordChanges(p.engine, changesBetween("ADD SHIFT", kShiftFile, shifts.recNo(), {},
                                           recordValues(shifts)));
    shifts.end();
    const ShiftRecordsWindow records(p.ui);
    if (records.isOpen()) records.shifts.refresh();
    p.ui.msgInfo("Shift Added!");
    // Reached only after a successful add; the earlier returns leave the window open with its
    // entries for correction.
    AddShiftWindow(p.ui).release();
}

}  // namespace qtc
