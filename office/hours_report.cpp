#include "office/hours_report.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "base/field_text.h"
#include "dbf/dbf_file.h"
#include "dbf/field_codec.h"
#include "store/dbf/audit_trail.h"
#include "store/dbf/dbf_store.h"
#include "store/records.h"

namespace qtc {

namespace {

namespace fs = std::filesystem;

constexpr const char* kEmployeeFile = "employee.dbf";
constexpr const char* kShiftFile = "shiftrecord.dbf";
// How the audit trail names the employee table and its name field in a rename's record.
constexpr std::string_view kRenamedTable = "employee.dbf";
constexpr std::string_view kRenamedField = "NAME";
// The longest weekly limit that means anything: the hours of a week.
constexpr int kHoursOfAWeek = 7 * 24;
// Records read at once: large enough that reading costs little per record, small enough that
// a table of any size is streamed.
constexpr std::int64_t kBlockRecords = 8192;

std::string reasonOf(const IoResult& r) {
    if (r.isCorrupt()) return "it is not a dBase III table this program reads";
    if (r.isShortRead()) return "it is shorter than its header says";
    return std::strerror(r.error());
}

// A table opened for reading only, without a lock, or why not.
struct OpenedTable {
    std::unique_ptr<DbfFile> dbf;
    std::string error;
};

OpenedTable openTable(FileSystem& files, const std::string& path, const std::string& shown) {
    Result<std::unique_ptr<File>> file = files.open(path, OpenMode::ReadShared);
    if (!file.ok()) {
        if (file.status.isOsError() && file.status.error() == ENOENT)
            return {nullptr, shown + " is missing"};
        return {nullptr, shown + " cannot be opened: " + reasonOf(file.status)};
    }
    Result<std::unique_ptr<DbfFile>> dbf = DbfFile::open(std::move(file.value));
    if (!dbf.ok()) return {nullptr, shown + " cannot be read: " + reasonOf(dbf.status)};
    return {std::move(dbf.value), {}};
}

// What tells a file that changed from the one first read: where it is, its size and the time
// of its last change. Nothing when it cannot be looked at.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    long long changedSeconds = 0;
    long changedNanoseconds = 0;
    bool operator==(const FileStamp&) const = default;
};

std::optional<FileStamp> stampOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileStamp{st.st_dev, st.st_ino, st.st_size, static_cast<long long>(st.st_mtim.tv_sec),
                     st.st_mtim.tv_nsec};
}

const char* typeName(FieldType t) {
    switch (t) {
        case FieldType::Character:
            return "character";
        case FieldType::Numeric:
            return "numeric";
        case FieldType::Date:
            return "date";
        case FieldType::Logical:
            return "logical";
    }
    return "?";
}

// The field `name` of type `type`; nullptr with *error set when the table has no such field.
const FieldDesc* fieldOf(const DbfFile& t, const char* name, FieldType type,
                         const std::string& shown, std::string* error) {
    for (const FieldDesc& f : t.fields()) {
        if (f.name != name) continue;
        if (f.type == type) return &f;
        break;
    }
    if (error->empty())
        *error = shown + " has no " + typeName(type) + " field " + name + " (the report needs it)";
    return nullptr;
}

struct ShiftFields {
    const FieldDesc* name = nullptr;
    const FieldDesc* date = nullptr;
    const FieldDesc* start = nullptr;
    const FieldDesc* end = nullptr;
    const FieldDesc* done = nullptr;
    const FieldDesc* hours = nullptr;
};

std::string shiftFieldsOf(const DbfFile& t, const std::string& shown, ShiftFields* out) {
    std::string error;
    out->name = fieldOf(t, "NAME", FieldType::Character, shown, &error);
    out->date = fieldOf(t, "SHIFTDATE", FieldType::Date, shown, &error);
    out->start = fieldOf(t, "START", FieldType::Character, shown, &error);
    out->end = fieldOf(t, "END", FieldType::Character, shown, &error);
    out->done = fieldOf(t, "DONE", FieldType::Logical, shown, &error);
    out->hours = fieldOf(t, "HOURS", FieldType::Numeric, shown, &error);
    return error;
}

std::string_view textAt(const FieldDesc& f, const char* record) {
    return {record + f.offset, static_cast<std::size_t>(f.width)};
}

// A blank END (blanks, or the zero bytes some writers pad with) is a shift still open.
bool blankText(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\0'; });
}

// The day number of a date field, or -1 for an empty or unreadable date.
long long dayOf(const FieldDesc& f, const char* record) {
    const Value v = decodeField(f, record + f.offset);
    const Date* d = std::get_if<Date>(&v);
    if (d == nullptr || d->empty()) return -1;
    return d->dayNumber();
}

Decimal numberAt(const FieldDesc& f, const char* record) {
    const Value v = decodeField(f, record + f.offset);
    const Decimal* d = std::get_if<Decimal>(&v);
    return d != nullptr ? *d : Decimal(0, f.decimals);
}

Decimal negated(const Decimal& d) { return Decimal(-d.units(), d.decimals()); }
bool lessThan(const Decimal& a, const Decimal& b) { return (a + negated(b)).units() < 0; }

// The renames of employees the audit trail records, for the names of archived shifts.
class RenameTrail {
  public:
    // Reads `path`; a missing trail holds no renames. "" or why the trail cannot be read.
    std::string read(FileSystem& files, const std::string& path) {
        if (std::error_code ec; !fs::exists(path, ec) && !fs::is_symlink(path, ec)) return {};
        const std::string shown = kAuditFile;
        OpenedTable t = openTable(files, path, shown);
        if (!t.dbf) return t.error;
        std::string error;
        const FieldDesc* when = fieldOf(*t.dbf, "WHEN", FieldType::Character, shown, &error);
        const FieldDesc* table = fieldOf(*t.dbf, "TABLE", FieldType::Character, shown, &error);
        const FieldDesc* field = fieldOf(*t.dbf, "FIELD", FieldType::Character, shown, &error);
        const FieldDesc* oldValue =
            fieldOf(*t.dbf, "OLDVALUE", FieldType::Character, shown, &error);
        const FieldDesc* newValue =
            fieldOf(*t.dbf, "NEWVALUE", FieldType::Character, shown, &error);
        if (!error.empty()) return error;
        const std::int64_t records = t.dbf->recordCount();
        std::string block;
        for (std::int64_t first = 1; first <= records; first += kBlockRecords) {
            const std::int64_t n = std::min(kBlockRecords, records - first + 1);
            block.clear();
            if (IoResult r = t.dbf->readRange(first, n, block); !r.ok())
                return shown + " cannot be read: " + reasonOf(r);
            for (std::int64_t i = 0; i < n; ++i) {
                const char* record =
                    block.data() + static_cast<std::size_t>(i) * t.dbf->recordLength();
                if (record[0] == dbf::kDeletedFlag) continue;
                if (trimRight(textAt(*table, record)) != kRenamedTable ||
                    trimRight(textAt(*field, record)) != kRenamedField) {
                    continue;
                }
                // An employee added (no old name) or removed (no new one) is no rename.
                Rename r{std::string(trimRight(textAt(*when, record))),
                         std::string(trimRight(textAt(*oldValue, record))),
                         std::string(trimRight(textAt(*newValue, record)))};
                if (r.oldName.empty() || r.newName.empty() || r.oldName == r.newName) continue;
                oldNames_.insert(r.oldName);
                renames_.push_back(std::move(r));
            }
        }
        // The trail is appended in time order; a clock set back is put right by the times.
        std::stable_sort(renames_.begin(), renames_.end(),
                         [](const Rename& a, const Rename& b) { return a.when < b.when; });
        return {};
    }

    bool empty() const { return renames_.empty(); }

    // The name an archived shift of `name` that started at `moment` ("YYYY-MM-DD HH:MM:SS") is
    // counted under: each later rename of the name it has by then, in the order they were made.
    std::string_view nameOf(std::string_view name, const std::string& moment) const {
        if (oldNames_.find(name) == oldNames_.end()) return name;
        for (const Rename& r : renames_) {
            if (r.when > moment && r.oldName == name) name = r.newName;
        }
        return name;
    }
    bool renames(std::string_view name) const { return oldNames_.find(name) != oldNames_.end(); }

  private:
    struct Rename {
        std::string when, oldName, newName;
    };
    std::vector<Rename> renames_;
    std::set<std::string, std::less<>> oldNames_;
};

// Names seen in the shift tables, each given a small number.
class NameIds {
  public:
    std::uint32_t idOf(std::string_view name) {
        if (name == last_) return lastId_;
        auto it = ids_.find(name);
        std::uint32_t id;
        if (it != ids_.end()) {
            id = it->second;
        } else {
            id = static_cast<std::uint32_t>(names_.size());
            names_.emplace_back(name);
            ids_.emplace(names_.back(), id);
        }
        last_ = names_[id];
        lastId_ = id;
        return id;
    }
    // The id of a name seen, or -1.
    std::int64_t find(std::string_view name) const {
        auto it = ids_.find(name);
        return it == ids_.end() ? std::int64_t{-1} : std::int64_t{it->second};
    }
    const std::string& name(std::uint32_t id) const { return names_[id]; }
    std::size_t size() const { return names_.size(); }

  private:
    std::deque<std::string> names_;  // a deque keeps the views of ids_ valid as it grows
    std::unordered_map<std::string_view, std::uint32_t> ids_;
    std::string_view last_;
    std::uint32_t lastId_ = 0;
};

// What makes a shift the same shift in two tables.
struct ShiftKey {
    std::uint64_t start = 0;  // START's text padded with blanks to 8 bytes, or a number for
                              // longer text (then the top bit of `name` is set)
    std::uint32_t name = 0;   // NameIds id
    std::uint32_t day = 0;    // days after the report's first day
    bool operator==(const ShiftKey&) const = default;
};

constexpr std::uint32_t kLongStart = 0x80000000u;

// The keys of the shifts counted in earlier tables: open addressing with linear probing, a
// slot whose name is kEmpty being free (no name id reaches it).
class ShiftKeySet {
  public:
    bool contains(const ShiftKey& k) const {
        if (slots_.empty()) return false;
        for (std::size_t i = hash(k) & mask_;; i = (i + 1) & mask_) {
            if (slots_[i].name == kEmpty) return false;
            if (slots_[i] == k) return true;
        }
    }
    void insert(const ShiftKey& k) {
        if ((used_ + 1) * 4 > slots_.size() * 3) grow();
        if (place(k)) ++used_;
    }

  private:
    static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;

    static std::uint64_t hash(const ShiftKey& k) {
        std::uint64_t h = (static_cast<std::uint64_t>(k.name) << 32 | k.day) * 0x9E3779B97F4A7C15u;
        h ^= k.start * 0xC2B2AE3D27D4EB4Fu;
        h ^= h >> 31;
        h *= 0xBF58476D1CE4E5B9u;
        return h ^ (h >> 29);
    }
    // False when the key was there already.
    bool place(const ShiftKey& k) {
        for (std::size_t i = hash(k) & mask_;; i = (i + 1) & mask_) {
            if (slots_[i].name == kEmpty) {
                slots_[i] = k;
                return true;
            }
            if (slots_[i] == k) return false;
        }
    }
    void grow() {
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

    std::vector<ShiftKey> slots_;
    std::size_t used_ = 0;
    std::size_t mask_ = 0;
};

struct Tally {
    std::int64_t shifts = 0;
    Decimal hours = Decimal(0, 2);
    // With overtime: hours of the range's first week worked before the range, and the hours
    // of each week within the range (week 0 holds the first day).
    Decimal hoursBefore = Decimal(0, 2);
    std::vector<Decimal> weekHours;
};

// One run of the report over the shift tables. A shift needs looking up among the shifts of
// other tables only on a day that more than one table holds shifts of: a first pass over every
// table finds those days, so periods that do not overlap (the archive's usual case) cost no
// lookups, and the keys kept are only those of shared days.
//
// The days read run from `readFrom` (the range's first day, or with overtime the first day of
// its week) to the range's last day; a shift before the range's first day only adds to its
// name's hours before the range.
class ShiftCounter {
  public:
    ShiftCounter(const Date& readFrom, const Date& from, const Date& to, bool weekly,
                 const RenameTrail& renames, std::int64_t totalRecords,
                 const ReportProgress& progress)
        : first_(readFrom.dayNumber()),
          reported_(static_cast<std::size_t>(from.dayNumber() - readFrom.dayNumber())),
          days_(static_cast<std::size_t>(to.dayNumber() - readFrom.dayNumber() + 1)),
          weekly_(weekly),
          renames_(renames),
          total_(totalRecords),
          progress_(progress) {}

    // The first pass: notes the days on which table number `table` holds shifts.
    std::string markDays(DbfFile& t, const std::string& shown, std::uint32_t table) {
        if (tablesOfDay_.empty()) {
            tablesOfDay_.assign(days_, 0);
            lastTableOfDay_.assign(days_, 0);
        }
        return eachCandidate(t, shown,
                             [&](const ShiftFields&, const char*, std::size_t day, ShiftState) {
                                 if (lastTableOfDay_[day] == table + 1) return;
                                 lastTableOfDay_[day] = table + 1;
                                 if (tablesOfDay_[day] < 2) ++tablesOfDay_[day];
                             });
    }

    // The second pass: counts the shifts of one table. `earlier`: tables were counted before
    // it, whose shifts this one passes over; `later`: tables follow, which must pass over its
    // shifts; `archived`: a copy of an earlier period, whose names follow the renames.
    std::string count(DbfFile& t, const std::string& shown, bool earlier, bool later,
                      bool archived) {
        std::vector<ShiftKey> counted;  // this table's keys on shared days, for the later tables
        const bool followRenames = archived && !renames_.empty();
        std::string error = eachCandidate(
            t, shown,
            [&](const ShiftFields& f, const char* record, std::size_t day, ShiftState state) {
                const std::string_view recorded = trimRight(textAt(*f.name, record));
                std::string_view name = recorded;
                if (followRenames && renames_.renames(recorded)) {
                    const std::string moment =
                        isoDate(Date::fromDayNumber(first_ + static_cast<long long>(day))) + " " +
                        std::string(trimRight(textAt(*f.start, record)));
                    name = renames_.nameOf(recorded, moment);
                }
                const std::uint32_t id = names_.idOf(name);
                if (tablesOfDay_[day] > 1) {
                    ShiftKey key;
                    key.name = id;
                    key.day = static_cast<std::uint32_t>(day);
                    setStart(key, textAt(*f.start, record));
                    if (earlier && seen_.contains(key)) return;
                    if (later) counted.push_back(key);
                }
                const bool inRange = day >= reported_;
                if (state == ShiftState::ToCheck) {
                    if (inRange) {
                        toCheck_.push_back(ShiftToCheck{
                            std::string(name), std::string(trimRight(textAt(*f.start, record))),
                            std::string(trimRight(textAt(*f.end, record))),
                            Date::fromDayNumber(first_ + static_cast<long long>(day)),
                            numberAt(*f.hours, record), shown});
                    }
                    return;
                }
                if (id >= tallies_.size()) tallies_.resize(id + 1);
                Tally& tally = tallies_[id];
                const Decimal hours = numberAt(*f.hours, record);
                if (!inRange) {
                    tally.hoursBefore = tally.hoursBefore + hours;
                    return;
                }
                ++tally.shifts;
                tally.hours = tally.hours + hours;
                if (weekly_) {
                    const std::size_t week = day / 7;
                    if (week >= tally.weekHours.size())
                        tally.weekHours.resize(week + 1, Decimal(0, 2));
                    tally.weekHours[week] = tally.weekHours[week] + hours;
                }
                if (name.data() != recorded.data())
                    ++followed_[{std::string(recorded), std::string(name)}];
            });
        for (const ShiftKey& k : counted) seen_.insert(k);
        return error;
    }

    const NameIds& names() const { return names_; }
    Tally tallyOf(std::uint32_t id) const { return id < tallies_.size() ? tallies_[id] : Tally{}; }
    std::vector<ShiftToCheck> takeToCheck() { return std::move(toCheck_); }
    const std::map<std::pair<std::string, std::string>, std::int64_t>& followed() const {
        return followed_;
    }

  private:
    // Runs `take(fields, record, day, state)` on every record of `t` that is not marked
    // deleted, is closed or to check, and has a date among the days read (`day`: days after
    // the first), reading blocks.
    template <class Take>
    std::string eachCandidate(DbfFile& t, const std::string& shown, Take&& take) {
        ShiftFields f;
        if (std::string error = shiftFieldsOf(t, shown, &f); !error.empty()) return error;
        const std::size_t length = t.recordLength();
        const std::int64_t records = t.recordCount();
        std::string block;
        for (std::int64_t firstRecord = 1; firstRecord <= records; firstRecord += kBlockRecords) {
            const std::int64_t n = std::min(kBlockRecords, records - firstRecord + 1);
            block.clear();
            if (IoResult r = t.readRange(firstRecord, n, block); !r.ok())
                return shown + " cannot be read: " + reasonOf(r);
            for (std::int64_t i = 0; i < n; ++i) {
                const char* record = block.data() + static_cast<std::size_t>(i) * length;
                if (record[0] == dbf::kDeletedFlag) continue;
                const ShiftState state = shiftState(logicalTrue(record[f.done->offset]),
                                                    blankText(textAt(*f.end, record)));
                if (state == ShiftState::Open) continue;
                const long long day = dayOf(*f.date, record);
                if (day < first_ || day - first_ >= static_cast<long long>(days_)) continue;
                take(f, record, static_cast<std::size_t>(day - first_), state);
            }
            done_ += n;
            if (progress_) progress_(done_, total_);
        }
        return {};
    }

    void setStart(ShiftKey& key, std::string_view text) {
        if (text.size() > 8) text = trimRight(text);
        if (text.size() <= 8) {
            char bytes[8];
            std::memset(bytes, ' ', sizeof bytes);
            std::memcpy(bytes, text.data(), text.size());
            std::memcpy(&key.start, bytes, sizeof bytes);
            return;
        }
        auto [it, added] = longStarts_.try_emplace(std::string(text), longStarts_.size());
        key.start = it->second;
        key.name |= kLongStart;
    }

    long long first_;       // day number of the first day read
    std::size_t reported_;  // days read before the range's first day
    std::size_t days_;      // days read
    bool weekly_;
    const RenameTrail& renames_;
    std::int64_t total_;
    std::int64_t done_ = 0;
    const ReportProgress& progress_;
    std::vector<std::uint8_t> tablesOfDay_;      // by day: tables holding it, at most 2
    std::vector<std::uint32_t> lastTableOfDay_;  // by day: the last table (number + 1) marking it
    NameIds names_;
    std::vector<Tally> tallies_;  // by name id
    ShiftKeySet seen_;
    std::unordered_map<std::string, std::uint64_t> longStarts_;
    std::vector<ShiftToCheck> toCheck_;
    // Counted shifts by (name recorded, name counted under), where a rename was followed.
    std::map<std::pair<std::string, std::string>, std::int64_t> followed_;
};

// The hours of `tally` split by `rule` into regular and overtime hours. Within a week the
// shifts before the range come first by date, so however the shifts of the range are ordered
// among themselves, the week's regular hours in the range are its hours in the range up to
// what the limit leaves after the hours before it.
std::pair<Decimal, Decimal> splitByWeek(const Tally& tally, const OvertimeRule& rule) {
    Decimal regular(0, 2);
    for (std::size_t week = 0; week < tally.weekHours.size(); ++week) {
        Decimal room = rule.after;
        if (week == 0) room = room + negated(tally.hoursBefore);
        if (room.units() < 0) room = Decimal(0, 2);
        const Decimal& worked = tally.weekHours[week];
        regular = regular + (lessThan(worked, room) ? worked : room);
    }
    return {regular, tally.hours + negated(regular)};
}

// The employees' rows, the total and the names without an employee record.
std::string addEmployees(DbfFile& t, const ShiftCounter& counter, HoursReport& report) {
    const std::string shown = kEmployeeFile;
    std::string error;
    const FieldDesc* nameField = fieldOf(t, "NAME", FieldType::Character, shown, &error);
    const FieldDesc* rateField = fieldOf(t, "PAYRATE", FieldType::Numeric, shown, &error);
    if (!error.empty()) return error;
    std::vector<bool> claimed(counter.names().size(), false);
    HoursRow& total = report.total;
    total = HoursRow{};
    total.name = "Total";
    total.grossPay = Decimal(0, 2);
    const std::optional<OvertimeRule>& overtime = report.overtime;
    if (overtime) {
        total.regularHours = Decimal(0, 2);
        total.overtimeHours = Decimal(0, 2);
    }
    // The row's hours, with overtime split into regular and overtime hours.
    auto fill = [&](HoursRow& row, const Tally& tally) {
        row.shifts = tally.shifts;
        row.hours = tally.hours;
        if (!overtime) return;
        const auto [regular, extra] = splitByWeek(tally, *overtime);
        row.regularHours = regular;
        row.overtimeHours = extra;
    };
    const std::int64_t records = t.recordCount();
    std::string block;
    for (std::int64_t first = 1; first <= records; first += kBlockRecords) {
        const std::int64_t n = std::min(kBlockRecords, records - first + 1);
        block.clear();
        if (IoResult r = t.readRange(first, n, block); !r.ok())
            return shown + " cannot be read: " + reasonOf(r);
        for (std::int64_t i = 0; i < n; ++i) {
            const char* record = block.data() + static_cast<std::size_t>(i) * t.recordLength();
            if (record[0] == dbf::kDeletedFlag) continue;
            HoursRow row;
            row.name = std::string(trimRight(textAt(*nameField, record)));
            // An empty name matches no shift (nor does it at the clock).
            const std::int64_t id = row.name.empty() ? -1 : counter.names().find(row.name);
            fill(row, id >= 0 ? counter.tallyOf(static_cast<std::uint32_t>(id)) : Tally{});
            if (id >= 0) claimed[static_cast<std::size_t>(id)] = true;
            const Decimal rate = numberAt(*rateField, record);
            row.payRate = rate;
            // Rounded once, from the exact products.
            row.grossPay =
                overtime ? (*row.regularHours * rate + *row.overtimeHours * rate * overtime->rate)
                               .rounded(2)
                         : (row.hours * rate).rounded(2);
            total.shifts += row.shifts;
            total.hours = total.hours + row.hours;
            total.grossPay = *total.grossPay + *row.grossPay;
            bool saturated =
                row.grossPay->saturated() || total.grossPay->saturated() || total.hours.saturated();
            if (overtime) {
                total.regularHours = *total.regularHours + *row.regularHours;
                total.overtimeHours = *total.overtimeHours + *row.overtimeHours;
                saturated = saturated || total.regularHours->saturated() ||
                            total.overtimeHours->saturated();
            }
            if (saturated)
                return "the hours or pay of " + row.name + " are too large to add up exactly";
            report.employees.push_back(std::move(row));
        }
    }
    for (std::uint32_t id = 0; id < counter.names().size(); ++id) {
        const Tally tally = counter.tallyOf(id);
        if (claimed[id] || tally.shifts == 0) continue;
        HoursRow row;
        row.name = counter.names().name(id);
        fill(row, tally);
        report.unknownNames.push_back(std::move(row));
    }
    std::sort(report.unknownNames.begin(), report.unknownNames.end(),
              [](const HoursRow& a, const HoursRow& b) { return a.name < b.name; });
    return {};
}

// The shift tables in the order they are read: the table, then archive/*.dbf by name.
std::string shiftTablesOf(const std::string& folder, std::vector<std::string>* shown) {
    shown->push_back(kShiftFile);
    std::vector<std::string> copies;
    if (std::string why = archivedTableNames(folder, &copies); !why.empty()) return why;
    for (const std::string& name : copies)
        shown->push_back(std::string(kArchiveFolder) + "/" + name);
    return {};
}

std::string moneyText(const Decimal& d) { return d.rounded(2).trimmedText(); }
std::string rateText(const Decimal& d) {
    return d.decimals() >= 2 ? d.trimmedText() : d.rounded(2).trimmedText();
}

// The cells of one row: name, shifts, hours, (with overtime: regular and overtime hours,) pay
// rate, gross pay.
std::vector<std::string> cellsOf(const HoursRow& row, bool overtime) {
    std::vector<std::string> cells = {row.name, std::to_string(row.shifts), moneyText(row.hours)};
    if (overtime) {
        cells.push_back(row.regularHours ? moneyText(*row.regularHours) : std::string());
        cells.push_back(row.overtimeHours ? moneyText(*row.overtimeHours) : std::string());
    }
    cells.push_back(row.payRate ? rateText(*row.payRate) : std::string());
    cells.push_back(row.grossPay ? moneyText(*row.grossPay) : std::string());
    return cells;
}

std::string csvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

// A text cell from the data that a spreadsheet would run as a formula (or a command) gets a
// leading apostrophe, so it is shown as text; the numbers this report writes never get one.
std::string notAFormula(const std::string& text) {
    if (text.empty() || std::string_view("=+-@\t\r").find(text.front()) == std::string::npos)
        return text;
    return "'" + text;
}

// The cells of a row as the CSV file holds them: the name is the only text cell from the data.
std::vector<std::string> csvCellsOf(const HoursRow& row, bool overtime) {
    std::vector<std::string> cells = cellsOf(row, overtime);
    cells[0] = notAFormula(cells[0]);
    return cells;
}

const std::vector<std::string> kToCheckHeader = {"Shifts to check (not counted)", "Date", "Start",
                                                 "End", "Hours"};

std::vector<std::string> toCheckCells(const ShiftToCheck& s) {
    return {s.name, isoDate(s.date), s.start, s.end, moneyText(s.hours)};
}

// `rows` under `header` as a plain table: the first column and those from `leftFrom` on left-
// aligned, the others right-aligned, two blanks between columns, each line without trailing
// blanks and ended by LF. A rule of dashes follows the header and comes before the row numbered
// `ruleBefore`.
std::string alignedTable(const std::vector<std::string>& header,
                         std::vector<std::vector<std::string>> rows, std::size_t ruleBefore,
                         std::size_t leftFrom = std::string::npos) {
    // A control character stored in a text would break the lines of a terminal.
    for (auto& cells : rows) {
        for (std::string& cell : cells) {
            for (char& c : cell) {
                const auto b = static_cast<unsigned char>(c);
                if (b < 0x20 || b == 0x7F) c = '?';
            }
        }
    }
    std::vector<std::size_t> widths(header.size());
    for (std::size_t i = 0; i < header.size(); ++i) widths[i] = utf8Length(header[i]);
    for (const auto& cells : rows) {
        for (std::size_t i = 0; i < cells.size(); ++i)
            widths[i] = std::max(widths[i], utf8Length(cells[i]));
    }
    std::string out;
    auto line = [&](const std::vector<std::string>& cells) {
        std::string text;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const std::string pad(widths[i] - utf8Length(cells[i]), ' ');
            if (i > 0) text += "  ";
            text += i == 0 || i >= leftFrom ? cells[i] + pad : pad + cells[i];
        }
        out += std::string(trimRight(text)) + "\n";
    };
    auto rule = [&] {
        std::vector<std::string> dashes(widths.size());
        for (std::size_t i = 0; i < widths.size(); ++i) dashes[i].assign(widths[i], '-');
        line(dashes);
    };
    line(header);
    rule();
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (r == ruleBefore) rule();
        line(rows[r]);
    }
    return out;
}

std::string quotedName(const std::string& name) { return "\"" + name + "\""; }

}  // namespace

const char* weekdayName(int weekday) {
    static const char* const kNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                         "Thursday", "Friday", "Saturday"};
    return weekday >= 0 && weekday < 7 ? kNames[weekday] : "";
}

std::optional<int> parseWeekday(std::string_view text) {
    std::string lower;
    for (const char c : text) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    for (int d = 0; d < 7; ++d) {
        std::string name = weekdayName(d);
        name[0] = static_cast<char>(name[0] - 'A' + 'a');
        if (lower == name || lower == name.substr(0, 3)) return d;
    }
    return std::nullopt;
}

int weekdayOf(const Date& d) {
    // 1970-01-01, day 0, was a Thursday.
    const long long n = (d.dayNumber() + 4) % 7;
    return static_cast<int>(n < 0 ? n + 7 : n);
}

std::string overtimeHoursRefusal(std::string_view text) {
    const std::string typed(text);
    const std::optional<Decimal> hours = Decimal::parseTyped(text);
    if (trimRight(text).empty() || !hours)
        return "the weekly hours before overtime, \"" + typed + "\", are not a number";
    if (hours->units() < 0)
        return "the weekly hours before overtime, " + typed + ", cannot be negative";
    if (!(hours->rounded(2) == *hours))
        return "the weekly hours before overtime, " + typed + ", have more than two decimals";
    if (lessThan(Decimal::whole(kHoursOfAWeek), *hours))
        return "the weekly hours before overtime, " + typed + ", are more than a week has (" +
               std::to_string(kHoursOfAWeek) + ")";
    return {};
}

std::string overtimeRateRefusal(std::string_view text) {
    const std::string typed(text);
    const std::optional<Decimal> rate = Decimal::parseTyped(text);
    if (trimRight(text).empty() || !rate)
        return "the overtime rate, \"" + typed + "\", is not a number";
    if (lessThan(*rate, Decimal::whole(1)))
        return "the overtime rate, " + typed + ", is less than 1: overtime is never paid less";
    if (!(rate->rounded(4) == *rate))
        return "the overtime rate, " + typed + ", has more than four decimals";
    return {};
}

HoursReportResult computeHoursReport(FileSystem& files, const std::string& folder, const Date& from,
                                     const Date& to, const std::optional<OvertimeRule>& overtime,
                                     const ReportProgress& progress) {
    HoursReportResult result;
    HoursReport& report = result.report;
    report.from = from;
    report.to = to;
    report.overtime = overtime;
    const fs::path base(folder);
    std::vector<std::string> tables;
    if (std::string error = shiftTablesOf(folder, &tables); !error.empty()) {
        result.error = error;
        return result;
    }
    // Every table is looked at before it is read and again at the end: a table another program
    // changed meanwhile (a clear, a shift started) would give figures of no one moment.
    std::vector<std::pair<std::string, std::optional<FileStamp>>> stamps;
    stamps.emplace_back(kEmployeeFile, stampOf((base / kEmployeeFile).string()));
    for (const std::string& shown : tables)
        stamps.emplace_back(shown, stampOf((base / shown).string()));
    // Every table is opened once before the long work, so a damaged one is named at once and
    // the progress knows the records of all.
    OpenedTable employees = openTable(files, (base / kEmployeeFile).string(), kEmployeeFile);
    if (!employees.dbf) {
        result.error = employees.error;
        return result;
    }
    std::int64_t totalRecords = 0;
    for (const std::string& shown : tables) {
        OpenedTable t = openTable(files, (base / shown).string(), shown);
        if (!t.dbf) {
            result.error = t.error;
            return result;
        }
        ShiftFields f;
        if (std::string error = shiftFieldsOf(*t.dbf, shown, &f); !error.empty()) {
            result.error = error;
            return result;
        }
        totalRecords += t.dbf->recordCount();
    }
    // A trail that cannot be read does not stop the report: it says so, and archived shifts
    // count under the names they were recorded with.
    RenameTrail renames;
    if (tables.size() > 1) {
        report.renameProblem = renames.read(files, (base / kAuditFile).string());
        if (!report.renameProblem.empty()) renames = RenameTrail();
    }
    Date readFrom = from;
    if (overtime) {
        const int back = (weekdayOf(from) - overtime->weekStart + 7) % 7;
        readFrom = Date::fromDayNumber(from.dayNumber() - back);
    }
    ShiftCounter counter(readFrom, from, to, overtime.has_value(), renames, 2 * totalRecords,
                         progress);
    // Both passes open each table anew, so a folder with any number of copies needs only one
    // file open at a time.
    for (std::size_t i = 0; i < tables.size(); ++i) {
        OpenedTable t = openTable(files, (base / tables[i]).string(), tables[i]);
        if (!t.dbf) {
            result.error = t.error;
            return result;
        }
        if (std::string error = counter.markDays(*t.dbf, tables[i], static_cast<std::uint32_t>(i));
            !error.empty()) {
            result.error = error;
            return result;
        }
    }
    for (std::size_t i = 0; i < tables.size(); ++i) {
        OpenedTable t = openTable(files, (base / tables[i]).string(), tables[i]);
        if (!t.dbf) {
            result.error = t.error;
            return result;
        }
        if (std::string error =
                counter.count(*t.dbf, tables[i], i > 0, i + 1 < tables.size(), i > 0);
            !error.empty()) {
            result.error = error;
            return result;
        }
    }
    if (std::string error = addEmployees(*employees.dbf, counter, report); !error.empty()) {
        result.error = error;
        return result;
    }
    for (const auto& [shown, stamp] : stamps) {
        if (stampOf((base / shown).string()) != stamp) {
            result.error = shown +
                           " changed while the report read it (another program wrote to it); "
                           "no figures are given. Run the report again.";
            return result;
        }
    }
    report.toCheck = counter.takeToCheck();
    std::sort(report.toCheck.begin(), report.toCheck.end(),
              [](const ShiftToCheck& a, const ShiftToCheck& b) {
                  const long long da = a.date.dayNumber(), db = b.date.dayNumber();
                  return std::tie(a.name, da, a.start) < std::tie(b.name, db, b.start);
              });
    for (const auto& [names, shifts] : counter.followed())
        report.renames.push_back(RenameFollowed{names.first, names.second, shifts});
    report.tables = std::move(tables);
    return result;
}

std::vector<std::string> hoursReportHeader(const HoursReport& report) {
    if (report.overtime) {
        return {"Employee",       "Shifts",   "Hours",    "Regular Hours",
                "Overtime Hours", "Pay Rate", "Gross Pay"};
    }
    return {"Employee", "Shifts", "Hours", "Pay Rate", "Gross Pay"};
}

std::vector<std::vector<std::string>> hoursReportRows(const HoursReport& report) {
    const bool overtime = report.overtime.has_value();
    std::vector<std::vector<std::string>> rows;
    for (const HoursRow& row : report.employees) rows.push_back(cellsOf(row, overtime));
    rows.push_back(cellsOf(report.total, overtime));
    for (const HoursRow& row : report.unknownNames) rows.push_back(cellsOf(row, overtime));
    return rows;
}

std::string hoursReportCsv(const HoursReport& report) {
    const bool overtime = report.overtime.has_value();
    std::string out = "\xEF\xBB\xBF";
    auto line = [&out](const std::vector<std::string>& cells) {
        for (std::size_t i = 0; i < cells.size(); ++i) {
            if (i > 0) out += ',';
            out += csvField(cells[i]);
        }
        out += "\r\n";
    };
    line(hoursReportHeader(report));
    for (const HoursRow& row : report.employees) line(csvCellsOf(row, overtime));
    line(csvCellsOf(report.total, overtime));
    for (const HoursRow& row : report.unknownNames) line(csvCellsOf(row, overtime));
    if (!report.toCheck.empty()) {
        out += "\r\n";
        line(kToCheckHeader);
        for (const ShiftToCheck& s : report.toCheck) {
            std::vector<std::string> cells = toCheckCells(s);
            for (std::size_t i = 0; i < 4; ++i) cells[i] = notAFormula(cells[i]);
            line(cells);
        }
    }
    return out;
}

std::vector<std::string> hoursReportNotes(const HoursReport& report) {
    std::vector<std::string> notes;
    if (report.overtime) {
        const OvertimeRule& rule = *report.overtime;
        notes.push_back("Overtime: the hours of a week (" +
                        std::string(weekdayName(rule.weekStart)) + " to " +
                        weekdayName((rule.weekStart + 6) % 7) + ") beyond " +
                        rule.after.trimmedText() + " are paid at " + rule.rate.trimmedText() +
                        " times the pay rate; the week of the first day counts its hours from " +
                        weekdayName(rule.weekStart) + ".");
    }
    for (const RenameFollowed& r : report.renames) {
        notes.push_back(std::to_string(r.shifts) + (r.shifts == 1 ? " shift" : " shifts") +
                        " archived under the name " + quotedName(r.oldName) +
                        (r.shifts == 1 ? " is" : " are") + " counted under " +
                        quotedName(r.newName) + ", as the audit trail records the rename.");
    }
    if (!report.renameProblem.empty()) {
        notes.push_back("Renames were not followed (" + report.renameProblem +
                        "): archived shifts count under the names they were recorded with.");
    }
    if (!report.toCheck.empty()) {
        const std::size_t n = report.toCheck.size();
        notes.push_back(std::to_string(n) + (n == 1 ? " shift has" : " shifts have") +
                        " an end but is not marked done: not counted, listed as to check.");
    }
    return notes;
}

std::string hoursReportText(const HoursReport& report) {
    const std::vector<std::vector<std::string>> rows = hoursReportRows(report);
    const std::size_t totalAt = report.employees.size();
    std::string out =
        "Hours worked from " + isoDate(report.from) + " to " + isoDate(report.to) + "\n\n";
    std::string table = alignedTable(hoursReportHeader(report), rows, totalAt);
    // The names without an employee record follow the total under a heading of their own.
    if (!report.unknownNames.empty()) {
        std::size_t at = 0;
        for (std::size_t line = 0; line < totalAt + 4; ++line) at = table.find('\n', at) + 1;
        table.insert(at, "\nShifts of names without an employee record:\n");
    }
    out += table;
    const std::vector<std::string> notes = hoursReportNotes(report);
    if (!notes.empty()) out += "\n";
    for (const std::string& note : notes) out += note + "\n";
    if (!report.toCheck.empty()) {
        std::vector<std::vector<std::string>> rows2;
        for (const ShiftToCheck& s : report.toCheck) {
            std::vector<std::string> cells = toCheckCells(s);
            cells.push_back(s.table);
            rows2.push_back(std::move(cells));
        }
        std::vector<std::string> header = kToCheckHeader;
        header[0] = "Shifts to check";
        header.push_back("Table");
        out += "\n" + alignedTable(header, std::move(rows2), std::string::npos, 5);
    }
    return out;
}

std::string writeReportFile(FileSystem& files, const std::string& path, const std::string& bytes) {
    if (isSpecialFile(path)) {
        return path +
               " is not a regular file (a folder, device or pipe): the report is written "
               "only to a regular file or under a new name. Nothing was written.";
    }
    if (IoResult r = writeWholeFile(files, path + ".tmp", path, bytes, true); !r.ok()) {
        return path + " cannot be written: " + reasonOf(r);
    }
    // Where the folder cannot be synced the file is still complete under its name.
    const fs::path parent = fs::path(path).parent_path();
    static_cast<void>(files.syncFolder(parent.empty() ? "." : parent.string()));
    return {};
}

}  // namespace qtc
