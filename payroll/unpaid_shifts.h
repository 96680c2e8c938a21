#pragma once
// The end of the payroll file: the shifts the list did not pay, and the paid shifts to check.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commands/table_handle.h"
#include "tables/dbf_file.h"
#include "tables/record_blocks.h"

namespace qtc {

struct UnpaidCounts {
    std::int64_t notPaid = 0;  // under a name no employee record has, or still open
    std::int64_t toCheck = 0;  // paid, longer than kHoursToCheck hours or hours left to the office
};

// A paid shift longer than this probably lacks its END SHIFT.
inline constexpr int kHoursToCheck = 16;

// Writes to `out`, after the employee blocks, the shifts of `shifts` (records marked deleted
// left out) that no employee block paid (no employee of `employees` carries the name by the
// clocking rule, or the shift is still open) and then the paid ones of more than
// kHoursToCheck hours or whose hours END SHIFT left to the office (hoursLeftToOffice), each under
// its heading with name, date, start, end and hours, in name (byte order, trailing blanks
// removed), date, start order. Writes nothing when there are none. Both tables' record pointers
// are left anywhere.
class UnpaidSearch;
UnpaidCounts writeUnpaidShifts(TableHandle& employees, TableHandle& shifts, LineSink& out,
                               UnpaidSearch* search = nullptr);

// The search for the shifts the end of the list shows, made from the stored bytes of both
// tables on a thread of its own (each table read through a read-only handle of its own) while
// the list is sorted and written; the tables must not change meanwhile. Where that cannot be
// done, writeUnpaidShifts searches on the calling thread.
class UnpaidSearch {
  public:
    UnpaidSearch(TableHandle& employees, TableHandle& shifts);
    ~UnpaidSearch();
    UnpaidSearch(const UnpaidSearch&) = delete;
    UnpaidSearch& operator=(const UnpaidSearch&) = delete;

    // A shift to look at, and whether an employee record carries its name.
    struct Found {
        std::int64_t record;
        bool named;
    };
    // What the thread found, in record order; nullopt when it could not search.
    std::optional<std::vector<Found>> take();

    // The fields the search reads (copies: the search may outlive the tables' structures), and
    // the employee table's deleted-records filter.
    struct Fields {
        Fields(TableHandle& employees, TableHandle& shifts);
        Fields(const Fields&) = delete;
        Fields& operator=(const Fields&) = delete;
        ~Fields() = default;
        bool usable() const;
        FieldDesc doneField, nameField, hoursField, startField, endField, employeeNameField;
        const FieldDesc* done;  // each nullptr when the table has no such field
        const FieldDesc* name;
        const FieldDesc* hours;
        const FieldDesc* start;
        const FieldDesc* end;
        const FieldDesc* employeeName;
        bool skipDeletedEmployees;
    };
    // The shifts not marked deleted that are open, under no employee's name, longer than
    // kHoursToCheck hours or with hours left to the office; nullopt when a read straight from a
    // file failed.
    static std::optional<std::vector<Found>> search(const Fields& fields, RecordBlocks& employees,
                                                    RecordBlocks& shifts);

  private:
    Fields fields_;
    std::unique_ptr<DbfFile> employeeTable_, shiftTable_;
    std::optional<std::vector<Found>> found_;
    std::thread thread_;
};

// What the message after the run adds for `counts`; "" when nothing was listed.
std::string unpaidSummary(const UnpaidCounts& counts);

}  // namespace qtc
