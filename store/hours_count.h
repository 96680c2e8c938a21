#pragma once
// The hours report's rules over the shifts a backend reads (see store/hours_figures.h), in
// two passes over the same shifts: the first notes the days each table holds shifts on, the
// second counts. A shift needs looking up among the shifts of earlier tables only on a day
// more than one table holds shifts of, so periods that do not overlap (the archive's usual
// case) cost no lookups, and only keys of shared days are kept.
//
// Tables are numbered in the order they are read: 0 the shift table, then the archived
// periods oldest first.

#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "store/hours_figures.h"
#include "store/records.h"

namespace qtc {

class HoursCount {
  public:
    // `renames` in the order they were made; those without both names, or of a name to
    // itself, are left out here.
    HoursCount(const HoursQuery& query, const std::vector<NameRename>& renames);

    // The day number of the first day read (the range's first day, or with weeks the first
    // day of its week) and the number of days read.
    long long firstDay() const { return first_; }
    std::size_t days() const { return days_; }
    // The place among the days read of day number `day`, or -1 when it is not read.
    long long dayIndex(long long day) const {
        return day < first_ || day - first_ >= static_cast<long long>(days_) ? -1 : day - first_;
    }

    // The first pass: table `table` holds shifts (closed or to check) on the days whose
    // places are non-zero in `held` (days() bytes).
    void markDays(std::uint32_t table, const std::vector<std::uint8_t>& held);

    // The second pass, table by table in their order.
    void beginTable(std::uint32_t table, std::string shown, bool last);
    // The number of a name as recorded (trailing blanks removed); a backend asks once per
    // distinct name and keeps the number.
    std::uint32_t nameId(std::string_view recorded);
    // One shift of the table begun: closed or to check, not marked deleted, on day `day` (a
    // place among the days read). `start` and `end` with or without their trailing blanks;
    // `end` is looked at only for a shift to check.
    void count(std::uint32_t name, std::size_t day, std::string_view start, std::string_view end,
               const Decimal& hours, ShiftState state);
    void endTable();

    // The figures counted; `employees`, `tables` and `renameProblem` are left for the caller.
    HoursFigures finish();

  private:
    struct ShiftKey {
        std::uint64_t start = 0;  // START padded with blanks to 8 bytes, or a number for longer
                                  // text (then the top bit of `name` is set)
        std::uint32_t name = 0;
        std::uint32_t day = 0;
        bool operator==(const ShiftKey&) const = default;
    };
    // The keys of the shifts counted in earlier tables: open addressing, linear probing.
    class KeySet {
      public:
        bool contains(const ShiftKey& k) const;
        void insert(const ShiftKey& k);

      private:
        static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;
        static std::uint64_t hash(const ShiftKey& k);
        bool place(const ShiftKey& k);
        void grow();
        std::vector<ShiftKey> slots_;
        std::size_t used_ = 0;
        std::size_t mask_ = 0;
    };
    struct Name {
        std::string text;
        bool renamed = false;  // an old name of some rename
    };

    ShiftKey keyOf(std::uint32_t name, std::size_t day, std::string_view start);
    std::string_view countedName(std::string_view recorded, std::size_t day,
                                 std::string_view start) const;

    long long first_;
    std::size_t reported_;  // days read before the range's first day
    std::size_t days_;
    bool weekly_;
    std::vector<NameRename> renames_;
    std::set<std::string, std::less<>> oldNames_;

    std::vector<std::uint8_t> tablesOfDay_;  // by day: tables holding it, at most 2

    std::deque<Name> names_;  // a deque keeps the views of ids_ valid as it grows
    std::unordered_map<std::string_view, std::uint32_t> ids_;
    std::vector<NameHours> tallies_;  // by name id, for names counted under

    std::uint32_t table_ = 0;
    std::string shown_;
    bool earlier_ = false, later_ = false, archived_ = false;
    std::vector<ShiftKey> counted_;  // this table's keys on shared days, for later tables
    KeySet seen_;
    std::unordered_map<std::string, std::uint64_t> longStarts_;
    std::vector<ShiftToCheck> toCheck_;
    std::map<std::pair<std::string, std::string>, std::int64_t> followed_;
};

}  // namespace qtc
