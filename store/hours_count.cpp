#include "store/hours_count.h"

#include <algorithm>
#include <cstring>

#include "base/field_text.h"

namespace qtc {

namespace {

constexpr std::uint32_t kLongStart = 0x80000000u;

}  // namespace

HoursCount::HoursCount(const HoursQuery& query, const std::vector<NameRename>& renames)
    : weekly_(query.weekStart.has_value()) {
    Date readFrom = query.from;
    if (query.weekStart) {
        const long long n = (query.from.dayNumber() + 4) % 7;  // 1970-01-01 was a Thursday
        const int weekday = static_cast<int>(n < 0 ? n + 7 : n);
        const int back = (weekday - *query.weekStart + 7) % 7;
        readFrom = Date::fromDayNumber(query.from.dayNumber() - back);
    }
    first_ = readFrom.dayNumber();
    reported_ = static_cast<std::size_t>(query.from.dayNumber() - first_);
    days_ = static_cast<std::size_t>(query.to.dayNumber() - first_ + 1);
    tablesOfDay_.assign(days_, 0);
    for (const NameRename& r : renames) {
        // An employee added (no old name) or removed (no new one) is no rename.
        if (r.oldName.empty() || r.newName.empty() || r.oldName == r.newName) continue;
        oldNames_.insert(r.oldName);
        renames_.push_back(r);
    }
    // The trail is kept in time order; a clock set back is put right by the times.
    std::stable_sort(renames_.begin(), renames_.end(),
                     [](const NameRename& a, const NameRename& b) { return a.when < b.when; });
}

void HoursCount::markDays(std::uint32_t, const std::vector<std::uint8_t>& held) {
    for (std::size_t day = 0; day < days_ && day < held.size(); ++day) {
        if (held[day] != 0 && tablesOfDay_[day] < 2) ++tablesOfDay_[day];
    }
}

std::uint32_t HoursCount::nameId(std::string_view recorded) {
    if (auto it = ids_.find(recorded); it != ids_.end()) return it->second;
    const auto id = static_cast<std::uint32_t>(names_.size());
    names_.push_back(Name{std::string(recorded), oldNames_.count(recorded) > 0});
    ids_.emplace(names_.back().text, id);
    return id;
}

void HoursCount::beginTable(std::uint32_t table, std::string shown, bool last) {
    table_ = table;
    shown_ = std::move(shown);
    earlier_ = table > 0;
    later_ = !last;
    archived_ = table > 0;
    counted_.clear();
}

// The name an archived shift of `recorded` that started on `day` at `start` counts under:
// each later rename of the name it has by then, in the order they were made.
std::string_view HoursCount::countedName(std::string_view recorded, std::size_t day,
                                         std::string_view start) const {
    const std::string moment = isoDate(Date::fromDayNumber(first_ + static_cast<long long>(day))) +
                               " " + std::string(trimRight(start));
    std::string_view name = recorded;
    for (const NameRename& r : renames_) {
        if (r.when > moment && r.oldName == name) name = r.newName;
    }
    return name;
}

HoursCount::ShiftKey HoursCount::keyOf(std::uint32_t name, std::size_t day,
                                       std::string_view start) {
    ShiftKey key;
    key.name = name;
    key.day = static_cast<std::uint32_t>(day);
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

void HoursCount::count(std::uint32_t name, std::size_t day, std::string_view start,
                       std::string_view end, const Decimal& hours, ShiftState state) {
    std::uint32_t id = name;
    if (archived_ && names_[name].renamed) {
        const std::string_view counted = countedName(names_[name].text, day, start);
        if (counted != names_[name].text) id = nameId(counted);
    }
    if (tablesOfDay_[day] > 1) {
        const ShiftKey key = keyOf(id, day, start);
        if (earlier_ && seen_.contains(key)) return;
        if (later_) counted_.push_back(key);
    }
    const bool inRange = day >= reported_;
    if (state == ShiftState::ToCheck) {
        if (inRange) {
            toCheck_.push_back(ShiftToCheck{
                names_[id].text, std::string(trimRight(start)), std::string(trimRight(end)),
                Date::fromDayNumber(first_ + static_cast<long long>(day)), hours, shown_});
        }
        return;
    }
    if (id >= tallies_.size()) tallies_.resize(id + 1);
    NameHours& tally = tallies_[id];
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
    if (id != name) ++followed_[{names_[name].text, names_[id].text}];
}

void HoursCount::endTable() {
    for (const ShiftKey& k : counted_) seen_.insert(k);
    counted_.clear();
}

HoursFigures HoursCount::finish() {
    HoursFigures f;
    for (std::uint32_t id = 0; id < tallies_.size(); ++id) {
        if (tallies_[id].shifts == 0) continue;
        NameHours n = std::move(tallies_[id]);
        n.name = names_[id].text;
        f.names.push_back(std::move(n));
    }
    f.toCheck = std::move(toCheck_);
    for (const auto& [names, shifts] : followed_)
        f.renames.push_back(RenameFollowed{names.first, names.second, shifts});
    return f;
}

bool HoursCount::KeySet::contains(const ShiftKey& k) const {
    if (slots_.empty()) return false;
    for (std::size_t i = hash(k) & mask_;; i = (i + 1) & mask_) {
        if (slots_[i].name == kEmpty) return false;
        if (slots_[i] == k) return true;
    }
}

void HoursCount::KeySet::insert(const ShiftKey& k) {
    if ((used_ + 1) * 4 > slots_.size() * 3) grow();
    if (place(k)) ++used_;
}

std::uint64_t HoursCount::KeySet::hash(const ShiftKey& k) {
    std::uint64_t h = (static_cast<std::uint64_t>(k.name) << 32 | k.day) * 0x9E3779B97F4A7C15u;
    h ^= k.start * 0xC2B2AE3D27D4EB4Fu;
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
