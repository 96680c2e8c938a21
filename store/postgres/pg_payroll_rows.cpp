#include "store/postgres/pg_payroll_rows.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "dbf/table_sort.h"
#include "store/work_in_parts.h"

namespace qtc {
namespace {

// Days from 0001-01-01 to 1970-01-01, less one: the day key of 0001-01-01 is 1, so 0 is left
// for no date, which sorts first as the blanks of an empty date field do.
constexpr long long kDayKeyOffset = 719163;

}  // namespace

void PayrollRows::add(const pgcopy::Field* fields) {
    const std::string_view name = fields[1].text();
    std::uint32_t number = 0;
    if (const auto found = numbers_.find(name); found != numbers_.end()) {
        number = found->second;
    } else {
        number = static_cast<std::uint32_t>(nameTexts_.size());
        nameTexts_.emplace_back(name);
        numbers_.emplace(std::string(name), number);
    }
    names_.push_back(number);
    const Date date = pgcopy::dateOf(fields[2]);
    // Dates are years 1 to 9999 here, so the day keys order as the stored "YYYYMMDD" do.
    const std::uint32_t day =
        date.empty() ? 0 : static_cast<std::uint32_t>(date.dayNumber() + kDayKeyOffset);
    days_.push_back(day);
    if (day != 0) {
        firstDay_ = std::min(firstDay_, day);
        lastDay_ = std::max(lastDay_, day);
    }
    const std::int64_t record = pgcopy::int8Of(fields[0]);
    ascending_ = ascending_ && (shifts_.size() == 0 || record > lastRecord_);
    if (shifts_.size() == 0) firstRecord_ = record;
    lastRecord_ = record;
    leastRecord_ = std::min(leastRecord_, record);
    mostRecord_ = std::max(mostRecord_, record);
    if (shifts_.size() == reserved_) {
        // Grown as a vector grows, but through reserve, which puts the shifts on large pages:
        // they are read back out of order.
        reserved_ = std::max<std::size_t>(2 * reserved_, 4096);
        shifts_.reserve(reserved_);
    }
    shifts_.add(record, date, fields[3].text(), fields[4].text(), pgcopy::boolOf(fields[5]),
                pgcopy::numericOf(fields[6], Decimal(0, 2)));
}

void sortPayrollRows(std::vector<PayrollRows>& parts, std::size_t nameWidth, PayrollShifts& shifts,
                     std::vector<PayrollRun>& runs, KeptNames& runNames) {
    std::vector<std::size_t> offsets;  // the first place of each part in the stream
    std::size_t total = 0;
    for (const PayrollRows& part : parts) {
        offsets.push_back(total);
        total += part.size();
    }
    if (total == 0) return;

    // One number per name over all parts, and each name's rank among the names padded.
    std::vector<std::string_view> names;
    std::unordered_map<std::string_view, std::uint32_t> numbers;
    std::vector<std::vector<std::uint32_t>> numberIn(parts.size());
    for (std::size_t p = 0; p < parts.size(); ++p) {
        for (const std::string& text : parts[p].nameTexts_) {
            const auto [at, added] =
                numbers.emplace(text, static_cast<std::uint32_t>(names.size()));
            if (added) names.push_back(text);
            numberIn[p].push_back(at->second);
            nameWidth = std::max(nameWidth, text.size());
        }
    }
    std::string nameKeys;
    nameKeys.reserve(names.size() * nameWidth);
    for (const std::string_view name : names) {
        nameKeys += name;
        nameKeys.append(nameWidth - name.size(), ' ');
    }
    const std::vector<std::uint32_t> nameRanks = rankKeys(nameKeys, nameWidth, names.size());

    // Each date's rank among the dates there are (no date first): its day counted from the
    // first, or, where names and that span do not fit a 32-bit rank together, its place among
    // the days there are.
    std::uint32_t firstDay = std::numeric_limits<std::uint32_t>::max(), lastDay = 0;
    for (const PayrollRows& part : parts) {
        firstDay = std::min(firstDay, part.firstDay_);
        lastDay = std::max(lastDay, part.lastDay_);
    }
    std::vector<std::uint32_t> dayRanks;
    std::uint32_t dayCount = 1;
    if (lastDay >= firstDay) {
        const std::uint64_t span = std::uint64_t{lastDay - firstDay} + 2;
        if (std::uint64_t{names.size()} * span <= (std::uint64_t{1} << 32)) {
            dayCount = static_cast<std::uint32_t>(span);
        } else {
            dayRanks.assign(std::size_t{lastDay - firstDay} + 1, 0);
            for (const PayrollRows& part : parts)
                for (const std::uint32_t day : part.days_)
                    if (day != 0) dayRanks[day - firstDay] = 1;
            for (std::uint32_t& rank : dayRanks)
                if (rank != 0) rank = dayCount++;
        }
    }
    const auto dayRank = [&](std::uint32_t day) -> std::uint32_t {
        if (day == 0) return 0;
        return dayRanks.empty() ? day - firstDay + 1 : dayRanks[day - firstDay];
    };

    // Each shift's rank, in the order the shifts came: name rank, then date rank, in mixed
    // radix, or ranked again as pairs when that does not fit 32 bits.
    std::vector<std::uint32_t> ranks(total);
    const bool mixed = std::uint64_t{names.size()} * dayCount <= (std::uint64_t{1} << 32);
    std::string pairs;
    if (!mixed) pairs.assign(total * 8, '\0');
    for (std::size_t p = 0; p < parts.size(); ++p) {
        const PayrollRows& part = parts[p];
        for (std::size_t j = 0; j < part.size(); ++j) {
            const std::uint32_t name = nameRanks[numberIn[p][part.names_[j]]];
            const std::uint32_t day = dayRank(part.days_[j]);
            if (mixed) {
                ranks[offsets[p] + j] = name * dayCount + day;
                continue;
            }
            char* at = pairs.data() + (offsets[p] + j) * 8;
            for (int b = 0; b < 4; ++b) {
                at[b] = static_cast<char>(name >> (24 - 8 * b));
                at[4 + b] = static_cast<char>(day >> (24 - 8 * b));
            }
        }
    }
    if (!mixed) ranks = rankKeys(pairs, 8, total);

    // The shifts in record-number order: the order the table holds them in and the sort's
    // ties depend on. Rows come in the order the server keeps them, which changes shifts
    // move about as they are updated.
    const auto place = [&](std::size_t a) {
        std::size_t p = parts.size() - 1;
        while (offsets[p] > a) --p;
        return std::pair<std::size_t, std::size_t>{p, a - offsets[p]};
    };
    std::vector<std::uint32_t> byRecord;
    {
        bool ascending = true;
        std::int64_t least = std::numeric_limits<std::int64_t>::max();
        std::int64_t most = std::numeric_limits<std::int64_t>::min();
        for (std::size_t p = 0; p < parts.size(); ++p) {
            const PayrollRows& part = parts[p];
            if (part.size() == 0) continue;
            ascending = ascending && part.ascending_ && part.firstRecord_ > most;
            least = std::min(least, part.leastRecord_);
            most = std::max(most, part.mostRecord_);
        }
        if (!ascending) {
            byRecord.reserve(total);
            const auto span = static_cast<std::uint64_t>(most) - static_cast<std::uint64_t>(least);
            if (span < 4 * std::uint64_t{total} + 1024) {
                // Record numbers are few and far between at most: each shift is put at its
                // number's place.
                constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
                std::vector<std::uint32_t> at(span + 1, kNone);
                bool unique = true;
                for (std::size_t a = 0; a < total; ++a) {
                    const auto [p, j] = place(a);
                    std::uint32_t& slot = at[static_cast<std::size_t>(
                        static_cast<std::uint64_t>(parts[p].shifts_.record(j)) -
                        static_cast<std::uint64_t>(least))];
                    unique = unique && slot == kNone;
                    slot = static_cast<std::uint32_t>(a);
                }
                if (unique) {
                    for (const std::uint32_t a : at)
                        if (a != kNone) byRecord.push_back(a);
                }
            }
            if (byRecord.size() != total) {
                byRecord.clear();
                std::vector<std::pair<std::int64_t, std::uint32_t>> sorted;
                sorted.reserve(total);
                for (std::size_t a = 0; a < total; ++a) {
                    const auto [p, j] = place(a);
                    sorted.emplace_back(parts[p].shifts_.record(j), static_cast<std::uint32_t>(a));
                }
                std::stable_sort(sorted.begin(), sorted.end(),
                                 [](const auto& x, const auto& y) { return x.first < y.first; });
                for (const auto& s : sorted) byRecord.push_back(s.second);
            }
        }
    }
    const auto cameAt = [&](std::size_t k) -> std::size_t {
        return byRecord.empty() ? k : byRecord[k];
    };

    std::vector<std::uint64_t> slots(total);
    for (std::size_t k = 0; k < total; ++k)
        slots[k] = (std::uint64_t{ranks[cameAt(k)]} << 32) | static_cast<std::uint32_t>(k);
    // Ranked as pairs, a rank's name rank is looked up; ranks of (name, date) pairs order by
    // name first, so each rank has one name.
    std::vector<std::uint32_t> nameOfPair;
    if (!mixed) {
        nameOfPair.resize(total);
        for (std::size_t p = 0; p < parts.size(); ++p) {
            for (std::size_t j = 0; j < parts[p].size(); ++j) {
                nameOfPair[ranks[offsets[p] + j]] = nameRanks[numberIn[p][parts[p].names_[j]]];
            }
        }
    }
    ranks = {};
    quicksortSlots(slots);
    const auto nameRankOf = [&](std::uint64_t slot) {
        const auto rank = static_cast<std::uint32_t>(slot >> 32);
        return mixed ? rank / dayCount : nameOfPair[rank];
    };
    const auto shiftAt = [&](std::size_t k) {
        return place(cameAt(static_cast<std::uint32_t>(slots[k])));
    };

    // The runs of one name, each named as its first shift is.
    const std::size_t base = shifts.size();
    std::uint32_t runName = 0;
    // The names are the parts' own texts: copied out, as the parts go at the end.
    auto kept = std::make_shared<NameBytes>();
    for (std::size_t k = 0; k < total; ++k) {
        const std::uint32_t name = nameRankOf(slots[k]);
        if (k == 0 || name != runName) {
            const auto [p, j] = shiftAt(k);
            runs.push_back({kept->keep(names[numberIn[p][parts[p].names_[j]]]),
                            static_cast<std::uint32_t>(base + k), 0});
            runName = name;
        }
        ++runs.back().count;
    }

    // The shifts in their sorted places, the places in parts side by side. Each shift is read
    // from where it came, out of order: its memory is asked for some shifts ahead.
    constexpr std::size_t kAhead = 16;
    const auto fill = [&](std::size_t, PayrollShifts::Part& part, std::size_t from,
                          std::size_t to) {
        for (std::size_t k = from - base; k < to - base; ++k) {
            if (k + kAhead < to - base) {
                const auto [p, j] = shiftAt(k + kAhead);
                parts[p].shifts_.prefetch(j, 1);
            }
            const auto [p, j] = shiftAt(k);
            part.addFrom(parts[p].shifts_, j);
        }
    };
    if (!shifts.addInParts(total, partsWorthMaking(2), fill)) {
        shifts.reserve(base + total);
        for (std::size_t k = 0; k < total; ++k) {
            const auto [p, j] = shiftAt(k);
            shifts.addFrom(parts[p].shifts_, j);
        }
    }
    runNames = std::move(kept);
    parts.clear();
}

}  // namespace qtc
