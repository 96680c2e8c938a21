#include "store/dbf/hours_scan.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include "base/field_text.h"
#include "dbf/dbf_file.h"
#include "dbf/field_codec.h"
#include "store/dbf/audit_trail.h"
#include "store/dbf/dbf_store.h"
#include "store/dbf/shift_scan.h"
#include "store/hours_count.h"
#include "store/work_in_parts.h"

namespace qtc {

namespace {

namespace fs = std::filesystem;

constexpr const char* kEmployeeFile = "employee.dbf";
constexpr const char* kShiftFile = "shiftrecord.dbf";
// How the audit trail names the employee table and its name field in a rename's record.
constexpr std::string_view kRenamedTable = "employee.dbf";
constexpr std::string_view kRenamedField = "NAME";
// Records read at once by one part: large enough that reading costs little per record, small
// enough that a table of any size is streamed.
constexpr std::int64_t kBlockRecords = 8192;
// Records shared between the parts at once; a table smaller than this is read in one part.
constexpr std::int64_t kChunkRecords = 1 << 18;

std::string reasonOf(const IoResult& r) {
    if (r.isCorrupt()) return "it is not a dBase III table this program reads";
    if (r.isShortRead()) return "it is shorter than its header says";
    return std::strerror(r.error());
}

Refusal refusalOf(std::string why) { return Refusal{RefusalKind::Unavailable, std::move(why)}; }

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

// The shift fields the report reads, each of the kind it needs; "" or why the table will not do.
std::string shiftFieldsOf(const DbfFile& t, const std::string& shown, ShiftLayout* out) {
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

Decimal numberAt(const FieldDesc& f, const char* record) {
    const Value v = decodeField(f, record + f.offset);
    const Decimal* d = std::get_if<Decimal>(&v);
    return d != nullptr ? *d : Decimal(0, f.decimals);
}

// Up to 8 stored bytes as one number, for the caches below.
std::uint64_t bytesKey(const char* p, std::size_t n) {
    std::uint64_t k = 0;
    std::memcpy(&k, p, n);
    return k;
}

// The renames of employees the audit trail at `path` records, in the order written; a
// missing trail holds none. "" or why the trail cannot be read.
std::string readRenames(FileSystem& files, const std::string& path,
                        std::vector<NameRename>* renames) {
    if (std::error_code ec; !fs::exists(path, ec) && !fs::is_symlink(path, ec)) return {};
    const std::string shown = kAuditFile;
    OpenedTable t = openTable(files, path, shown);
    if (!t.dbf) return t.error;
    std::string error;
    const FieldDesc* when = fieldOf(*t.dbf, "WHEN", FieldType::Character, shown, &error);
    const FieldDesc* table = fieldOf(*t.dbf, "TABLE", FieldType::Character, shown, &error);
    const FieldDesc* field = fieldOf(*t.dbf, "FIELD", FieldType::Character, shown, &error);
    const FieldDesc* oldValue = fieldOf(*t.dbf, "OLDVALUE", FieldType::Character, shown, &error);
    const FieldDesc* newValue = fieldOf(*t.dbf, "NEWVALUE", FieldType::Character, shown, &error);
    if (!error.empty()) return error;
    const std::int64_t records = t.dbf->recordCount();
    std::string block;
    for (std::int64_t first = 1; first <= records; first += kBlockRecords) {
        const std::int64_t n = std::min(kBlockRecords, records - first + 1);
        block.clear();
        if (IoResult r = t.dbf->readRange(first, n, block); !r.ok())
            return shown + " cannot be read: " + reasonOf(r);
        for (std::int64_t i = 0; i < n; ++i) {
            const char* record = block.data() + static_cast<std::size_t>(i) * t.dbf->recordLength();
            if (record[0] == dbf::kDeletedFlag) continue;
            if (trimRight(textAt(*table, record)) != kRenamedTable ||
                trimRight(textAt(*field, record)) != kRenamedField) {
                continue;
            }
            renames->push_back(NameRename{std::string(trimRight(textAt(*when, record))),
                                          std::string(trimRight(textAt(*oldValue, record))),
                                          std::string(trimRight(textAt(*newValue, record)))});
        }
    }
    return {};
}

// The employee records not marked deleted, in record order.
std::string readEmployees(DbfFile& t, std::vector<PayrollEmployee>* employees, NameBytes& names) {
    const std::string shown = kEmployeeFile;
    std::string error;
    const FieldDesc* nameField = fieldOf(t, "NAME", FieldType::Character, shown, &error);
    const FieldDesc* rateField = fieldOf(t, "PAYRATE", FieldType::Numeric, shown, &error);
    if (!error.empty()) return error;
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
            employees->push_back(PayrollEmployee{first + i,
                                                 names.keep(trimRight(textAt(*nameField, record))),
                                                 numberAt(*rateField, record)});
        }
    }
    return {};
}

// One part's reading of a table: its own block of records, and what it has decoded before,
// kept for the whole run (stored names, dates and hours repeat across the tables). Closed
// shifts of a name counted as recorded, on a day no earlier table holds, are summed here per
// name; every other shift is handed to the counting on the calling thread.
class PartReader {
  public:
    // A shift for the counting on the calling thread.
    struct Met {
        std::uint32_t name;  // this part's number of the stored name
        std::uint32_t day;   // place among the days read
        ShiftState state;
        Decimal hours;
        std::uint32_t texts;  // where its START (and END, for one to check) are in texts()
    };
    // The closed shifts of one name summed in this part, in units of the table's HOURS.
    struct Sum {
        std::int64_t shifts = 0, units = 0, unitsBefore = 0;
        std::vector<std::int64_t> weekUnits;
    };

    explicit PartReader(const HoursCount& counter) : counter_(counter) {}

    // Starts a table: its fields, and whether it is an archived period (whose names may follow
    // renames).
    void begin(const ShiftLayout& f, bool archived) {
        f_ = f;
        archived_ = archived;
        decimals_ = f.hours->decimals;
        held_.assign(counter_.days(), 0);
    }

    // Records first .. first + count - 1, in record order; with `everyShift`, every shift goes
    // to met() and none is summed.
    std::string read(DbfFile& t, const std::string& shown, std::int64_t first, std::int64_t count,
                     bool everyShift) {
        met_.clear();
        texts_.clear();
        const std::vector<std::uint8_t>& heldBefore = counter_.heldBefore();
        const std::size_t daysBefore = counter_.daysBefore();
        const bool weekly = counter_.weekly();
        return eachCandidate(
            t, shown, first, count, [&](const char* record, std::size_t day, ShiftState state) {
                held_[day] = 1;
                const std::uint32_t name = nameOf(textAt(*f_.name, record));
                std::int64_t units = 0;
                if (!everyShift && state == ShiftState::Closed && heldBefore[day] == 0 &&
                    !(archived_ && names_[name].renamed) &&
                    fieldtext::shortNumber(textAt(*f_.hours, record), decimals_, &units) ==
                        fieldtext::Decoded::Value &&
                    addToSum(name, day, units, daysBefore, weekly))
                    return;
                const Decimal hours = numberAt(*f_.hours, record);
                const auto texts = static_cast<std::uint32_t>(texts_.size());
                texts_.emplace_back(textAt(*f_.start, record));
                if (state == ShiftState::ToCheck) texts_.emplace_back(textAt(*f_.end, record));
                met_.push_back(Met{name, static_cast<std::uint32_t>(day), state, hours, texts});
            });
    }

    const std::vector<Met>& met() const { return met_; }
    const std::vector<std::string>& texts() const { return texts_; }
    // The days the table holds shifts on, as read by this part.
    const std::vector<std::uint8_t>& held() const { return held_; }
    // The sums of the table, by this part's name numbers; taken, they start again.
    std::vector<std::pair<std::uint32_t, Sum>> takeSums() {
        std::vector<std::pair<std::uint32_t, Sum>> out;
        for (const std::uint32_t name : summed_) {
            out.emplace_back(name, std::move(sums_[name]));
            sums_[name] = Sum{};
            listed_[name] = 0;
        }
        summed_.clear();
        return out;
    }
    int decimals() const { return decimals_; }
    // The stored name of this part's number `n`, and the run's number it was given (-1 none).
    std::string_view storedName(std::uint32_t n) const { return names_[n].bytes; }
    std::int64_t& runName(std::uint32_t n) { return names_[n].run; }

  private:
    struct NameSlot {
        std::string bytes;
        std::int64_t run = -1;
        bool renamed = false;
    };
    struct DateSlot {
        std::uint64_t bytes = 0;
        long long day = 0;
        bool used = false;
    };

    // Adds a closed shift to its name's sum; false when a sum would overflow (the shift is
    // then counted on the calling thread, where a sum too large is held and told).
    bool addToSum(std::uint32_t name, std::size_t day, std::int64_t units, std::size_t daysBefore,
                  bool weekly) {
        if (sums_.size() <= name) sums_.resize(name + 1);
        Sum& sum = sums_[name];
        if (day < daysBefore) {
            std::int64_t before = 0;
            if (__builtin_add_overflow(sum.unitsBefore, units, &before)) return false;
            sum.unitsBefore = before;
        } else {
            std::int64_t total = 0, week = 0;
            const std::size_t w = day / 7;
            if (weekly && w >= sum.weekUnits.size()) sum.weekUnits.resize(w + 1, 0);
            if (__builtin_add_overflow(sum.units, units, &total) ||
                (weekly && __builtin_add_overflow(sum.weekUnits[w], units, &week)))
                return false;
            sum.units = total;
            if (weekly) sum.weekUnits[w] = week;
            ++sum.shifts;
        }
        if (!listed(name)) summed_.push_back(name);
        return true;
    }
    bool listed(std::uint32_t name) {
        if (listed_.size() <= name) listed_.resize(name + 1, 0);
        if (listed_[name] != 0) return true;
        listed_[name] = 1;
        return false;
    }

    template <class Take>
    std::string eachCandidate(DbfFile& t, const std::string& shown, std::int64_t first,
                              std::int64_t count, Take&& take) {
        const std::size_t length = t.recordLength();
        const std::int64_t end = first + count;
        const auto endOffset = static_cast<std::size_t>(f_.end->offset);
        const auto endWidth = static_cast<std::size_t>(f_.end->width);
        const auto doneOffset = static_cast<std::size_t>(f_.done->offset);
        const long long firstDay = counter_.firstDay();
        const auto days = static_cast<long long>(counter_.days());
        for (std::int64_t at = first; at < end; at += kBlockRecords) {
            const std::int64_t n = std::min(kBlockRecords, end - at);
            block_.resize(static_cast<std::size_t>(n) * length);
            if (IoResult r = t.readRange(at, n, block_.data()); !r.ok())
                return shown + " cannot be read: " + reasonOf(r);
            for (std::int64_t i = 0; i < n; ++i) {
                const char* record = block_.data() + static_cast<std::size_t>(i) * length;
                if (record[0] == dbf::kDeletedFlag) continue;
                const ShiftState state =
                    shiftState(logicalTrue(record[doneOffset]),
                               blankText(std::string_view(record + endOffset, endWidth)));
                if (state == ShiftState::Open) continue;
                const long long day = dayOf(record);
                if (day < firstDay || day - firstDay >= days) continue;
                take(record, static_cast<std::size_t>(day - firstDay), state);
            }
        }
        return {};
    }

    // The day number of the record's date, or -1 for an empty or unreadable date; each
    // distinct stored date is decoded once.
    long long dayOf(const char* record) {
        const char* p = record + f_.date->offset;
        if (f_.date->width != 8) return decodedDay(p);
        const std::uint64_t key = bytesKey(p, 8);
        DateSlot& slot = dates_[(key * 0x9E3779B97F4A7C15u) >> 52];
        if (!slot.used || slot.bytes != key) slot = DateSlot{key, decodedDay(p), true};
        return slot.day;
    }
    long long decodedDay(const char* p) const {
        const Value v = decodeField(*f_.date, p);
        const Date* d = std::get_if<Date>(&v);
        return d == nullptr || d->empty() ? -1 : d->dayNumber();
    }

    // Two stored names compared a word at a time, in line.
    static bool sameBytes(std::string_view a, std::string_view b) {
        const std::size_t n = a.size();
        if (n != b.size()) return false;
        if (n < 8) return a == b;
        for (std::size_t i = 0; i + 8 < n; i += 8) {
            if (bytesKey(a.data() + i, 8) != bytesKey(b.data() + i, 8)) return false;
        }
        return bytesKey(a.data() + n - 8, 8) == bytesKey(b.data() + n - 8, 8);
    }

    static std::uint64_t hashOf(std::string_view stored) {
        std::uint64_t h = 0xCBF29CE484222325u ^ stored.size();
        std::size_t i = 0;
        for (; i + 8 <= stored.size(); i += 8)
            h = (h ^ bytesKey(stored.data() + i, 8)) * 0x9E3779B97F4A7C15u;
        if (i < stored.size())
            h = (h ^ bytesKey(stored.data() + i, stored.size() - i)) * 0x9E3779B97F4A7C15u;
        return h ^ (h >> 29);
    }

    // This part's number of a stored name (its bytes as stored, blanks and all); a name met
    // for the first time is made text once, here.
    std::uint32_t nameOf(std::string_view stored) {
        if (slots_.empty()) slots_.assign(1024, kNoName);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t s = hashOf(stored) & mask;; s = (s + 1) & mask) {
            const std::uint32_t n = slots_[s];
            if (n == kNoName) {
                const auto added = static_cast<std::uint32_t>(names_.size());
                slots_[s] = added;
                names_.push_back(
                    NameSlot{std::string(stored), -1, counter_.renamedName(trimRight(stored))});
                if (names_.size() * 2 > slots_.size()) rehash();
                return added;
            }
            if (sameBytes(names_[n].bytes, stored)) return n;
        }
    }
    void rehash() {
        slots_.assign(slots_.size() * 2, kNoName);
        const std::size_t mask = slots_.size() - 1;
        for (std::uint32_t n = 0; n < names_.size(); ++n) {
            std::size_t s = hashOf(names_[n].bytes) & mask;
            while (slots_[s] != kNoName) s = (s + 1) & mask;
            slots_[s] = n;
        }
    }

    static constexpr std::uint32_t kNoName = 0xFFFFFFFFu;

    const HoursCount& counter_;
    ShiftLayout f_;
    bool archived_ = false;
    std::string block_;
    std::vector<Met> met_;
    std::vector<std::string> texts_;
    std::vector<std::uint8_t> held_;
    std::vector<Sum> sums_;              // by this part's name number
    std::vector<std::uint8_t> listed_;   // by name number: in summed_
    std::vector<std::uint32_t> summed_;  // the names with a sum in this table
    std::vector<NameSlot> names_;
    std::vector<std::uint32_t> slots_;
    std::array<DateSlot, 4096> dates_{};
    int decimals_ = 2;
};

}  // namespace

Outcome<HoursFigures> hoursFiguresOfFolder(FileSystem& files, const std::string& folder,
                                           const HoursQuery& query, const StepsDone& progress) {
    const fs::path base(folder);
    std::vector<std::string> tables{kShiftFile};
    {
        std::vector<std::string> copies;
        if (std::string why = archivedTableNames(folder, &copies); !why.empty())
            return refusalOf(why);
        for (const std::string& name : copies)
            tables.push_back(std::string(kArchiveFolder) + "/" + name);
    }
    // Every table is looked at before it is read and again at the end: a table another program
    // changed meanwhile (a clear, a shift started) would give figures of no one moment.
    std::vector<std::pair<std::string, std::optional<FileStamp>>> stamps;
    stamps.emplace_back(kEmployeeFile, stampOf((base / kEmployeeFile).string()));
    for (const std::string& shown : tables)
        stamps.emplace_back(shown, stampOf((base / shown).string()));
    // Every table is opened once before the long work, so a damaged one is named at once and
    // the progress knows the records of all.
    OpenedTable employeeTable = openTable(files, (base / kEmployeeFile).string(), kEmployeeFile);
    if (!employeeTable.dbf) return refusalOf(employeeTable.error);
    std::int64_t totalRecords = 0;
    std::vector<std::int64_t> recordsOf;  // by table
    for (const std::string& shown : tables) {
        OpenedTable t = openTable(files, (base / shown).string(), shown);
        if (!t.dbf) return refusalOf(t.error);
        ShiftLayout f;
        if (std::string error = shiftFieldsOf(*t.dbf, shown, &f); !error.empty())
            return refusalOf(error);
        totalRecords += t.dbf->recordCount();
        recordsOf.push_back(t.dbf->recordCount());
    }
    // A trail that cannot be read does not stop the report: it says so, and archived shifts
    // count under the names they were recorded with.
    std::vector<NameRename> renames;
    std::string renameProblem;
    if (tables.size() > 1) {
        renameProblem = readRenames(files, (base / kAuditFile).string(), &renames);
        if (!renameProblem.empty()) renames.clear();
    }
    HoursCount counter(query, renames);
    std::vector<PartReader> parts(partsWorthMaking(2), PartReader(counter));
    std::vector<std::string> partErrors(parts.size());
    std::int64_t done = 0;
    // Reads `t` in chunks shared between the parts, each part reading its share in record
    // order, then hands what the parts met to the counter here, in record order.
    auto readTable =
        [&](std::size_t i, bool everyShift,
            const std::function<void(PartReader&, const PartReader::Met&, std::uint32_t)>& take)
        -> std::string {
        OpenedTable t = openTable(files, (base / tables[i]).string(), tables[i]);
        if (!t.dbf) return t.error;
        ShiftLayout f;
        if (std::string error = shiftFieldsOf(*t.dbf, tables[i], &f); !error.empty()) return error;
        for (PartReader& p : parts) p.begin(f, i > 0);
        const std::int64_t records = t.dbf->recordCount();
        for (std::int64_t first = 1; first <= records; first += kChunkRecords) {
            const std::int64_t n = std::min(kChunkRecords, records - first + 1);
            const std::size_t used = n < kChunkRecords / 2 ? std::size_t{1} : parts.size();
            const std::int64_t share =
                (n + static_cast<std::int64_t>(used) - 1) / static_cast<std::int64_t>(used);
            workInParts(used, [&](std::size_t part) {
                const std::int64_t from = first + static_cast<std::int64_t>(part) * share;
                const std::int64_t count = std::min(share, first + n - from);
                partErrors[part] =
                    count > 0 ? parts[part].read(*t.dbf, tables[i], from, count, everyShift)
                              : std::string();
            });
            for (std::size_t part = 0; part < used; ++part) {
                if (!partErrors[part].empty()) return partErrors[part];
                PartReader& p = parts[part];
                for (const PartReader::Met& m : p.met()) {
                    std::int64_t& run = p.runName(m.name);
                    if (run < 0) run = counter.nameId(trimRight(p.storedName(m.name)));
                    take(p, m, static_cast<std::uint32_t>(run));
                }
            }
            done += n;
            if (progress) progress(0, done, totalRecords);
        }
        return {};
    };
    // One reading of every table: each shift counted, or put aside when an earlier table
    // holds shifts on its day.
    for (std::size_t i = 0; i < tables.size(); ++i) {
        counter.beginTable(static_cast<std::uint32_t>(i), tables[i]);
        const std::string error =
            readTable(i, false, [&](PartReader& p, const PartReader::Met& m, std::uint32_t name) {
                const std::string& start = p.texts()[m.texts];
                const std::string_view end = m.state == ShiftState::ToCheck
                                                 ? std::string_view(p.texts()[m.texts + 1])
                                                 : std::string_view();
                counter.count(name, m.day, start, end, m.hours, m.state);
            });
        if (!error.empty()) return refusalOf(error);
        std::vector<std::uint8_t> held(counter.days(), 0);
        for (PartReader& p : parts) {
            for (std::size_t d = 0; d < held.size(); ++d) held[d] |= p.held()[d];
            const int decimals = p.decimals();
            for (auto& [local, sum] : p.takeSums()) {
                std::int64_t& run = p.runName(local);
                if (run < 0) run = counter.nameId(trimRight(p.storedName(local)));
                std::vector<Decimal> weeks;
                weeks.reserve(sum.weekUnits.size());
                for (const std::int64_t units : sum.weekUnits) weeks.emplace_back(units, decimals);
                counter.addSums(static_cast<std::uint32_t>(run), sum.shifts,
                                Decimal(sum.units, decimals), Decimal(sum.unitsBefore, decimals),
                                weeks);
            }
        }
        counter.endTable(held);
    }
    // Shifts on days two tables hold: the first table of each such day is read again for its
    // shifts' keys, and those put aside are counted unless an earlier table holds them.
    const std::vector<std::uint32_t> again = counter.rereadTables();
    for (const std::uint32_t i : again) totalRecords += recordsOf[i];
    for (const std::uint32_t i : again) {
        counter.beginReread(i);
        const std::string error =
            readTable(i, true, [&](PartReader& p, const PartReader::Met& m, std::uint32_t name) {
                counter.remember(name, m.day, p.texts()[m.texts]);
            });
        if (!error.empty()) return refusalOf(error);
    }
    counter.countDeferred();
    HoursFigures figures = counter.finish();
    auto names = std::make_shared<NameBytes>();
    if (std::string error = readEmployees(*employeeTable.dbf, &figures.employees, *names);
        !error.empty())
        return refusalOf(error);
    figures.employeeNames = std::move(names);
    for (const auto& [shown, stamp] : stamps) {
        if (stampOf((base / shown).string()) != stamp) {
            return refusalOf(shown +
                             " changed while the report read it (another program wrote to it); "
                             "no figures are given. Run the report again.");
        }
    }
    figures.tables = std::move(tables);
    figures.renameProblem = std::move(renameProblem);
    return figures;
}

}  // namespace qtc
