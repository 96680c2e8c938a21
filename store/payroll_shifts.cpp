/*
 * Turns each shift into a 24-byte record where its values allow, and keeps the others as full
 * records in a side vector, with the packed record's `start` holding the index there. Adding goes
 * through pack(), one shift at a time or in parts on several threads, and the reading methods test
 * kWhole before they decode a field. The last functions keep the bytes of names at fixed addresses
 * and build the sorted list, where a run of equal names points at a range of places.
 */
#include "store/payroll_shifts.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "base/memory_reuse.h"
#include "store/table_sort_order.h"
#include "store/work_in_parts.h"

namespace qtc {
namespace {

// Reads exactly two bytes, so the caller must have checked the length first.
bool twoDigits(const char* p, std::uint32_t& value) {
    if (p[0] < '0' || p[0] > '9' || p[1] < '0' || p[1] > '9') return false;
    value = static_cast<std::uint32_t>((p[0] - '0') * 10 + (p[1] - '0'));
    return true;
}

// "HH:MM:SS" (any two digits each) as HHMMSS; false for any other text.
bool packTime(std::string_view text, std::uint32_t& packed) {
    if (text.size() != 8 || text[2] != ':' || text[5] != ':') return false;
    std::uint32_t h = 0, m = 0, s = 0;
    if (!twoDigits(text.data(), h) || !twoDigits(text.data() + 3, m) ||
        !twoDigits(text.data() + 6, s)) {
        return false;
    }
    // "08:30:05" becomes 83005. Hours above 23 pass too: the largest result, 999999, stays well
    // below kBlankTime, so no time is taken for a blank one.
    packed = h * 10000 + m * 100 + s;
    return true;
}

}  // namespace

// Packs only what can be rebuilt exactly. State and done are set in `flags` before any check,
// because state() and done() read them there even for a shift kept whole.
bool PayrollShifts::pack(std::int64_t record, const Date& date, std::string_view start,
                         std::string_view end, bool done, const Decimal& hours, Packed& p) {
    const ShiftState state = shiftState(done, end.find_first_not_of(' ') == std::string_view::npos);
    p = Packed{};
    p.record = static_cast<std::uint32_t>(record);
    p.flags = static_cast<std::uint8_t>(static_cast<std::uint8_t>(state) | (done ? kDone : 0));
    bool packs = record >= 0 && record <= std::numeric_limits<std::uint32_t>::max();
    packs = packs && date.year >= 0 && date.year <= 9999 && date.month >= 0 && date.month <= 99 &&
            date.day >= 0 && date.day <= 99;
    p.date = static_cast<std::uint32_t>(date.year * 10000 + date.month * 100 + date.day);
    // Only empty text maps to kBlankTime. Text of blanks alone fails packTime, so the shift is
    // kept whole and the blanks survive.
    const auto time = [](std::string_view text, std::uint32_t& packed) {
        if (text.empty()) {
            packed = kBlankTime;
            return true;
        }
        return packTime(text, packed);
    };
    packs = packs && time(start, p.start) && time(end, p.end);
    // Hours held at a limit are refused because their units alone would not show that.
    packs = packs && !hours.saturated() &&
            hours.units() >= std::numeric_limits<std::int32_t>::min() &&
            hours.units() <= std::numeric_limits<std::int32_t>::max() && hours.decimals() >= 0 &&
            hours.decimals() <= 255 && hours.width() >= 0 && hours.width() <= 255;
    if (!packs) return false;
    p.hours = static_cast<std::int32_t>(hours.units());
    p.decimals = static_cast<std::uint8_t>(hours.decimals());
    p.width = static_cast<std::uint8_t>(hours.width());
    return true;
}

Shift PayrollShifts::wholeShift(std::int64_t record, const Date& date, std::string_view start,
                                std::string_view end, bool done, const Decimal& hours) {
    Shift s;
    s.record = record;
    s.date = date;
    s.start = std::string(start);
    s.end = std::string(end);
    s.done = done;
    s.hours = hours;
    return s;
}

// When pack() fails, `start` is overwritten with the index in whole_. It must be taken before the
// push_back, while size() is still the new entry's place.
void PayrollShifts::add(std::int64_t record, const Date& date, std::string_view start,
                        std::string_view end, bool done, const Decimal& hours) {
    Packed p;
    if (!pack(record, date, start, end, done, hours, p)) {
        p.flags |= kWhole;
        p.start = static_cast<std::uint32_t>(whole_.size());
        whole_.push_back(wholeShift(record, date, start, end, done, hours));
    }
    packed_.push_back(p);
}

// `p` is a copy, so giving it an index in this object's whole_ leaves the record in `from`
// unchanged.
void PayrollShifts::addFrom(const PayrollShifts& from, std::size_t k) {
    Packed p = from.packed_[k];
    if ((p.flags & kWhole) != 0) {
        const std::uint32_t at = p.start;
        p.start = static_cast<std::uint32_t>(whole_.size());
        whole_.push_back(from.whole_[at]);
    }
    packed_.push_back(p);
}

void PayrollShifts::Part::add(std::int64_t record, const Date& date, std::string_view start,
                              std::string_view end, bool done, const Decimal& hours) {
    // The place belongs to the next part or lies past the end, so nothing is written. Counting on
    // lets addInParts see that too many were set.
    if (next_ >= end_) {
        ++next_;
        return;
    }
    Packed& p = shifts_.packed_[next_];
    if (!pack(record, date, start, end, done, hours, p)) {
        // Numbered among this part's own; renumbered when the parts are joined.
        p.flags |= kWhole;
        p.start = static_cast<std::uint32_t>(whole_.size());
        whole_.push_back(wholeShift(record, date, start, end, done, hours));
        wholePlaces_.push_back(next_);
    }
    ++next_;
}

void PayrollShifts::Part::addFrom(const PayrollShifts& from, std::size_t k) {
    if (next_ >= end_) {
        ++next_;
        return;
    }
    Packed p = from.packed_[k];
    if ((p.flags & kWhole) != 0) {
        const std::uint32_t at = p.start;
        p.start = static_cast<std::uint32_t>(whole_.size());
        whole_.push_back(from.whole_[at]);
        wholePlaces_.push_back(next_);
    }
    shifts_.packed_[next_] = p;
    ++next_;
}

// Each part writes only its own places of packed_ and collects unpackable shifts in its own
// vector, since a shared whole_ could not grow under several threads. With 10 shifts in 3 parts
// the bounds are 0, 3, 6 and 10, with no gap or overlap.
bool PayrollShifts::addInParts(std::size_t count, std::size_t parts,
                               const std::function<void(std::size_t index, Part& part,
                                                        std::size_t from, std::size_t to)>& fill) {
    parts = std::max<std::size_t>(parts, 1);
    const std::size_t base = packed_.size();
    reserve(base + count);
    // Sized before the threads start: growing packed_ later could move the records while parts
    // write to them.
    packed_.resize(base + count);
    std::vector<Part> made;
    made.reserve(parts);
    for (std::size_t k = 0; k < parts; ++k)
        made.push_back(Part(*this, base + count * k / parts, base + count * (k + 1) / parts));
    workInParts(parts, [&](std::size_t k) {
        fill(k, made[k], base + count * k / parts, base + count * (k + 1) / parts);
    });
    // Checked before whole_ is touched, so cutting packed_ back to `base` undoes everything.
    for (std::size_t k = 0; k < parts; ++k) {
        if (made[k].next() != base + count * (k + 1) / parts) {
            packed_.resize(base);
            return false;
        }
    }
    // Part indexes start at 0, so they move up by what whole_ holds already: with 2 entries there,
    // a part's index 1 becomes 3.
    for (Part& part : made) {
        const auto first = static_cast<std::uint32_t>(whole_.size());
        for (const std::size_t place : part.wholePlaces_) packed_[place].start += first;
        for (Shift& s : part.whole_) whole_.push_back(std::move(s));
    }
    return true;
}

void PayrollShifts::reserve(std::size_t count) {
    if (count <= packed_.capacity()) return;
    packed_.reserve(count);
    // Filled once, front to back: one page fault per 2 MiB instead of one per 4 KiB.
    preferHugePages(packed_.data(), packed_.capacity() * sizeof(Packed));
}

// The view shows `room`, so it lasts only until `room` is reused or goes away. 83005 splits into
// 8, 30 and 5, and the leading zeros come back as "08:30:05".
std::string_view PayrollShifts::timeText(std::uint32_t packed, TimeText& room) {
    if (packed == kBlankTime) return {};
    const std::uint32_t parts[3] = {packed / 10000, packed / 100 % 100, packed % 100};
    for (int i = 0; i < 3; ++i) {
        room.bytes[3 * i] = static_cast<char>('0' + parts[i] / 10);
        room.bytes[3 * i + 1] = static_cast<char>('0' + parts[i] % 10);
        if (i < 2) room.bytes[3 * i + 2] = ':';
    }
    return {room.bytes, 8};
}

Date PayrollShifts::date(std::size_t k) const {
    const Packed& p = packed_[k];
    if ((p.flags & kWhole) != 0) return whole_[p.start].date;
    return Date{static_cast<int>(p.date / 10000), static_cast<int>(p.date / 100 % 100),
                static_cast<int>(p.date % 100)};
}

// For a shift kept whole the view shows the string in whole_ and `room` is not used; adding shifts
// later may invalidate it.
std::string_view PayrollShifts::start(std::size_t k, TimeText& room) const {
    const Packed& p = packed_[k];
    if ((p.flags & kWhole) != 0) return whole_[p.start].start;
    return timeText(p.start, room);
}

std::string_view PayrollShifts::end(std::size_t k, TimeText& room) const {
    const Packed& p = packed_[k];
    if ((p.flags & kWhole) != 0) return whole_[p.start].end;
    return timeText(p.end, room);
}

Decimal PayrollShifts::hours(std::size_t k) const {
    const Packed& p = packed_[k];
    if ((p.flags & kWhole) != 0) return whole_[p.start].hours;
    return Decimal(p.hours, p.decimals, p.width);
}

Shift PayrollShifts::shift(std::size_t k, std::string_view name) const {
    const Packed& p = packed_[k];
    if ((p.flags & kWhole) != 0) {
        // The stored copy has no name, as wholeShift() never sets one.
        Shift s = whole_[p.start];
        s.name = name;
        return s;
    }
    Shift s;
    s.record = p.record;
    s.name = name;
    s.date = date(k);
    // One room serves both times because START is copied into its string before END overwrites it.
    TimeText room{};
    s.start = std::string(start(k, room));
    s.end = std::string(end(k, room));
    s.done = (p.flags & kDone) != 0;
    s.hours = hours(k);
    return s;
}

// A block is never resized, so earlier views stay valid; what is left of the old block is given up
// when a name does not fit. A name longer than kBlock gets a block of its own size. The empty()
// test matters for an empty first name, which would otherwise pass the room check with no block to
// point into.
std::string_view NameBytes::keep(std::string_view name) {
    if (blocks_.empty() || room_ - used_ < name.size()) {
        room_ = std::max(kBlock, name.size());
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(room_));
        used_ = 0;
    }
    char* at = blocks_.back().get() + used_;
    if (!name.empty()) std::memcpy(at, name.data(), name.size());
    used_ += name.size();
    return {at, name.size()};
}

// The string sits behind a pointer because a short one may hold its bytes inside the object, which
// would move when adopted_ grows.
std::string_view NameBytes::adopt(std::string bytes) {
    adopted_.push_back(std::make_unique<const std::string>(std::move(bytes)));
    return *adopted_.back();
}

// `live` and `keys` run in parallel: entry i has its key at i * keyWidth. `names` is replaced, so
// runs already in the list need their names held elsewhere.
void addInTableSortOrder(const std::vector<Shift>& live, std::string_view keys,
                         std::size_t keyWidth, std::size_t nameWidth, PayrollShifts& shifts,
                         std::vector<PayrollRun>& runs, KeptNames& names) {
    const std::vector<std::uint32_t> order = tableSortOrder(keys, keyWidth, live.size());
    shifts.reserve(shifts.size() + order.size());
    auto kept = std::make_shared<NameBytes>();
    std::string_view runName;
    for (std::uint32_t k = 0; k < order.size(); ++k) {
        const Shift& s = live[order[k]];
        const std::string_view name = keys.substr(std::size_t{order[k]} * keyWidth, nameWidth);
        // Names are compared as stored, padding included. The test for k == 0 opens a run of this
        // call's own, even when `runs` already has entries.
        if (k == 0 || name != runName) {
            // `first` is taken before the shift is added. With 5 shifts present and names A, A, B,
            // the runs are A from 5 with count 2 and B from 7 with count 1.
            runs.push_back({kept->keep(s.name), static_cast<std::uint32_t>(shifts.size()), 0});
            runName = name;
        }
        ++runs.back().count;
        shifts.add(s.record, s.date, s.start, s.end, s.done, s.hours);
    }
    names = std::move(kept);
}

}  // namespace qtc
