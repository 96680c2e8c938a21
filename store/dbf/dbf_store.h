#pragma once
// The store on the dBase III tables of the data folder (the working folder): employee.dbf,
// shiftrecord.dbf, archive/*.dbf and audit.dbf, through the program's work-area engine, its
// locks and its bytes on disk. The engine is the program's own; this store leaves the work
// areas as the commands of the time clock have always left them.

#include <string>
#include <vector>

#include "dbf/engine.h"
#include "store/time_clock_store.h"

namespace qtc {

// The folder of a data folder where cleared periods are kept; an on-disk name.
inline constexpr const char* kArchiveFolder = "archive";

// The archived periods' tables of `folder`: every regular file in its archive/ whose name ends
// in .dbf (any case), by name in byte order (the names carry the time of the clear: oldest
// first). "" or why archive/ cannot be read; a missing archive/ holds none.
std::string archivedTableNames(const std::string& folder, std::vector<std::string>* names);

// The on-disk name of each employee field in employee.dbf ("NAME", ..., "PAYRATE").
const char* employeeFieldName(EmployeeField f);

class DbfStore : public TimeClockStore {
  public:
    explicit DbfStore(Engine& engine) : engine_(engine) {}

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
    // PINs: pins.dat beside the tables (store/dbf/pin_file.h; dbf_store_pins.cpp).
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
    // The tables read without a lock (store/dbf/hours_scan.h).
    Outcome<HoursFigures> hoursFigures(const HoursQuery& query, const StepsDone& progress) override;
    Outcome<bool> recordAudit(const AuditEntry& entry) override;
    Outcome<std::string> finishInterruptedWork() override;

  private:
    Engine& engine_;
};

}  // namespace qtc
