#pragma once
// The store the commands use: typed records and the operations the commands need, each giving a
// result or a refusal the command shows. Field names, record bytes, work areas, file locks,
// connections and transactions live only in a backend (store/dbf/ on the dBase III tables,
// store/postgres/ on a PostgreSQL database); a command never sees them.
//
// Every operation is one unit of work: it takes what it needs, does all of it or nothing, and
// gives everything back before it returns (a backend may keep a table open for speed only
// where no other program is kept out by it).

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "store/outcome.h"
#include "store/payroll_shifts.h"
#include "store/pins.h"
#include "store/records.h"

namespace qtc {

struct HoursQuery;    // store/hours_figures.h
struct HoursFigures;  // store/hours_figures.h

// What a command gives END SHIFT's store for one open shift it closes: the end time text, and
// the worked minutes to store as hours (nullopt: too large for the store, stored as 0).
struct ShiftClosing {
    std::string end;
    std::optional<std::int64_t> minutes;
};

// Everything a store holds, for copying one store into another.
struct StoreContents {
    std::vector<Employee> employees;  // in record order, deleted marks kept
    std::vector<Shift> shifts;        // in record order, deleted marks kept
    // Archived periods by name (the archive copy's file name), oldest first.
    std::vector<std::pair<std::string, std::vector<Shift>>> periods;
    std::vector<AuditEntry> audit;
    // The door PINs by name, in byte order of the names: hashes, counts and locks.
    std::vector<std::pair<std::string, PinState>> pins;
};

// The fields of one shift that a correction changes; those not set stay as they are.
struct ShiftChange {
    std::optional<std::string> name;  // trailing blanks removed
    std::optional<Date> date;
    std::optional<std::string> start;  // as timeToStore gives it
    std::optional<std::string> end;    // as timeToStore gives it
    std::optional<Decimal> hours;      // typed by hand
};

// What a change will store that the office must agree to first: new hours from the times, or
// an open shift closed.
struct HoursQuestion {
    Shift after;               // the shift as it will be stored
    bool endsNextDay = false;  // the end is at or before the start: the next day
    std::int64_t minutes = 0;  // the worked time shown
    bool closes = false;       // an open shift (or one to check) becomes closed
};

// ---------------------------------------------------------------------------------------------
// The employee records, as the personnel window keeps them.

// The fields of an employee record, in the order the personnel window handles them.
enum class EmployeeField {
    Name,
    Address,
    City,
    Province,
    Postal,
    Country,
    Phone1,
    Phone2,
    Email,
    PayRate
};
inline constexpr std::size_t kEmployeeFieldCount = 10;

// Where the text of each text field is kept in an Employee, by EmployeeField (PayRate, a
// number, has none: it gives the name).
inline std::string Employee::*employeeTextMember(EmployeeField f) {
    static constexpr std::array<std::string Employee::*, kEmployeeFieldCount - 1> kMembers{
        &Employee::name,     &Employee::address, &Employee::city,
        &Employee::province, &Employee::postal,  &Employee::country,
        &Employee::phone1,   &Employee::phone2,  &Employee::email};
    const auto i = static_cast<std::size_t>(f);
    return i < kMembers.size() ? kMembers[i] : &Employee::name;
}
inline std::string& employeeText(Employee& e, EmployeeField f) { return e.*employeeTextMember(f); }
inline const std::string& employeeText(const Employee& e, EmployeeField f) {
    return e.*employeeTextMember(f);
}

// How much each field of the employee records holds where they are kept now: the bytes of a
// text field (0: no such text field), the width and decimals of the pay rate (width 0: no
// numeric pay rate). A box takes no more than its field holds, so nothing shown is cut.
struct EmployeeWidths {
    std::array<int, kEmployeeFieldCount> width{};  // by EmployeeField
    int payRateDecimals = 0;
    int of(EmployeeField f) const { return width[static_cast<std::size_t>(f)]; }
};

// Where "Previous Record", "Next Record" and the ends of the records go.
enum class EmployeeStep { First, Previous, Next, Last };

// What changing an employee asks, once the store's own checks have passed and before anything
// is stored.
struct EmployeeQuestions {
    // Asked first, with the widths the record will be stored with; false stores nothing (a
    // Declined refusal). Not set: not asked.
    std::function<bool(const EmployeeWidths&)> confirm;
    // Asked on a rename (the old and the new name differ by the name rule) when `count` shifts
    // are recorded under `oldName` (as stored, trailing blanks removed), marked deleted or not,
    // open or closed: true moves them to the new name together with the change, false leaves
    // them. Not set: they stay.
    std::function<bool(const std::string& oldName, std::int64_t count)> moveShifts;
};

// What a change of an employee did.
struct EmployeeChange {
    Employee stored;                      // the record as stored
    std::int64_t shiftsUnderOldName = 0;  // on a rename: the shifts under the old name; else 0
    bool shiftsMoved = false;             // they now carry the new name
};

// An employee record the payroll list makes a block for.
struct PayrollEmployee {
    std::int64_t record = 0;  // 1-based place in the store
    std::string_view name;    // trailing blanks removed; its bytes kept with the list of them
    Decimal payRate = Decimal(0, 2);
};

// What the payroll list is made from, read in one unit of work.
struct PayrollSource {
    // Every employee record the list makes a block for, in record order.
    std::vector<PayrollEmployee> employees;
    KeptNames employeeNames;
    // The shifts not marked deleted in the order of the sorted shift table: by name (the stored
    // bytes, padded with blanks to the field's width), then date, shifts of equal keys as the
    // table sort leaves them. Place k is record k + 1 of the sorted table. A shift's `record`
    // grows with its place in the shift table (its record number, or its place among the
    // shifts not marked deleted).
    PayrollShifts shifts;
    // The runs of one name each, in that order, together covering every shift.
    std::vector<PayrollRun> runs;
    // The bytes of the runs' names.
    KeptNames runNames;
    // The stored widths the list shows its fields in.
    int employeeNameWidth = 30;
    int startWidth = 8;
    int endWidth = 8;
    int hoursWidth = 5;
};

// What a clear of the pay period takes away and what it keeps.
struct PeriodShifts {
    std::int64_t removed = 0;  // closed shifts and records marked deleted: archived, then gone
    std::int64_t kept = 0;     // DONE not true and not marked deleted: the next period's
    // Where the clear keeps its copy of the removed shifts, as the office is asked and shown.
    std::string keptIn = "the archive folder";
};

// A clear that was done.
struct ClearedPeriod {
    PeriodShifts shifts;
    std::string copy;  // where the archived shifts are kept, as the office is told
};

// Told how far long work is: in its `stage` (0, 1, ... as the operation names them), `done` of
// `total` steps.
using StepsDone = std::function<void(int stage, std::int64_t done, std::int64_t total)>;

class TimeClockStore {
  public:
    virtual ~TimeClockStore() = default;

    virtual StoreLimits limits() = 0;

    // The names of the employees, as stored with trailing blanks removed, in record order:
    // deleted records, blank names and repeats left out. A help for typing, never a check: a
    // store that cannot be read gives what it has (often nothing).
    virtual std::vector<std::string> employeeNames() = 0;

    // START SHIFT: records an open shift under `entry` (as typed) dated and timed `now`, when an
    // employee has that name (the name rule) and no open shift is under it. Refusals carry the
    // text the person sees.
    virtual Outcome<Shift> startShift(const std::string& entry, const DateTime& now) = 0;

    // END SHIFT: every open shift under `entry`, in record order, is given to `close`, which
    // tells the end and the minutes worked (and may show a message meanwhile); the store then
    // writes END, HOURS and DONE and records the change. The number of shifts closed; a refusal
    // when none was open.
    using CloseShift = std::function<ShiftClosing(const Shift& open, const StoreLimits& limits)>;
    virtual Outcome<int> endShifts(const std::string& entry, const CloseShift& close) = 0;

    // Add Shift: stores `shift` (name, date, start and end as "HH:MM:SS") closed, with the hours
    // of `minutes`, when its name fits, its hours fit and it overlaps no other shift of that name
    // (shifts marked deleted do not count). `confirm` is asked with the hours that will be
    // stored before anything is; No gives a Declined refusal. The shift as stored.
    using ConfirmHours = std::function<bool(const Decimal& hours)>;
    virtual Outcome<Shift> addClosedShift(const Shift& shift, const Date& endDate,
                                          std::int64_t minutes, const ConfirmHours& confirm) = 0;

    // SHIFTS RECORDED: the shift table by record number, records marked deleted included. Each
    // call takes the table and gives it back: the browser holds nothing while it waits.
    //
    // The number of records.
    virtual Outcome<std::int64_t> shiftCount() = 0;
    // Records `first` .. `first + count - 1` in record order (fewer at the table's end).
    virtual Outcome<std::vector<Shift>> shiftsFrom(std::int64_t first, std::int64_t count) = 0;
    // Changes record `record` as `change` says, planned and checked by the rules of
    // store/shift_rules.h (the shift table and every archived period, the time of the store's
    // clock); the change and its audit entries are stored together. When the plan asks,
    // `confirm` is called while the store holds the record: it must answer at once from a
    // question shown before (see ShiftBrowseSource), never wait for a person; false gives a
    // Declined refusal and stores nothing. The record as stored.
    using ConfirmChange = std::function<bool(const HoursQuestion& question)>;
    virtual Outcome<Shift> changeShift(std::int64_t record, const ShiftChange& change,
                                       const ConfirmChange& confirm) = 0;
    // Marks record `record` deleted, with its audit entry; one already marked stays as it is.
    virtual Outcome<Shift> deleteShift(std::int64_t record) = 0;
    // Clears the mark of record `record` when the restored shift passes the checks of a new
    // one (planRestore, then the shift table and every archived period); else the refusal.
    virtual Outcome<Shift> restoreShift(std::int64_t record) = 0;

    // Every employee, every shift, every archived period and the audit trail.
    virtual Outcome<StoreContents> contents() = 0;

    // The shifts open now (isOpenShift: not deleted, DONE not true, END blank), in record
    // order; archived periods hold none. A refusal when the shifts cannot be read now.
    virtual Outcome<std::vector<Shift>> openShifts() = 0;
    // Makes the store hold exactly `contents`. A store already holding data is refused unless
    // `replace`; with it, what it held is gone.
    virtual Outcome<bool> load(const StoreContents& contents, bool replace) = 0;

    // PINs at the door, kept apart from the employee records (which other programs read) and
    // keyed by the employee's name as stored, trailing blanks removed. Each operation is one
    // unit of work; a store whose PINs cannot be read refuses as Unavailable rather than let
    // anyone clock without one.
    // The PIN state of `name`; an empty hash when it has none.
    virtual Outcome<PinState> pinOf(const std::string& name) = 0;
    // Gives `name` the PIN of `hash` (hashPin), its count of wrong PINs and its lock cleared,
    // and records it in the audit trail.
    virtual Outcome<bool> setPin(const std::string& name, const std::string& hash) = 0;
    // `name` clocks without a PIN from now on; true when it had one (then recorded in the
    // audit trail).
    virtual Outcome<bool> clearPin(const std::string& name) = 0;
    // After a rename: the PIN of `from`, if any, becomes the PIN of `to` (replacing one `to`
    // had); true when one moved (then recorded in the audit trail).
    virtual Outcome<bool> movePin(const std::string& from, const std::string& to) = 0;
    // A wrong PIN for `name` typed at `now` (afterWrongPin); the lock it sets is recorded in
    // the audit trail for the office. The state afterwards.
    virtual Outcome<PinState> recordPinFailure(const std::string& name, const DateTime& now) = 0;
    // A right PIN for `name`: its count of wrong PINs starts again.
    virtual Outcome<bool> recordPinSuccess(const std::string& name) = 0;
    // The employee records. Record numbers run 1..N in record order; records marked deleted
    // (by another program) are reached and shown like the others.

    // The widths of the employee fields where the records are kept now.
    virtual Outcome<EmployeeWidths> employeeWidths() = 0;
    // Record `record`; nullopt when there is no such record.
    virtual Outcome<std::optional<Employee>> employeeAt(std::int64_t record) = 0;
    // The record one step from `from` (0, or a number past the last: after the last record):
    // Previous and Next go one record back or on and stay on the first or the last; First and
    // Last go to the ends. nullopt when there is no record.
    virtual Outcome<std::optional<Employee>> stepEmployee(std::int64_t from, EmployeeStep step) = 0;
    // "Add Person": stores `employee` as a new last record when every text fits its field
    // without a control character, the name is not blank and no employee not marked deleted
    // has it (the name rule). `confirm` is asked after those checks; false stores nothing.
    virtual Outcome<Employee> addEmployee(
        const Employee& employee, const std::function<bool(const EmployeeWidths&)>& confirm) = 0;
    // "Change Info": stores `employee` over record `employee.record` under the checks of
    // addEmployee (its own name not counted), asking `ask` as it says; a rename moves the
    // shifts of the old name in the same unit of work when asked to.
    virtual Outcome<EmployeeChange> changeEmployee(const Employee& employee,
                                                   const EmployeeQuestions& ask) = 0;
    // "Remove Employee": removes record `record` for good, with every record marked deleted;
    // the records after it move up. `confirm` is asked with the record as stored first; false
    // removes nothing. The record removed.
    virtual Outcome<Employee> removeEmployee(
        std::int64_t record, const std::function<bool(const Employee&)>& confirm) = 0;

    // The payroll list's employees and sorted shifts (see PayrollSource). The folder's store
    // also writes the sorted shift table sortedshiftrecord.dbf, as the list always has; its
    // sort is stage 0, in hundredths.
    virtual Outcome<PayrollSource> payrollSource(const StepsDone& progress) = 0;
    // What a clear of the pay period would remove and keep now.
    virtual Outcome<PeriodShifts> periodShifts() = 0;
    // Clears the pay period: the shifts `periodShifts` calls removed are kept as an archived
    // period named after `now`, then taken out of the shift table; the kept shifts stay, in
    // their order. All of it or nothing. Refused, with nothing changed, when the shifts are no
    // longer what `asked` says (another program or terminal changed them since). Stages: 0 the
    // archived copy, 1 the removal, each over the records of the shift table.
    virtual Outcome<ClearedPeriod> clearPeriod(const DateTime& now, const PeriodShifts& asked,
                                               const StepsDone& progress) = 0;
    // The hours report's figures of `query` over the shift table and every archived period
    // (store/hours_figures.h), read in one unit of work that sees them all at one moment. A
    // store that reads in steps tells stage 0 as it goes.
    virtual Outcome<HoursFigures> hoursFigures(const HoursQuery& query,
                                               const StepsDone& progress) = 0;
    // Adds one entry to the audit trail, stamped with the store's clock (`entry.when` unused).
    virtual Outcome<bool> recordAudit(const AuditEntry& entry) = 0;

    // At the start of a program that changes the store: work a kill or power cut interrupted
    // (a clear, a rename that moves shifts, Add Shift) is finished or found never begun, so
    // nothing is lost or doubled, and each finding is recorded in the audit trail. What was
    // found and done, in words for the office; "" when nothing was interrupted.
    virtual Outcome<std::string> finishInterruptedWork() = 0;
};

}  // namespace qtc
