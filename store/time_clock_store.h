#pragma once
// The store the commands use: typed records and the operations the commands need, each giving a
// result or a refusal the command shows. Field names, record bytes, work areas, file locks,
// connections and transactions live only in a backend (store/dbf/ on the dBase III tables,
// store/postgres/ on a PostgreSQL database); a command never sees them.
//
// Every operation is one unit of work: it takes what it needs, does all of it or nothing, and
// gives everything back before it returns (a backend may keep a table open for speed only
// where no other program is kept out by it).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "store/records.h"
#include "tables/clock.h"

namespace qtc {

// Why an operation did nothing.
enum class RefusalKind {
    Refused,      // the request cannot be done as asked; the person may correct it and retry
    Unavailable,  // the data cannot be reached now (a table held elsewhere, a server gone)
    Declined,     // the person answered No to the store's question: nothing to show
};

struct Refusal {
    RefusalKind kind = RefusalKind::Refused;
    std::string message;  // the text to show, lines separated by "\r\n"
};

// A value, or the refusal that stands in its place.
template <typename T>
class Outcome {
  public:
    Outcome(T value) : v_(std::move(value)) {}            // NOLINT: a value is an outcome
    Outcome(Refusal refusal) : v_(std::move(refusal)) {}  // NOLINT: so is a refusal

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    const T& value() const { return std::get<0>(v_); }
    T& value() { return std::get<0>(v_); }
    const Refusal& refusal() const { return std::get<1>(v_); }

  private:
    std::variant<T, Refusal> v_;
};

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
};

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

    // Every employee, every shift, every archived period and the audit trail.
    virtual Outcome<StoreContents> contents() = 0;

    // The shifts open now (isOpenShift: not deleted, DONE not true, END blank), in record
    // order; archived periods hold none. A refusal when the shifts cannot be read now.
    virtual Outcome<std::vector<Shift>> openShifts() = 0;
    // Makes the store hold exactly `contents`. A store already holding data is refused unless
    // `replace`; with it, what it held is gone.
    virtual Outcome<bool> load(const StoreContents& contents, bool replace) = 0;
};

}  // namespace qtc
