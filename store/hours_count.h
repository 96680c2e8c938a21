#pragma once
// The hours report's rules over the shifts a backend reads (see store/hours_figures.h).
// Tables are numbered in the order they are read: 0 the shift table, then the archived
// periods oldest first, and are handed over one after the other.
//
// A shift needs looking up among the shifts of earlier tables only on a day that more than one
// table holds shifts on, so periods that do not overlap (the archive's usual case) cost no
// lookups. Which days those are is known in one of two ways:
// - told before the shifts (markDays for every table): the shifts of a shared day are looked
//   up as they come, and the keys kept are those of shared days;
// - found while reading, in one pass: a shift on a day that an earlier table holds is put
//   aside (deferred); at the end the first table holding each such day is read again for its
//   keys of that day (rereadTables, remember), and the shifts put aside are counted or passed
//   over then (countDeferred). A reading that finds no shared day reads every table once.
// The shifts of a table on days no earlier table holds can also be summed by the backend
// itself, per name, and handed over as sums (addSums).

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
    // day of its week), the number of days read and of those before the range's first day.
    long long firstDay() const { return first_; }
    std::size_t days() const { return days_; }
    std::size_t daysBefore() const { return reported_; }
    bool weekly() const { return weekly_; }
    // The place among the days read of day number `day`, or -1 when it is not read.
    long long dayIndex(long long day) const {
        return day < first_ || day - first_ >= static_cast<long long>(days_) ? -1 : day - first_;
    }

    // The days told before: table `table` holds shifts (closed or to check) on the days whose
    // places are non-zero in `held` (days() bytes). Called for every table before any shift.
    void markDays(std::uint32_t table, const std::vector<std::uint8_t>& held);

    // The number of a name as recorded (trailing blanks removed); a backend asks once per
    // distinct name and keeps the number.
    std::uint32_t nameId(std::string_view recorded);
    // Whether archived shifts of the name `recorded` (trailing blanks removed) may count under
    // another name. Only reads: parts on other threads may ask at once.
    bool renamedName(std::string_view recorded) const { return oldNames_.count(recorded) > 0; }

    // The shifts, table by table in their order.
    void beginTable(std::uint32_t table, std::string shown);
    // Whether a table before the one begun holds shifts on day `day` (days found while
    // reading); its shifts of that day go to count(), not into sums.
    const std::vector<std::uint8_t>& heldBefore() const { return heldBefore_; }
    // One shift of the table begun: closed or to check, not marked deleted, on day `day` (a
    // place among the days read), its name numbered by nameId. `start` and `end` with or
    // without their trailing blanks; `end` is looked at only for a shift to check.
    void count(std::uint32_t name, std::size_t day, std::string_view start, std::string_view end,
               const Decimal& hours, ShiftState state);
    // Closed shifts of the table begun, summed per name by the backend: only shifts on days
    // no earlier table holds, of a name that counts as recorded. `hoursBefore` of the days
    // before the range, `weekHours` by week of the range (week 0 holding its first day).
    void addSums(std::uint32_t name, std::int64_t shifts, const Decimal& hours,
                 const Decimal& hoursBefore, const std::vector<Decimal>& weekHours);
    // The same, one name and week at a time: `shifts` closed shifts of week `week` of the
    // range (any week without weeks), or with `week` -1 shifts before the range.
    void addSum(std::uint32_t name, long long week, std::int64_t shifts, const Decimal& hours);
    // The old names of the renames, in byte order.
    const std::set<std::string, std::less<>>& oldNames() const { return oldNames_; }
    // Ends the table begun; `held` (days() bytes, may be empty) adds days it holds shifts on
    // besides those of count().
    void endTable(const std::vector<std::uint8_t>& held = {});

    // After the last table, with days found while reading: the tables to read again, each
    // once, for remember(); none when no shift was put aside.
    std::vector<std::uint32_t> rereadTables() const;
    // A shift of table `table` met again (any shift the first reading gave count() or the
    // sums): its key is kept when it is the first table's on a day some shift was put aside.
    void beginReread(std::uint32_t table);
    void remember(std::uint32_t name, std::size_t day, std::string_view start);
    // Counts the shifts put aside that no earlier table holds, in table order.
    void countDeferred();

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
    // A shift put aside until the first tables of its day are read again: its hours in units
    // at their decimals, or (a shift to check, hours held at a limit) in `extras_`.
    struct Deferred {
        ShiftKey key;
        std::uint32_t recorded = 0;  // the name it was recorded under
        std::uint32_t table = 0;
        std::int64_t units = 0;
        std::uint32_t extra = kNoExtra;  // its place in extras_
        std::int16_t decimals = 0;
        ShiftState state = ShiftState::Closed;
    };
    struct Extra {
        Decimal hours;
        std::string start, end;
    };
    static constexpr std::uint32_t kNoExtra = 0xFFFFFFFFu;
    static constexpr std::uint32_t kNoTable = 0xFFFFFFFFu;

    ShiftKey keyOf(std::uint32_t name, std::size_t day, std::string_view start);
    std::uint32_t countedId(std::uint32_t recorded, std::size_t day, std::string_view start);
    void tally(std::uint32_t counted, std::uint32_t recorded, std::size_t day,
               std::string_view start, std::string_view end, const Decimal& hours, ShiftState state,
               const std::string& shown);

    long long first_;
    std::size_t reported_;  // days read before the range's first day
    std::size_t days_;
    bool weekly_;
    std::vector<NameRename> renames_;
    std::set<std::string, std::less<>> oldNames_;

    bool daysTold_ = false;
    std::vector<std::uint8_t> tablesOfDay_;       // days told: tables holding it, at most 2
    std::vector<std::uint32_t> firstTableOfDay_;  // the first table holding it, or kNoTable
    std::vector<std::uint8_t> heldBefore_;        // found while reading: an earlier table's
    std::vector<std::uint8_t> heldNow_;           // found while reading: the table begun holds it
    std::vector<std::uint8_t> deferredDay_;       // a shift of the day was put aside

    std::deque<Name> names_;  // a deque keeps the views of ids_ valid as it grows
    std::unordered_map<std::string_view, std::uint32_t> ids_;
    std::vector<NameHours> tallies_;  // by name id, for names counted under

    std::uint32_t table_ = 0;
    std::string shown_;
    std::vector<std::string> shownOf_;  // by table
    std::vector<ShiftKey> counted_;     // this table's keys on shared days, for later tables
    KeySet seen_;
    std::unordered_map<std::string, std::uint64_t> longStarts_;
    std::deque<Deferred> deferred_;  // a deque grows without copying what it holds
    std::vector<Extra> extras_;
    std::vector<ShiftToCheck> toCheck_;
    std::map<std::pair<std::string, std::string>, std::int64_t> followed_;
};

}  // namespace qtc
