#pragma once
// The shifts of the payroll list in the order of the sorted shift table, kept compactly: each
// shift in 24 bytes (a date, two times of day and hours in their usual shapes packed into
// integers), so a million shifts take 24 MB instead of the hundreds a typed Shift with its
// strings takes. A shift whose values do not pack (a damaged date, a time in another shape,
// hours too large) is kept whole beside the others; every read gives back exactly what was
// added.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/memory_reuse.h"
#include "store/records.h"

namespace qtc {

class PayrollShifts {
  public:
    // Room for a time of day as the list shows it: "HH:MM:SS" packs, anything else is kept as
    // it was added.
    struct TimeText {
        char bytes[8];
    };

    // Appends the next shift. `start` and `end` are as stored, trailing blanks removed.
    void add(std::int64_t record, const Date& date, std::string_view start, std::string_view end,
             bool done, const Decimal& hours);
    void reserve(std::size_t count);
    std::size_t size() const { return packed_.size(); }
    // Appends shift k of `from`, as it was added there.
    void addFrom(const PayrollShifts& from, std::size_t k);

    // Sets the shifts of places [from, to) of a PayrollShifts made with room for them (see
    // addInParts), one place after another; parts over other places may be filled side by side.
    class Part {
      public:
        // Sets the next place, as add() appends it.
        void add(std::int64_t record, const Date& date, std::string_view start,
                 std::string_view end, bool done, const Decimal& hours);
        // Sets the next place to shift k of `from`, as addFrom() appends it.
        void addFrom(const PayrollShifts& from, std::size_t k);
        std::size_t next() const { return next_; }

      private:
        friend class PayrollShifts;
        Part(PayrollShifts& shifts, std::size_t from, std::size_t to)
            : shifts_(shifts), next_(from), end_(to) {}
        PayrollShifts& shifts_;
        std::size_t next_;
        std::size_t end_;                       // a shift set past it is counted, never stored
        std::vector<Shift> whole_;              // the shifts of this part that do not pack
        std::vector<std::size_t> wholePlaces_;  // and their places
    };
    // Appends `count` shifts made in `parts` parts, each on a thread of its own where there is
    // one: fill(index, part, from, to) sets places [from, to) of part `index` in order, the places
    // split evenly between the parts in order. False, with nothing appended, when a part set fewer
    // places or more.
    bool addInParts(std::size_t count, std::size_t parts,
                    const std::function<void(std::size_t index, Part& part, std::size_t from,
                                             std::size_t to)>& fill);

    std::int64_t record(std::size_t k) const {
        const Packed& p = packed_[k];
        return (p.flags & kWhole) != 0 ? whole_[p.start].record : p.record;
    }
    ShiftState state(std::size_t k) const {
        return static_cast<ShiftState>(packed_[k].flags & kStateMask);
    }
    bool done(std::size_t k) const { return (packed_[k].flags & kDone) != 0; }
    // Asks for the memory of shifts [from, from + count) ahead of their reading, up to four
    // cache lines of it.
    void prefetch(std::size_t from, std::size_t count) const {
        if (from >= packed_.size()) return;
        const std::size_t bytes = std::min(count, packed_.size() - from) * sizeof(Packed);
        const char* first = reinterpret_cast<const char*>(packed_.data() + from);
        prefetchLine(first);
        if (bytes > 64) prefetchLine(first + 64);
        if (bytes > 128) prefetchLine(first + 128);
        if (bytes > 192) prefetchLine(first + 192);
    }
    Date date(std::size_t k) const;
    // START and END of shift k; a packed time is written into `room`, which the view then shows.
    std::string_view start(std::size_t k, TimeText& room) const;
    std::string_view end(std::size_t k, TimeText& room) const;
    Decimal hours(std::size_t k) const;
    // Shift k as a typed record under `name` (the name is not kept here: see PayrollRun).
    Shift shift(std::size_t k, std::string_view name) const;

  private:
    static constexpr std::uint8_t kStateMask = 3;
    static constexpr std::uint8_t kDone = 4;
    static constexpr std::uint8_t kWhole = 8;  // kept whole in whole_, at index `start`
    // A time of day in `start`/`end`: HHMMSS as a number, or kBlankTime for no text.
    static constexpr std::uint32_t kBlankTime = 0xFFFFFFFFu;

    struct Packed {
        std::uint32_t record;
        std::uint32_t date;  // YYYYMMDD as a number
        std::uint32_t start;
        std::uint32_t end;
        std::int32_t hours;  // units
        std::uint8_t decimals;
        std::uint8_t width;
        std::uint8_t flags;  // state, kDone, kWhole
        std::uint8_t unused;
    };
    static_assert(sizeof(Packed) == 24);

    static std::string_view timeText(std::uint32_t packed, TimeText& room);
    // The shift packed into `p`; false (p partly set) when it does not pack.
    static bool pack(std::int64_t record, const Date& date, std::string_view start,
                     std::string_view end, bool done, const Decimal& hours, Packed& p);
    static Shift wholeShift(std::int64_t record, const Date& date, std::string_view start,
                            std::string_view end, bool done, const Decimal& hours);

    std::vector<Packed> packed_;
    std::vector<Shift> whole_;  // the shifts that do not pack
};

// The bytes of many names, copied into a few large blocks: a name kept here stays where it is
// for as long as the NameBytes lives, and a hundred thousand names are not an allocation each.
class NameBytes {
  public:
    // `name` copied in; the view shows the copy.
    std::string_view keep(std::string_view name);
    // `bytes` taken over whole, without a copy; the view shows them.
    std::string_view adopt(std::string bytes);

  private:
    static constexpr std::size_t kBlock = std::size_t{64} << 10;
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::size_t used_ = 0;  // of the last block
    std::size_t room_ = 0;  // in the last block
    std::vector<std::unique_ptr<const std::string>> adopted_;
};

// Names kept for a list of records that shows them, shared by every copy of the list.
using KeptNames = std::shared_ptr<const NameBytes>;

// The shifts of one name (the stored bytes) in sorted order: places first .. first + count - 1.
struct PayrollRun {
    // Trailing blanks removed; its bytes kept with the runs (PayrollSource::runNames).
    std::string_view name;
    std::uint32_t first = 0;
    std::uint32_t count = 0;
};

// Adds the shifts of `live` (in table order) to `shifts` in the order the table sort gives them,
// and their runs of one name to `runs`, whose names `names` then holds. `keys` holds each
// shift's sort key, `keyWidth` bytes: its name as stored, padded with blanks to `nameWidth`
// bytes, then its date as stored.
void addInTableSortOrder(const std::vector<Shift>& live, std::string_view keys,
                         std::size_t keyWidth, std::size_t nameWidth, PayrollShifts& shifts,
                         std::vector<PayrollRun>& runs, KeptNames& names);

}  // namespace qtc
