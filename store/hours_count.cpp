/*
 * Adds up shifts and hours per name over several shift tables, counting a shift that more than one
 * table holds once and following renames. Two shifts in different tables are the same when counted
 * name, day and start agree. Each table goes through beginTable, count and endTable, in ascending
 * order. If markDays told beforehand which days the tables hold, repeats are dropped at once.
 * Otherwise shifts on days an earlier table held are put aside, and the tables from rereadTables
 * must go through beginReread and remember before countDeferred settles them. finish then hands
 * over the result.
 */
#include "store/hours_count.h"

#include <algorithm>
#include <cstring>

#include "base/field_text.h"

namespace qtc {

namespace {

// Set in a key's name when its start is a number from longStarts_ instead of the text's own bytes,
// so the two kinds cannot be taken for each other. Name ids must therefore stay below this bit.
constexpr std::uint32_t kLongStart = 0x80000000u;

}  // namespace

HoursCount::HoursCount(const HoursQuery& query, const std::vector<NameRename>& renames)
    : weekly_(query.weekStart.has_value()) {
    Date readFrom = query.from;
    if (query.weekStart) {
        // Gives 0 for Sunday to 6 for Saturday: day 0 gives 4, a Thursday. The remainder is
        // negative for days far enough before 1970, so 7 is added.
        const long long n = (query.from.dayNumber() + 4) % 7;  // 1970-01-01 was a Thursday
        const int weekday = static_cast<int>(n < 0 ? n + 7 : n);
        // Days to go back to the start of the week: from a Wednesday (3) with weeks starting on
        // Monday (1) it is 2, from a Sunday (0) it is 6.
        const int back = (weekday - *query.weekStart + 7) % 7;
        readFrom = Date::fromDayNumber(query.from.dayNumber() - back);
    }
    first_ = readFrom.dayNumber();
    // Days are numbered from first_; those below reported_ are read just to complete the first
    // week and go to hoursBefore.
    reported_ = static_cast<std::size_t>(query.from.dayNumber() - first_);
    days_ = static_cast<std::size_t>(query.to.dayNumber() - first_ + 1);
    tablesOfDay_.assign(days_, 0);
    firstTableOfDay_.assign(days_, kNoTable);
    heldBefore_.assign(days_, 0);
    heldNow_.assign(days_, 0);
    deferredDay_.assign(days_, 0);
    for (const NameRename& r : renames) {
        // An employee added (no old name) or removed (no new one) is no rename.
        if (r.oldName.empty() || r.newName.empty() || r.oldName == r.newName) continue;
        // nameId looks in this set to mark the names that may need following, so it must be filled
        // before names are given ids.
        oldNames_.insert(r.oldName);
        renames_.push_back(r);
    }
    // The trail is kept in time order; a clock set back is put right by the times.
    std::stable_sort(renames_.begin(), renames_.end(),
                     [](const NameRename& a, const NameRename& b) { return a.when < b.when; });
}

// Call it for the tables in ascending order and before counting, since the first one to mark a day
// is taken as that day's first table.
void HoursCount::markDays(std::uint32_t table, const std::vector<std::uint8_t>& held) {
    daysTold_ = true;
    for (std::size_t day = 0; day < days_ && day < held.size(); ++day) {
        if (held[day] == 0) continue;
        // Stops at 2, because all that count asks is whether more than one table holds the day.
        if (tablesOfDay_[day] < 2) ++tablesOfDay_[day];
        if (firstTableOfDay_[day] == kNoTable) firstTableOfDay_[day] = table;
    }
}

std::uint32_t HoursCount::nameId(std::string_view recorded) {
    if (auto it = ids_.find(recorded); it != ids_.end()) return it->second;
    const auto id = static_cast<std::uint32_t>(names_.size());
    names_.push_back(Name{std::string(recorded), oldNames_.count(recorded) > 0});
    ids_.emplace(names_.back().text, id);
    return id;
}

void HoursCount::beginTable(std::uint32_t table, std::string shown) {
    table_ = table;
    shown_ = std::move(shown);
    if (shownOf_.size() <= table) shownOf_.resize(table + 1);
    // Kept by table number, because countDeferred needs it after shown_ has moved on to another
    // table.
    shownOf_[table] = shown_;
    counted_.clear();
}

// The name an archived shift of `recorded` that started on `day` at `start` counts under:
// each later rename of the name it has by then, in the order they were made.
std::uint32_t HoursCount::countedId(std::uint32_t recorded, std::size_t day,
                                    std::string_view start) {
    // Table 0 is counted under the names as recorded; renames are followed for the other tables.
    if (table_ == 0 || !names_[recorded].renamed) return recorded;
    // Compared with the rename's time as text, so both must be laid out alike: ISO date, a blank,
    // then the time.
    const std::string moment = isoDate(Date::fromDayNumber(first_ + static_cast<long long>(day))) +
                               " " + std::string(trimRight(start));
    std::string_view name = names_[recorded].text;
    // One pass follows a chain because the renames are in time order: with A to B and later B to
    // C, a shift of A from before both ends at C. A rename made at the very moment of the start
    // does not apply.
    for (const NameRename& r : renames_) {
        if (r.when > moment && r.oldName == name) name = r.newName;
    }
    return name == names_[recorded].text ? recorded : nameId(name);
}

HoursCount::ShiftKey HoursCount::keyOf(std::uint32_t name, std::size_t day,
                                       std::string_view start) {
    ShiftKey key;
    key.name = name;
    key.day = static_cast<std::uint32_t>(day);
    // Up to 8 bytes are padded with blanks to 8 and used directly, so "08:00" with or without
    // trailing blanks gives one key. Longer texts must be trimmed first, since they are told apart
    // by their whole text.
    if (start.size() > 8) start = trimRight(start);
    if (start.size() <= 8) {
        char bytes[8];
        std::memset(bytes, ' ', sizeof bytes);
        std::memcpy(bytes, start.data(), start.size());
        std::memcpy(&key.start, bytes, sizeof bytes);
        return key;
    }
    auto [it, added] = longStarts_.try_emplace(std::string(start), longStarts_.size());
    key.start = it->second;
    key.name |= kLongStart;
    return key;
}

// `day` counts from first_ and must be below days_, as it indexes the day vectors unchecked.
void HoursCount::count(std::uint32_t name, std::size_t day, std::string_view start,
                       std::string_view end, const Decimal& hours, ShiftState state) {
    const std::uint32_t counted = countedId(name, day, start);
    if (daysTold_) {
        // A day that one table alone holds cannot repeat a shift of another table, so no key is
        // made for it.
        if (tablesOfDay_[day] > 1) {
            const ShiftKey key = keyOf(counted, day, start);
            if (table_ > firstTableOfDay_[day] && seen_.contains(key)) return;
            // The key waits in counted_ until endTable; two equal shifts within one table are
            // therefore both counted.
            counted_.push_back(key);
        }
    } else {
        heldNow_[day] = 1;
        // An earlier table held this day, but its keys were not kept, so whether this shift
        // repeats one is decided in countDeferred.
        if (heldBefore_[day] != 0) {
            deferredDay_[day] = 1;
            Deferred d{keyOf(counted, day, start),
                       name,
                       table_,
                       hours.units(),
                       kNoExtra,
                       static_cast<std::int16_t>(hours.decimals()),
                       state};
            // Most of a deferred shift is held as plain numbers. The full Decimal and the texts
            // are kept for a saturated amount or a shift to check, whose times are listed.
            if (state == ShiftState::ToCheck || hours.saturated()) {
                d.extra = static_cast<std::uint32_t>(extras_.size());
                extras_.push_back(
                    Extra{hours, std::string(trimRight(start)), std::string(trimRight(end))});
            }
            deferred_.push_back(d);
            return;
        }
    }
    tally(counted, name, day, start, end, hours, state, shown_);
}

void HoursCount::tally(std::uint32_t counted, std::uint32_t recorded, std::size_t day,
                       std::string_view start, std::string_view end, const Decimal& hours,
                       ShiftState state, const std::string& shown) {
    const bool inRange = day >= reported_;
    // A shift to check adds to no sum, and one from before the reported days is not listed either.
    if (state == ShiftState::ToCheck) {
        if (inRange) {
            toCheck_.push_back(ShiftToCheck{
                names_[counted].text, std::string(trimRight(start)), std::string(trimRight(end)),
                Date::fromDayNumber(first_ + static_cast<long long>(day)), hours, shown});
        }
        return;
    }
    if (counted >= tallies_.size()) tallies_.resize(counted + 1);
    NameHours& tally = tallies_[counted];
    if (!inRange) {
        tally.hoursBefore = tally.hoursBefore + hours;
        return;
    }
    ++tally.shifts;
    tally.hours = tally.hours + hours;
    if (weekly_) {
        const std::size_t week = day / 7;  // the days read start on a week's first day
        if (week >= tally.weekHours.size()) tally.weekHours.resize(week + 1, Decimal(0, 2));
        tally.weekHours[week] = tally.weekHours[week] + hours;
    }
    // Reached by shifts within the reported days alone, so the figure for a rename leaves out the
    // days before them.
    if (counted != recorded) ++followed_[{names_[recorded].text, names_[counted].text}];
}

// Takes sums made elsewhere: neither repeats nor renames are looked at here, so both must be
// settled in what is passed.
void HoursCount::addSums(std::uint32_t name, std::int64_t shifts, const Decimal& hours,
                         const Decimal& hoursBefore, const std::vector<Decimal>& weekHours) {
    if (name >= tallies_.size()) tallies_.resize(name + 1);
    NameHours& tally = tallies_[name];
    tally.shifts += shifts;
    tally.hours = tally.hours + hours;
    tally.hoursBefore = tally.hoursBefore + hoursBefore;
    if (weekHours.size() > tally.weekHours.size())
        tally.weekHours.resize(weekHours.size(), Decimal(0, 2));
    for (std::size_t week = 0; week < weekHours.size(); ++week)
        tally.weekHours[week] = tally.weekHours[week] + weekHours[week];
}

void HoursCount::addSum(std::uint32_t name, long long week, std::int64_t shifts,
                        const Decimal& hours) {
    if (name >= tallies_.size()) tallies_.resize(name + 1);
    NameHours& tally = tallies_[name];
    // A negative week stands for the days before the reported ones; `shifts` is then ignored.
    if (week < 0) {
        tally.hoursBefore = tally.hoursBefore + hours;
        return;
    }
    tally.shifts += shifts;
    tally.hours = tally.hours + hours;
    if (!weekly_) return;
    const auto w = static_cast<std::size_t>(week);
    if (w >= tally.weekHours.size()) tally.weekHours.resize(w + 1, Decimal(0, 2));
    tally.weekHours[w] = tally.weekHours[w] + hours;
}

void HoursCount::endTable(const std::vector<std::uint8_t>& held) {
    if (daysTold_) {
        // The keys join seen_ after the whole table has been counted, so its shifts are compared
        // with earlier tables and not with each other.
        for (const ShiftKey& k : counted_) seen_.insert(k);
        counted_.clear();
        return;
    }
    for (std::size_t day = 0; day < days_; ++day) {
        // A day counts as held when a shift was counted on it or when `held` says so. The first
        // table to hold it stays its first table.
        const bool holds = heldNow_[day] != 0 || (day < held.size() && held[day] != 0);
        heldNow_[day] = 0;
        if (!holds || heldBefore_[day] != 0) continue;
        heldBefore_[day] = 1;
        firstTableOfDay_[day] = table_;
    }
}

std::vector<std::uint32_t> HoursCount::rereadTables() const {
    std::set<std::uint32_t> tables;
    if (deferred_.empty()) return {};
    for (std::size_t day = 0; day < days_; ++day) {
        // Just the day's first table is read again: if tables 0, 2 and 3 hold a day, the shifts of
        // 2 and 3 are in deferred_ with their keys, and those of 0 were tallied without any.
        if (deferredDay_[day] != 0) tables.insert(firstTableOfDay_[day]);
    }
    return {tables.begin(), tables.end()};
}

// Sets table_, which remember compares with the day's first table and countedId uses to decide
// whether renames apply.
void HoursCount::beginReread(std::uint32_t table) { table_ = table; }

void HoursCount::remember(std::uint32_t name, std::size_t day, std::string_view start) {
    if (deferredDay_[day] == 0 || firstTableOfDay_[day] != table_) return;
    // The key is built by the same steps as in count, or a deferred repeat would not be found.
    seen_.insert(keyOf(countedId(name, day, start), day, start));
}

void HoursCount::countDeferred() {
    // Put aside in table order; each table's shifts are looked up among the earlier tables'
    // only, so its keys join them after it.
    for (std::size_t at = 0; at < deferred_.size();) {
        std::size_t end = at;
        while (end < deferred_.size() && deferred_[end].table == deferred_[at].table) ++end;
        for (std::size_t i = at; i < end; ++i) {
            const Deferred& d = deferred_[i];
            if (seen_.contains(d.key)) continue;
            const Extra* extra = d.extra == kNoExtra ? nullptr : &extras_[d.extra];
            // Clearing the mark gives back the id of the counted name. Times are passed empty when
            // there is no extra, as tally uses them for shifts to check, which have one.
            tally(d.key.name & ~kLongStart, d.recorded, d.key.day,
                  extra != nullptr ? std::string_view(extra->start) : std::string_view(),
                  extra != nullptr ? std::string_view(extra->end) : std::string_view(),
                  extra != nullptr ? extra->hours : Decimal(d.units, d.decimals), d.state,
                  shownOf_[d.table]);
        }
        for (std::size_t i = at; i < end; ++i) seen_.insert(deferred_[i].key);
        at = end;
    }
    deferred_.clear();
    extras_.clear();
}

// Moves the tallies and the list to check out, so it is to be called once, after countDeferred.
HoursFigures HoursCount::finish() {
    HoursFigures f;
    for (std::uint32_t id = 0; id < tallies_.size(); ++id) {
        // A name with no shift in the reported days is left out, even if it has hours before them.
        if (tallies_[id].shifts == 0) continue;
        NameHours n = std::move(tallies_[id]);
        n.name = names_[id].text;
        f.names.push_back(std::move(n));
    }
    std::sort(f.names.begin(), f.names.end(),
              [](const NameHours& a, const NameHours& b) { return a.name < b.name; });
    f.toCheck = std::move(toCheck_);
    for (const auto& [names, shifts] : followed_)
        f.renames.push_back(RenameFollowed{names.first, names.second, shifts});
    return f;
}

// The walk ends at an empty slot, which insert guarantees by keeping a quarter of the slots free.
// No key may carry kEmpty as its name.
bool HoursCount::KeySet::contains(const ShiftKey& k) const {
    if (slots_.empty()) return false;
    for (std::size_t i = hash(k) & mask_;; i = (i + 1) & mask_) {
        if (slots_[i].name == kEmpty) return false;
        if (slots_[i] == k) return true;
    }
}

void HoursCount::KeySet::insert(const ShiftKey& k) {
    // Grows before placing: the first key makes 1024 slots, and the 769th doubles them, since 769
    // * 4 is above 1024 * 3.
    if ((used_ + 1) * 4 > slots_.size() * 3) grow();
    if (place(k)) ++used_;
}

std::uint64_t HoursCount::KeySet::hash(const ShiftKey& k) {
    std::uint64_t h = (static_cast<std::uint64_t>(k.name) << 32 | k.day) * 0x9E3779B97F4A7C15u;
    h ^= k.start * 0xC2B2AE3D27D4EB4Fu;
    // Folds high bits into the low ones, which are what the mask keeps when a slot is chosen.
    h ^= h >> 31;
    h *= 0xBF58476D1CE4E5B9u;
    return h ^ (h >> 29);
}

// False when the key was there already.
bool HoursCount::KeySet::place(const ShiftKey& k) {
    for (std::size_t i = hash(k) & mask_;; i = (i + 1) & mask_) {
        if (slots_[i].name == kEmpty) {
            slots_[i] = k;
            return true;
        }
        if (slots_[i] == k) return false;
    }
}

void HoursCount::KeySet::grow() {
    std::vector<ShiftKey> old;
    old.swap(slots_);
    // Starts at a power of two and doubles, so that size - 1 works as the mask. used_ is left
    // alone, because the same keys are placed again.
    const std::size_t size = old.empty() ? 1024 : old.size() * 2;
    ShiftKey empty;
    empty.name = kEmpty;
    slots_.assign(size, empty);
    mask_ = size - 1;
    for (const ShiftKey& k : old) {
        if (k.name != kEmpty) place(k);
    }
}

}  // namespace qtc
