#include "payroll/payroll_list.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include "base/memory_reuse.h"
#include "dbf/value.h"
#include "payroll/list_output.h"
#include "payroll/payroll_file_archive.h"
#include "store/messages.h"
#include "store/name_rule.h"
#include "store/work_in_parts.h"
#include "ui/progress.h"

namespace qtc {

namespace {

const std::array<const char*, 12> kMonths = {"January",   "February", "March",    "April",
                                             "May",       "June",     "July",     "August",
                                             "September", "October",  "November", "December"};

std::string rightAligned(int n, std::size_t width) {
    std::string s = std::to_string(n);
    return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

void appendPadded(std::string& text, std::string_view value, int width) {
    text += value;
    if (value.size() < static_cast<std::size_t>(width))
        text.append(static_cast<std::size_t>(width) - value.size(), ' ');
}

void appendTwoDigits(std::string& text, int v) {
    text += static_cast<char>('0' + v / 10);
    text += static_cast<char>('0' + v % 10);
}

// MM/DD/YY, "  /  /  " for no date.
void appendDate(std::string& text, const Date& d) {
    if (d.empty() || d.year < 0 || d.month < 0 || d.day < 0) {
        text += d.displayText();
        return;
    }
    appendTwoDigits(text, d.month % 100);
    text += '/';
    appendTwoDigits(text, d.day % 100);
    text += '/';
    appendTwoDigits(text, d.year % 100);
}

// The text of HOURS in a shift line, made once for each value: a list repeats few values.
class HoursTexts {
  public:
    HoursTexts(int width, bool twoDecimals) : width_(width), twoDecimals_(twoDecimals) {}

    const std::string& of(const Decimal& hours) {
        const std::int64_t units = hours.units();
        if (decimals_ < 0) decimals_ = hours.decimals();
        if (units < 0 || units >= kCached || hours.decimals() != decimals_) {
            other_ = text(hours);
            return other_;
        }
        // As many texts as the largest value seen needs: a day's hours are a few thousand units.
        const auto at = static_cast<std::size_t>(units);
        if (at >= texts_.size())
            texts_.resize(std::min<std::size_t>(std::max(at + 1, 2 * texts_.size()), kCached));
        std::string& t = texts_[at];
        if (t.empty()) t = text(hours);
        return t;
    }

  private:
    static constexpr std::int64_t kCached = 1 << 16;
    std::string text(const Decimal& hours) const {
        return displayText(Value{Decimal(hours.units(), hours.decimals(), width_)}, twoDecimals_);
    }
    int width_;
    bool twoDecimals_;
    int decimals_ = -1;
    std::vector<std::string> texts_;
    std::string other_;
};

// A shift line: its place in the sorted table right-aligned in 7, a blank, the deletion mark
// (the sorted table holds no marked records: a blank), then date, START and END as stored and
// HOURS as number text, each followed by a blank. The first block shows HOURS in the field's
// own form, every later one with two decimals. Put together in a buffer of its own and appended
// at once: ten million lines cost ten million appends, not a dozen each.
void appendShiftLine(std::string& text, const PayrollSource& source, std::uint32_t k,
                     HoursTexts& hours) {
    char digits[24];
    char* at = digits + sizeof digits;
    std::uint64_t place = std::uint64_t{k} + 1;
    do {
        *--at = static_cast<char>('0' + place % 10);
        place /= 10;
    } while (place != 0);
    const auto length = static_cast<std::size_t>(digits + sizeof digits - at);
    PayrollShifts::TimeText startRoom{}, endRoom{};
    const std::string_view start = source.shifts.start(k, startRoom);
    const std::string_view end = source.shifts.end(k, endRoom);
    const std::string& hoursText = hours.of(source.shifts.hours(k));
    const auto padded = [](std::string_view value, int width) {
        return std::max(value.size(), static_cast<std::size_t>(std::max(width, 0)));
    };
    const Date date = source.shifts.date(k);
    const bool plainDate = !date.empty() && date.year >= 0 && date.month >= 0 && date.day >= 0;
    const std::size_t startSize = padded(start, source.startWidth);
    const std::size_t endSize = padded(end, source.endWidth);
    char line[160];
    if (!plainDate || startSize + endSize + hoursText.size() > sizeof line - 40) {
        text += "\r\n";
        if (length < 7) text.append(7 - length, ' ');
        text.append(at, length);
        text += "  ";
        appendDate(text, date);
        text += ' ';
        appendPadded(text, start, source.startWidth);
        text += ' ';
        appendPadded(text, end, source.endWidth);
        text += ' ';
        text += hoursText;
        text += ' ';
        return;
    }
    char* out = line;
    *out++ = '\r';
    *out++ = '\n';
    if (length < 7) {
        std::memset(out, ' ', 7 - length);
        out += 7 - length;
    }
    std::memcpy(out, at, length);
    out += length;
    *out++ = ' ';
    *out++ = ' ';
    const auto twoDigits = [&out](int v) {
        *out++ = static_cast<char>('0' + v / 10);
        *out++ = static_cast<char>('0' + v % 10);
    };
    twoDigits(date.month % 100);
    *out++ = '/';
    twoDigits(date.day % 100);
    *out++ = '/';
    twoDigits(date.year % 100);
    *out++ = ' ';
    const auto field = [&out](std::string_view value, std::size_t size) {
        // An empty view may hold no pointer at all, which memcpy must not be given.
        if (!value.empty()) std::memcpy(out, value.data(), value.size());
        std::memset(out + value.size(), ' ', size - value.size());
        out += size;
        *out++ = ' ';
    };
    field(start, startSize);
    field(end, endSize);
    field(hoursText, hoursText.size());
    text.append(line, static_cast<std::size_t>(out - line));
}

}  // namespace

std::string payrollDateText(const DateTime& today) {
    const int m = today.month >= 1 && today.month <= 12 ? today.month : 1;
    return rightAligned(today.year, 5) + "  " + kMonths[static_cast<std::size_t>(m - 1)] +
           rightAligned(today.day, 3);
}

namespace {

// The run of each name, found by the name's bytes in an open-addressing table of run numbers:
// a hundred thousand names cost a hundred thousand lookups and no allocation per name. Each slot
// keeps part of the name's hash beside the run, so a lookup reads a run's name only when that
// part matches; lookups made in a row can ask for their memory some names ahead (prefetch).
class RunIndex {
  public:
    explicit RunIndex(const std::vector<PayrollRun>& runs) : runs_(runs) {
        std::size_t size = 16;
        while (size < 2 * runs.size()) size *= 2;
        reserveInHugePages(slots_, size);
        slots_.assign(size, 0);
        mask_ = size - 1;
        for (std::uint32_t r = 0; r < runs.size(); ++r) {
            const std::uint64_t h = hashOf(runs[r].name);
            std::size_t at = h & mask_;
            while (slots_[at] != 0) {
                // A name already there keeps its first run, as a lookup finds the first.
                if (runOf(slots_[at]).name == runs[r].name) break;
                at = (at + 1) & mask_;
            }
            if (slots_[at] == 0) slots_[at] = (tagOf(h) << 32) | (std::uint64_t{r} + 1);
        }
    }

    static std::uint64_t hashOf(std::string_view s) {
        std::uint64_t h = 0x9E3779B97F4A7C15ull ^ s.size();
        std::size_t k = 0;
        for (; k + 8 <= s.size(); k += 8) {
            std::uint64_t w = 0;
            std::memcpy(&w, s.data() + k, 8);
            h = (h ^ w) * 0xBF58476D1CE4E5B9ull;
            h ^= h >> 31;
        }
        std::uint64_t w = 0;
        // An empty name may hold no pointer at all, which memcpy must not be given.
        if (k < s.size()) std::memcpy(&w, s.data() + k, s.size() - k);
        h = (h ^ w) * 0x94D049BB133111EBull;
        return h ^ (h >> 29);
    }

    // The memory a lookup of hash `h` reads first: its slot.
    void prefetchSlot(std::uint64_t h) const { prefetchLine(&slots_[h & mask_]); }
    // The run the first slot of hash `h` names (maybe another name's), or -1.
    std::int64_t runAt(std::uint64_t h) const {
        const std::uint64_t slot = slots_[h & mask_];
        return slot != 0 ? std::int64_t{static_cast<std::uint32_t>(slot)} - 1 : -1;
    }
    // Then the run that slot names, and the bytes of that run's name (once the run is at hand).
    void prefetchRun(std::uint64_t h) const {
        if (const std::int64_t r = runAt(h); r >= 0)
            prefetchLine(&runs_[static_cast<std::size_t>(r)]);
    }
    void prefetchName(std::uint64_t h) const {
        if (const std::int64_t r = runAt(h); r >= 0)
            prefetchLine(runs_[static_cast<std::size_t>(r)].name.data());
    }

    // The run of `name`, whose hash is `h`, or -1.
    std::int64_t find(std::string_view name, std::uint64_t h) const {
        for (std::size_t at = h & mask_; slots_[at] != 0; at = (at + 1) & mask_) {
            const std::uint64_t slot = slots_[at];
            if ((slot >> 32) == tagOf(h) && runOf(slot).name == name)
                return static_cast<std::uint32_t>(slot) - 1;
        }
        return -1;
    }

  private:
    static std::uint64_t tagOf(std::uint64_t h) { return h >> 32; }
    const PayrollRun& runOf(std::uint64_t slot) const {
        return runs_[static_cast<std::uint32_t>(slot) - 1];
    }

    const std::vector<PayrollRun>& runs_;
    std::vector<std::uint64_t> slots_;  // (hash >> 32) << 32 | (run + 1); 0 for an empty slot
    std::size_t mask_ = 0;
};

// The hours a block adds up: its closed shifts' hours; an open shift adds nothing but its
// decimals, a shift to check nothing at all. Added as 64-bit units while every value has the
// same decimals and the sum fits, which gives the very Decimal the sum of Decimals gives.
Decimal blockHours(const PayrollShifts& shifts, std::uint32_t first, std::uint32_t count) {
    std::int64_t units = 0;
    int decimals = -1;
    bool plain = true;
    for (std::uint32_t k = first; k < first + count && plain; ++k) {
        const ShiftState state = shifts.state(k);
        if (state == ShiftState::ToCheck) continue;
        const Decimal h = shifts.hours(k);
        if (decimals < 0) decimals = h.decimals();
        plain = h.decimals() == decimals && !h.saturated() &&
                (state != ShiftState::Closed || !__builtin_add_overflow(units, h.units(), &units));
    }
    if (plain) return decimals < 0 ? Decimal::whole(0) : Decimal(units, decimals);
    Decimal total = Decimal::whole(0);
    for (std::uint32_t k = first; k < first + count; ++k) {
        const ShiftState state = shifts.state(k);
        if (state == ShiftState::ToCheck) continue;
        const Decimal h = shifts.hours(k);
        total = total + (state == ShiftState::Closed ? h : Decimal(0, h.decimals()));
    }
    return total;
}

}  // namespace

PayrollList payrollListOf(PayrollSource source, const DateTime& today) {
    PayrollList list;
    list.dt = payrollDateText(today);
    const std::size_t parts = partsWorthMaking(2);
    // Shifts are sorted by name first, so each name's shifts are one run: every block finds
    // its run with one lookup, however many employees there are. The hours of every run are
    // added up meanwhile, walking the shifts in their order: a block's shifts lie anywhere in
    // the table, and a hundred thousand blocks read in record order would each wait for their
    // shifts' memory. A name paid twice adds up its run once.
    std::optional<RunIndex> runs;
    std::vector<Decimal> runHours;
    workInParts(parts, [&](std::size_t part) {
        if (part == 0 || parts == 1) runs.emplace(source.runs);
        if (part == 1 || parts == 1) {
            reserveInHugePages(runHours, source.runs.size());
            for (const PayrollRun& r : source.runs)
                runHours.push_back(blockHours(source.shifts, r.first, r.count));
        }
    });
    // The blocks, in parts of the employee records side by side: each lookup misses the
    // caches, and two processors wait for two at a time. Each part notes the runs it pays
    // (the name rule: never an empty name) in bytes of its own.
    const std::size_t employees = source.employees.size();
    reserveInHugePages(list.blocks, employees);
    list.blocks.resize(employees);
    std::vector<std::vector<std::uint8_t>> paidBy(parts);
    workInParts(parts, [&](std::size_t part) {
        std::vector<std::uint8_t>& paid = paidBy[part];
        paid.assign(source.runs.size(), 0);
        const std::size_t from = employees * part / parts;
        const std::size_t to = employees * (part + 1) / parts;
        std::vector<std::uint64_t> hashes(to - from);
        for (std::size_t i = from; i < to; ++i)
            hashes[i - from] = RunIndex::hashOf(source.employees[i].name);
        // Names come in record order and runs in name order: each lookup misses the caches,
        // so the memory of the lookups some names ahead is asked for meanwhile, one step of it
        // at a time.
        constexpr std::size_t kSlotAhead = 24, kRunAhead = 16, kNameAhead = 8;
        const auto hashAt = [&](std::size_t i) { return hashes[i - from]; };
        for (std::size_t i = from; i < to; ++i) {
            if (i + kSlotAhead < to) runs->prefetchSlot(hashAt(i + kSlotAhead));
            if (i + kRunAhead < to) runs->prefetchRun(hashAt(i + kRunAhead));
            if (i + kNameAhead < to) {
                runs->prefetchName(hashAt(i + kNameAhead));
                if (const std::int64_t r = runs->runAt(hashAt(i + kNameAhead)); r >= 0)
                    prefetchLine(&runHours[static_cast<std::size_t>(r)]);
            }
            PayrollEmployee& e = source.employees[i];
            PayrollBlock& block = list.blocks[i];
            block.rate = e.payRate;
            block.record = e.record;
            const std::int64_t run = runs->find(e.name, hashAt(i));
            if (run >= 0 && namesMatch(e.name, source.runs[static_cast<std::size_t>(run)].name)) {
                const PayrollRun& r = source.runs[static_cast<std::size_t>(run)];
                paid[static_cast<std::size_t>(run)] = 1;
                block.first = r.first;
                block.count = r.count;
                block.totalHours = runHours[static_cast<std::size_t>(run)];
            }
            block.name = e.name;
            block.grossPay = block.totalHours * block.rate;
        }
    });
    std::vector<bool> paidRuns(source.runs.size(), false);
    for (std::size_t r = 0; r < paidRuns.size(); ++r) {
        for (const std::vector<std::uint8_t>& paid : paidBy) {
            if (paid[r] != 0) paidRuns[r] = true;
        }
    }
    // The blocks hold the employees now; their names' bytes stay with the source, in the list.
    source.employees.clear();
    source.employees.shrink_to_fit();
    list.unpaid = unpaidShiftsOf(source, paidRuns);
    list.source = std::move(source);
    return list;
}

namespace {

// The text of the employee blocks as a sequence of units: each block is its heading, one unit
// per shift of its run (a shift to check gives no text) and its totals. Parts of the sequence
// are made apart from each other (on two processors) and handed on in order.
class BlockUnits {
  public:
    explicit BlockUnits(const PayrollList& list)
        : list_(list),
          fieldForm_(list.source.hoursWidth, false),
          twoDecimals_(list.source.hoursWidth, true) {}

    // Units [from, to) appended to `text`; `starts[b]` is block b's first unit.
    void append(std::string& text, const std::vector<std::uint64_t>& starts, std::uint64_t from,
                std::uint64_t to) {
        auto b = static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), from) -
                                          starts.begin() - 1);
        for (std::uint64_t u = from; u < to; ++b) {
            const PayrollBlock& block = list_.blocks[b];
            const std::uint64_t blockEnd = starts[b + 1];
            HoursTexts& hours = b > 0 ? twoDecimals_ : fieldForm_;
            for (; u < to && u < blockEnd; ++u) {
                const std::uint64_t at = u - starts[b];
                if (at == 0) {
                    // The runs of blocks in record order lie anywhere in the shifts: those of
                    // the blocks a few ahead, and their names, are asked for now.
                    if (b + kBlocksAhead < list_.blocks.size()) {
                        const PayrollBlock& ahead = list_.blocks[b + kBlocksAhead];
                        list_.source.shifts.prefetch(ahead.first, ahead.count);
                        prefetchLine(ahead.name.data());
                    }
                    text += "\r\n \r\n \r\n  Employee: ";
                    appendPadded(text, block.name, list_.source.employeeNameWidth);
                } else if (u + 1 == blockEnd) {
                    text += "\r\nTotal Hours Worked: ";
                    text += block.totalHours.trimmedText();
                    text += "      Gross Pay =$";
                    text += block.grossPay.trimmedText();
                } else {
                    const auto k = static_cast<std::uint32_t>(block.first + at - 1);
                    if (list_.source.shifts.state(k) != ShiftState::ToCheck)
                        appendShiftLine(text, list_.source, k, hours);
                }
            }
        }
    }

  private:
    static constexpr std::size_t kBlocksAhead = 4;
    const PayrollList& list_;
    HoursTexts fieldForm_;
    HoursTexts twoDecimals_;
};

// Units made in one round, shared between the parts: about 700 kB of text.
constexpr std::uint64_t kRoundUnits = 16 * 1024;

}  // namespace

void formatPayrollList(const PayrollList& list, const std::function<void(std::string_view)>& put,
                       const std::function<void(std::int64_t record)>& blockDone) {
    put("\r\n  Total Hours Worked For each Employees       " + list.dt);
    std::vector<std::uint64_t> starts(list.blocks.size() + 1, 0);
    for (std::size_t b = 0; b < list.blocks.size(); ++b)
        starts[b + 1] = starts[b] + list.blocks[b].count + 2;
    const std::uint64_t units = starts.back();
    const std::size_t parts = partsWorthMaking(2);
    std::vector<BlockUnits> makers(parts, BlockUnits(list));
    // Two rounds of texts: while the parts make one round's, the calling thread hands on the
    // round before (a write to the file, mostly the system's work).
    std::array<std::vector<std::string>, 2> texts{std::vector<std::string>(parts),
                                                  std::vector<std::string>(parts)};
    std::size_t nextBlock = 0;
    // Hands on the texts of the round that ended at unit `to`, and tells of the blocks done.
    const auto handOn = [&](const std::vector<std::string>& round, std::uint64_t to) {
        for (const std::string& text : round) {
            if (!text.empty()) put(text);
        }
        for (; nextBlock < list.blocks.size() && starts[nextBlock + 1] <= to; ++nextBlock)
            if (blockDone) blockDone(list.blocks[nextBlock].record);
    };
    std::uint64_t handedTo = 0;  // the end of the round waiting to be handed on
    std::size_t round = 0;
    for (std::uint64_t from = 0; from < units; ++round) {
        const std::uint64_t to = std::min(units, from + kRoundUnits);
        std::vector<std::string>& making = texts[round % 2];
        const std::vector<std::string>& made = texts[(round + 1) % 2];
        // The calling thread, as part 0, hands on the round before; parts 1 .. make this one.
        workInParts(parts + 1, [&](std::size_t part) {
            if (part == 0) {
                if (round > 0) handOn(made, handedTo);
                return;
            }
            const std::size_t at = part - 1;
            making[at].clear();
            makers[at].append(making[at], starts, from + (to - from) * at / parts,
                              from + (to - from) * (at + 1) / parts);
        });
        handedTo = to;
        from = to;
    }
    if (round > 0) handOn(texts[(round + 1) % 2], handedTo);
    const std::string unpaid = unpaidShiftsText(list.source, list.unpaid);
    if (!unpaid.empty()) put(unpaid);
}

std::string payrollListText(const PayrollList& list) {
    std::string text;
    formatPayrollList(list, [&text](std::string_view piece) { text += piece; });
    return text;
}

namespace {

// What the payroll command tells once the work is over.
struct PayrollOutcome {
    std::string message;
    bool written = false;  // the list is complete in its file
};

// Writes the payroll file `file`. nullopt when there is nothing to tell (a failure passed over).
std::optional<PayrollOutcome> writePayrollFile(Program& p, const std::string& file) {
    ui::Progress progress(p.ui, "Sorting the shifts by name and date...");
    Outcome<PayrollSource> source =
        storeOf(p).payrollSource([&progress](int, std::int64_t done, std::int64_t total) {
            progress.callback()(done, total);
        });
    if (!source) return PayrollOutcome{source.refusal().message};

    const PayrollList list = payrollListOf(std::move(source.value()), p.clock.now());
    // A number too large to hold exactly (a damaged table) is never paid as some other number.
    for (const PayrollBlock& block : list.blocks) {
        if (block.totalHours.saturated() || block.grossPay.saturated()) {
            return PayrollOutcome{"The payroll list was not written: the hours or pay of " +
                                  inQuotes(block.name) +
                                  " are too large to add up exactly (a damaged number in the "
                                  "shift or employee table).\nNothing was changed."};
        }
    }
    // An earlier list of the same day (the period before a clear) is kept, never replaced.
    if (const auto refusal = keepEarlierPayrollFile(p.engine.fileSystem(), file, p.clock.now()))
        return PayrollOutcome{refusal->message};
    ListOutput out(p.engine.failureHandler(), p.engine.fileSystem());
    if (!out.openFile(file)) return std::nullopt;
    out.switchOn();
    progress.stage("Writing the payroll list...",
                   list.blocks.empty() ? 0 : list.blocks.back().record);
    formatPayrollList(
        list, [&out](std::string_view piece) { out.lines(piece); },
        [&progress](std::int64_t record) { progress.step(record); });
    progress.stage("Listing the shifts that are not paid...");
    out.switchOff();
    out.closeFile();
    const std::int64_t employees = static_cast<std::int64_t>(list.blocks.size());
    AuditEntry entry;
    entry.command = "PAYROLL LIST";
    entry.newValue = file + ": " + std::to_string(employees) + " employees";
    storeOf(p).recordAudit(entry);
    return PayrollOutcome{"Payroll List Generated!!" + unpaidSummary(unpaidCounts(list.unpaid)),
                          true};
}

}  // namespace

void writePayrollList(Program& p) {
    RoutineGuard guard(p.routines, "PERSONNELPAYLIST");
    const std::string file = "Payroll_" + payrollDateText(p.clock.now()) + ".txt";
    const auto outcome = writePayrollFile(p, file);
    if (!outcome) return;
    if (!outcome->written) {
        p.ui.showWarning(outcome->message);
        return;
    }
    // Where the list is, for whoever has to find it again, and the offer to open it now.
    std::error_code error;
    std::filesystem::path where = std::filesystem::absolute(file, error);
    if (error) where = file;
    p.ui.offerToOpen(
        outcome->message + "\nThe list is in the file " + where.string() + ".\nOpen it now?",
        where.string());
}

}  // namespace qtc
