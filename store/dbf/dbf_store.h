#pragma once
// The store on the dBase III tables of the data folder (the working folder): employee.dbf,
// shiftrecord.dbf, archive/*.dbf and audit.dbf, through the program's work-area engine, its
// locks and its bytes on disk. The engine is the program's own; this store leaves the work
// areas as the commands of the time clock have always left them.

#include <string>
#include <vector>

#include "store/time_clock_store.h"
#include "tables/engine.h"

namespace qtc {

// The folder of a data folder where cleared periods are kept; an on-disk name.
inline constexpr const char* kArchiveFolder = "archive";

// The archived periods' tables of `folder`: every regular file in its archive/ whose name ends
// in .dbf (any case), by name in byte order (the names carry the time of the clear: oldest
// first). "" or why archive/ cannot be read; a missing archive/ holds none.
std::string archivedTableNames(const std::string& folder, std::vector<std::string>* names);

class DbfStore : public TimeClockStore {
  public:
    explicit DbfStore(Engine& engine) : engine_(engine) {}

    StoreLimits limits() override;
    std::vector<std::string> employeeNames() override;
    Outcome<Shift> startShift(const std::string& entry, const DateTime& now) override;
    Outcome<int> endShifts(const std::string& entry, const CloseShift& close) override;
    Outcome<Shift> addClosedShift(const Shift& shift, const Date& endDate, std::int64_t minutes,
                                  const ConfirmHours& confirm) override;
    Outcome<StoreContents> contents() override;
    Outcome<std::vector<Shift>> openShifts() override;
    Outcome<bool> load(const StoreContents& contents, bool replace) override;

  private:
    Engine& engine_;
};

}  // namespace qtc
