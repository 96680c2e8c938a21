#include "store/dbf/hours_scan.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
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
constexpr std::int64_t kChunkRecords = 1 << 17;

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
std::string readEmployees(DbfFile& t, std::vector<PayrollEmployee>* employees) {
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
                                                 std::string(trimRight(textAt(*nameField, record))),
                                                 numberAt(*rateField, record)});
        }
    }
    return {};
}

// One part's reading of a table: its own block of records, and what it has decoded before,
// kept for the whole run (stored names, dates and hours repeat across the tables).
class PartReader {
  public:
    // A shift decoded from its record, for the counting on the calling thread.
    struct Met {
        std::uint32_t name;  // this part's number of the stored name
        std::uint32_t day;   // place among the days read
        ShiftState state;
        Decimal hours;
        std::uint32_t texts;  // where its START (and END, for one to check) are in texts()
    };

    // Starts a table: its fields, the days read and the number of the first day.
    void begin(const ShiftFields& f, long long firstDay, std::size_t days) {
        f_ = f;
        first_ = firstDay;
        days_ = days;
        hoursCache_.fill(HoursSlot{});
        hoursWidth_ = static_cast<std::size_t>(f.hours->width);
    }

    // Records first .. first + count - 1: notes in `held` the days holding a shift.
    std::string markDays(DbfFile& t, const std::string& shown, std::int64_t first,
                         std::int64_t count, std::vector<std::uint8_t>& held) {
        held.assign(days_, 0);
        return eachCandidate(t, shown, first, count,
                             [&](const char*, std::size_t day, ShiftState) { held[day] = 1; });
    }

    // Records first .. first + count - 1: the shifts met, in record order, into met().
    std::string decode(DbfFile& t, const std::string& shown, std::int64_t first,
                       std::int64_t count) {
        met_.clear();
        texts_.clear();
        return eachCandidate(
            t, shown, first, count, [&](const char* record, std::size_t day, ShiftState state) {
                const auto texts = static_cast<std::uint32_t>(texts_.size());
                texts_.emplace_back(textAt(*f_.start, record));
                if (state == ShiftState::ToCheck) texts_.emplace_back(textAt(*f_.end, record));
                met_.push_back(Met{nameOf(textAt(*f_.name, record)),
                                   static_cast<std::uint32_t>(day), state, hoursOf(record), texts});
            });
    }

    const std::vector<Met>& met() const { return met_; }
    const std::vector<std::string>& texts() const { return texts_; }
    // The stored name of this part's number `n`, and the run's number it was given (-1 none).
    std::string_view storedName(std::uint32_t n) const { return names_[n].bytes; }
    std::int64_t& runName(std::uint32_t n) { return names_[n].run; }

  private:
    struct NameSlot {
        std::string bytes;
        std::int64_t run = -1;
    };
    struct DateSlot {
        std::uint64_t bytes = 0;
        long long day = 0;
        bool used = false;
    };
    struct HoursSlot {
        std::uint64_t bytes = 0;
        Decimal value;
        bool used = false;
    };

    template <class Take>
    std::string eachCandidate(DbfFile& t, const std::string& shown, std::int64_t first,
                              std::int64_t count, Take&& take) {
        const std::size_t length = t.recordLength();
        const std::int64_t end = first + count;
        const auto endOffset = static_cast<std::size_t>(f_.end->offset);
        const auto endWidth = static_cast<std::size_t>(f_.end->width);
        const auto doneOffset = static_cast<std::size_t>(f_.done->offset);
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
                if (day < first_ || day - first_ >= static_cast<long long>(days_)) continue;
                take(record, static_cast<std::size_t>(day - first_), state);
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

    // The record's HOURS; each distinct stored number of a table decoded once.
    Decimal hoursOf(const char* record) {
        if (hoursWidth_ > 8) return numberAt(*f_.hours, record);
        const std::uint64_t key = bytesKey(record + f_.hours->offset, hoursWidth_);
        HoursSlot& slot = hoursCache_[(key * 0x9E3779B97F4A7C15u) >> 54];
        if (!slot.used || slot.bytes != key)
            slot = HoursSlot{key, numberAt(*f_.hours, record), true};
        return slot.value;
    }

    // This part's number of a stored name (its bytes as stored, blanks and all).
    std::uint32_t nameOf(std::string_view stored) {
        std::uint64_t h = 0xCBF29CE484222325u ^ stored.size();
        std::size_t i = 0;
        for (; i + 8 <= stored.size(); i += 8)
            h = (h ^ bytesKey(stored.data() + i, 8)) * 0x100000001B3u * 0x9E3779B97F4A7C15u;
        if (i < stored.size())
            h = (h ^ bytesKey(stored.data() + i, stored.size() - i)) * 0x9E3779B97F4A7C15u;
        h ^= h >> 29;
        if (slots_.empty()) slots_.assign(1024, kNoName);
        for (std::size_t s = h & (slots_.size() - 1);; s = (s + 1) & (slots_.size() - 1)) {
            if (slots_[s] == kNoName) {
                slots_[s] = static_cast<std::uint32_t>(names_.size());
                names_.push_back(NameSlot{std::string(stored), -1});
                if (names_.size() * 2 > slots_.size()) rehash();
                return static_cast<std::uint32_t>(names_.size() - 1);
            }
            if (names_[slots_[s]].bytes == stored) return slots_[s];
        }
    }
    void rehash() {
        slots_.assign(slots_.size() * 2, kNoName);
        for (std::uint32_t n = 0; n < names_.size(); ++n) {
            const std::string& stored = names_[n].bytes;
            std::uint64_t h = 0xCBF29CE484222325u ^ stored.size();
            std::size_t i = 0;
            for (; i + 8 <= stored.size(); i += 8)
                h = (h ^ bytesKey(stored.data() + i, 8)) * 0x100000001B3u * 0x9E3779B97F4A7C15u;
            if (i < stored.size())
                h = (h ^ bytesKey(stored.data() + i, stored.size() - i)) * 0x9E3779B97F4A7C15u;
            h ^= h >> 29;
            std::size_t s = h & (slots_.size() - 1);
            while (slots_[s] != kNoName) s = (s + 1) & (slots_.size() - 1);
            slots_[s] = n;
        }
    }

    static constexpr std::uint32_t kNoName = 0xFFFFFFFFu;

    ShiftFields f_;
    long long first_ = 0;
    std::size_t days_ = 0;
    std::string block_;
    std::vector<Met> met_;
    std::vector<std::string> texts_;
    std::vector<NameSlot> names_;
    std::vector<std::uint32_t> slots_;
    std::array<DateSlot, 4096> dates_{};
    std::array<HoursSlot, 1024> hoursCache_{};
    std::size_t hoursWidth_ = 0;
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
    for (const std::string& shown : tables) {
        OpenedTable t = openTable(files, (base / shown).string(), shown);
        if (!t.dbf) return refusalOf(t.error);
        ShiftFields f;
        if (std::string error = shiftFieldsOf(*t.dbf, shown, &f); !error.empty())
            return refusalOf(error);
        totalRecords += t.dbf->recordCount();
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
    std::vector<PartReader> parts(partsWorthMaking(2));
    std::vector<std::string> partErrors(parts.size());
    std::int64_t done = 0;
    // Reads `t` in chunks shared between the parts, `work(part, first, count)` on each part's
    // share, then `after(parts used)` on this thread, in record order.
    auto eachChunk = [&](DbfFile& t, auto&& work, auto&& after) -> std::string {
        const std::int64_t records = t.recordCount();
        for (std::int64_t first = 1; first <= records; first += kChunkRecords) {
            const std::int64_t n = std::min(kChunkRecords, records - first + 1);
            const std::size_t used = n < kChunkRecords ? std::size_t{1} : parts.size();
            const std::int64_t share =
                (n + static_cast<std::int64_t>(used) - 1) / static_cast<std::int64_t>(used);
            workInParts(used, [&](std::size_t part) {
                const std::int64_t from = first + static_cast<std::int64_t>(part) * share;
                const std::int64_t count = std::min(share, first + n - from);
                partErrors[part] = count > 0 ? work(part, from, count) : std::string();
            });
            for (std::size_t part = 0; part < used; ++part)
                if (!partErrors[part].empty()) return partErrors[part];
            after(used);
            done += n;
            if (progress) progress(0, done, 2 * totalRecords);
        }
        return {};
    };
    // The first pass notes the days each table holds shifts on.
    std::vector<std::vector<std::uint8_t>> held(parts.size());
    for (std::size_t i = 0; i < tables.size(); ++i) {
        OpenedTable t = openTable(files, (base / tables[i]).string(), tables[i]);
        if (!t.dbf) return refusalOf(t.error);
        ShiftFields f;
        if (std::string error = shiftFieldsOf(*t.dbf, tables[i], &f); !error.empty())
            return refusalOf(error);
        for (PartReader& p : parts) p.begin(f, counter.firstDay(), counter.days());
        std::vector<std::uint8_t> days(counter.days(), 0);
        const std::string error = eachChunk(
            *t.dbf,
            [&](std::size_t part, std::int64_t from, std::int64_t count) {
                return parts[part].markDays(*t.dbf, tables[i], from, count, held[part]);
            },
            [&](std::size_t used) {
                for (std::size_t part = 0; part < used; ++part) {
                    for (std::size_t d = 0; d < days.size(); ++d) days[d] |= held[part][d];
                }
            });
        if (!error.empty()) return refusalOf(error);
        counter.markDays(static_cast<std::uint32_t>(i), days);
    }
    // The second pass counts, table by table; each part decodes its share, and the shifts are
    // counted here in record order.
    for (std::size_t i = 0; i < tables.size(); ++i) {
        OpenedTable t = openTable(files, (base / tables[i]).string(), tables[i]);
        if (!t.dbf) return refusalOf(t.error);
        ShiftFields f;
        if (std::string error = shiftFieldsOf(*t.dbf, tables[i], &f); !error.empty())
            return refusalOf(error);
        for (PartReader& p : parts) p.begin(f, counter.firstDay(), counter.days());
        counter.beginTable(static_cast<std::uint32_t>(i), tables[i], i + 1 == tables.size());
        const std::string error = eachChunk(
            *t.dbf,
            [&](std::size_t part, std::int64_t from, std::int64_t count) {
                return parts[part].decode(*t.dbf, tables[i], from, count);
            },
            [&](std::size_t used) {
                for (std::size_t part = 0; part < used; ++part) {
                    PartReader& p = parts[part];
                    for (const PartReader::Met& m : p.met()) {
                        std::int64_t& run = p.runName(m.name);
                        if (run < 0) run = counter.nameId(trimRight(p.storedName(m.name)));
                        const std::string& start = p.texts()[m.texts];
                        const std::string_view end = m.state == ShiftState::ToCheck
                                                         ? std::string_view(p.texts()[m.texts + 1])
                                                         : std::string_view();
                        counter.count(static_cast<std::uint32_t>(run), m.day, start, end, m.hours,
                                      m.state);
                    }
                }
            });
        if (!error.empty()) return refusalOf(error);
        counter.endTable();
    }
    HoursFigures figures = counter.finish();
    if (std::string error = readEmployees(*employeeTable.dbf, &figures.employees); !error.empty())
        return refusalOf(error);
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
