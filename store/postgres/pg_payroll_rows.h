#pragma once
// The shifts of the payroll list as the database sends them, possibly in several parts read
// side by side, and their order: the table sort's order of the folder's sorted shift table, by
// name (the stored bytes padded with blanks), then date, ties as the table sort's quicksort
// leaves records that come in record-number order.

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "store/payroll_shifts.h"
#include "store/postgres/pg_copy.h"

namespace qtc {

// The rows of one part, in the order they came: each shift packed, with its name's number
// and its date as a number that orders as the stored date does.
class PayrollRows {
  public:
    // The columns each row holds, in this order.
    static constexpr const char* kColumns = R"(recno, name, shiftdate, start, "end", done, hours)";
    static constexpr int kColumnCount = 7;

    // Adds one row of kColumns.
    void add(const pgcopy::Field* fields);
    // Streams rows from a binary COPY of kColumns into `rows`.
    static pgcopy::RowReader readerInto(PayrollRows& rows) {
        return pgcopy::RowReader(
            kColumnCount,
            [](void* context, const pgcopy::Field* fields) {
                static_cast<PayrollRows*>(context)->add(fields);
            },
            &rows);
    }
    std::size_t size() const { return shifts_.size(); }

  private:
    friend void sortPayrollRows(std::vector<PayrollRows>& parts, std::size_t nameWidth,
                                PayrollShifts& shifts, std::vector<PayrollRun>& runs,
                                KeptNames& runNames);
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const {
            return std::hash<std::string_view>{}(s);
        }
    };

    PayrollShifts shifts_;
    std::size_t reserved_ = 0;            // the room shifts_ was given
    std::vector<std::uint32_t> names_;    // the number of each row's name
    std::vector<std::uint32_t> days_;     // 0: no date; else the day, 1 for 0001-01-01
    std::vector<std::string> nameTexts_;  // the names as stored, by number
    std::uint32_t firstDay_ = std::numeric_limits<std::uint32_t>::max();  // of the days not 0
    std::uint32_t lastDay_ = 0;
    bool ascending_ = true;  // record numbers came in increasing order
    std::int64_t firstRecord_ = 0, lastRecord_ = 0;
    std::int64_t leastRecord_ = std::numeric_limits<std::int64_t>::max();
    std::int64_t mostRecord_ = std::numeric_limits<std::int64_t>::min();
    std::unordered_map<std::string, std::uint32_t, TextHash, std::equal_to<>> numbers_;
};

// Puts the shifts of `parts` (one stream read in these parts, in order) into `shifts` in the
// table sort's order, and their runs of one name into `runs`. Names are compared padded with
// blanks to `nameWidth` bytes or to the longest name, whichever is wider; `runNames` then holds
// the runs' names. The parts are spent.
void sortPayrollRows(std::vector<PayrollRows>& parts, std::size_t nameWidth, PayrollShifts& shifts,
                     std::vector<PayrollRun>& runs, KeptNames& runNames);

}  // namespace qtc
