#pragma once
// The store on a PostgreSQL database, reached through libpq: several terminals share one
// database, and the database keeps them from getting in each other's way. Every operation is
// one transaction on the store's own connection: it is all stored or nothing is. "One open
// shift per name" is a unique index of the database, so two doors cannot start the same
// person twice; END SHIFT closes the open shifts it found under a row lock.
//
// The tables (employees, shifts, shift_counter, audit, periods) are made on first use. Shift
// record numbers run 1..N without gaps, like a table's: each START SHIFT takes the next number
// from a one-row counter in its own transaction, so starts at several doors take turns there.
//
// When the server cannot be reached, or the connection drops during an operation, the
// operation is refused as Unavailable with libpq's reason, nothing of it is stored, and the
// next operation connects again. Passwords are never given here: libpq reads ~/.pgpass or
// PGPASSFILE itself.

#include <cstdint>
#include <memory>
#include <string>

#include "base/clock.h"
#include "store/time_clock_store.h"

namespace qtc {

class PgStore : public TimeClockStore {
  public:
    // `connection`: a libpq connection URI ("postgresql://clock@office/timeclock") or key=value
    // string. Nothing is connected until the first operation. `clock` times the audit entries
    // and must outlive the store.
    PgStore(std::string connection, const Clock& clock);
    ~PgStore() override;
    PgStore(const PgStore&) = delete;
    PgStore& operator=(const PgStore&) = delete;

    StoreLimits limits() override;
    std::vector<std::string> employeeNames() override;
    Outcome<Shift> startShift(const std::string& entry, const DateTime& now) override;
    Outcome<int> endShifts(const std::string& entry, const CloseShift& close) override;
    Outcome<Shift> addClosedShift(const Shift& shift, const Date& endDate, std::int64_t minutes,
                                  const ConfirmHours& confirm) override;
    Outcome<std::int64_t> shiftCount() override;
    Outcome<std::vector<Shift>> shiftsFrom(std::int64_t first, std::int64_t count) override;
    Outcome<Shift> changeShift(std::int64_t record, const ShiftChange& change,
                               const ConfirmChange& confirm) override;
    Outcome<Shift> deleteShift(std::int64_t record) override;
    Outcome<Shift> restoreShift(std::int64_t record) override;
    Outcome<StoreContents> contents() override;
    Outcome<std::vector<Shift>> openShifts() override;
    Outcome<bool> load(const StoreContents& contents, bool replace) override;
    // PINs: the table pins, one row per name with a PIN.
    Outcome<PinState> pinOf(const std::string& name) override;
    Outcome<bool> setPin(const std::string& name, const std::string& hash) override;
    Outcome<bool> clearPin(const std::string& name) override;
    Outcome<bool> movePin(const std::string& from, const std::string& to) override;
    Outcome<PinState> recordPinFailure(const std::string& name, const DateTime& now) override;
    Outcome<bool> recordPinSuccess(const std::string& name) override;
    Outcome<EmployeeWidths> employeeWidths() override;
    Outcome<std::optional<Employee>> employeeAt(std::int64_t record) override;
    Outcome<std::optional<Employee>> stepEmployee(std::int64_t from, EmployeeStep step) override;
    Outcome<Employee> addEmployee(
        const Employee& employee,
        const std::function<bool(const EmployeeWidths&)>& confirm) override;
    Outcome<EmployeeChange> changeEmployee(const Employee& employee,
                                           const EmployeeQuestions& ask) override;
    Outcome<Employee> removeEmployee(std::int64_t record,
                                     const std::function<bool(const Employee&)>& confirm) override;
    Outcome<PayrollSource> payrollSource(const StepsDone& progress) override;
    Outcome<PeriodShifts> periodShifts() override;
    Outcome<ClearedPeriod> clearPeriod(const DateTime& now, const PeriodShifts& asked,
                                       const StepsDone& progress) override;
    Outcome<HoursFigures> hoursFigures(const HoursQuery& query, const StepsDone& progress) override;
    Outcome<bool> recordAudit(const AuditEntry& entry) override;
    Outcome<std::string> finishInterruptedWork() override;

    // From how many pages of the shift table on the payroll list reads it in two halves side
    // by side, on this store's connection and a second one (tests make it read any table so).
    void readPayrollInTwoFrom(std::int64_t pages);

  private:
    class Session;
    std::unique_ptr<Session> session_;
    const Clock& clock_;
    // About 100,000 shifts; a smaller table is read as fast on one connection.
    std::int64_t payrollTwoPartsFrom_ = 1024;
};

// The store of the database at `url` (a libpq connection URI), for the program to use in place
// of the data folder's tables.
std::unique_ptr<TimeClockStore> databaseStore(const std::string& url, const Clock& clock);

}  // namespace qtc
