#include "payroll/hours_report.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "store/dbf/dbf_store.h"
#include "tables/dbf_file.h"
#include "tables/field_codec.h"
#include "tables/field_text.h"

namespace qtc {

namespace {

namespace fs = std::filesystem;

constexpr const char* kEmployeeFile = "employee.dbf";
constexpr const char* kShiftFile = "shiftrecord.dbf";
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
    const FieldDesc* hours = nullptr;
};

std::string shiftFieldsOf(const DbfFile& t, const std::string& shown, ShiftFields* out) {
    std::string error;
    out->name = fieldOf(t, "NAME", FieldType::Character, shown, &error);
    out->date = fieldOf(t, "SHIFTDATE", FieldType::Date, shown, &error);
    out->start = fieldOf(t, "START", FieldType::Character, shown, &error);
    out->end = fieldOf(t, "END", FieldType::Character, shown, &error);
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
};

// One run of the report over the shift tables. A shift needs looking up among the shifts of
// other tables only on a day that more than one table holds shifts of: a first pass over every
// table finds those days, so periods that do not overlap (the archive's usual case) cost no
// lookups, and the keys kept are only those of shared days.
class ShiftCounter {
  public:
    ShiftCounter(const Date& from, const Date& to, std::int64_t totalRecords,
                 const ReportProgress& progress)
        : first_(from.dayNumber()),
          days_(static_cast<std::size_t>(to.dayNumber() - from.dayNumber() + 1)),
          total_(totalRecords),
          progress_(progress) {}

    // The first pass: notes the days on which table number `table` holds counted shifts.
    std::string markDays(DbfFile& t, const std::string& shown, std::uint32_t table) {
        if (tablesOfDay_.empty()) {
            tablesOfDay_.assign(days_, 0);
            lastTableOfDay_.assign(days_, 0);
        }
        return eachCandidate(t, shown, [&](const ShiftFields&, const char*, std::size_t day) {
            if (lastTableOfDay_[day] == table + 1) return;
            lastTableOfDay_[day] = table + 1;
            if (tablesOfDay_[day] < 2) ++tablesOfDay_[day];
        });
    }

    // The second pass: counts the shifts of one table. `earlier`: tables were counted before
    // it, whose shifts this one passes over; `later`: tables follow, which must pass over its
    // shifts.
    std::string count(DbfFile& t, const std::string& shown, bool earlier, bool later) {
        std::vector<ShiftKey> counted;  // this table's keys on shared days, for the later tables
        std::string error =
            eachCandidate(t, shown, [&](const ShiftFields& f, const char* record, std::size_t day) {
                const std::uint32_t name = names_.idOf(trimRight(textAt(*f.name, record)));
                if (tablesOfDay_[day] > 1) {
                    ShiftKey key;
                    key.name = name;
                    key.day = static_cast<std::uint32_t>(day);
                    setStart(key, textAt(*f.start, record));
                    if (earlier && seen_.contains(key)) return;
                    if (later) counted.push_back(key);
                }
                if (name >= tallies_.size()) tallies_.resize(name + 1);
                Tally& tally = tallies_[name];
                ++tally.shifts;
                tally.hours = tally.hours + numberAt(*f.hours, record);
            });
        for (const ShiftKey& k : counted) seen_.insert(k);
        return error;
    }

    const NameIds& names() const { return names_; }
    Tally tallyOf(std::uint32_t id) const { return id < tallies_.size() ? tallies_[id] : Tally{}; }

  private:
    // Runs `take(fields, record, day)` on every record of `t` that is not marked deleted, has
    // a non-blank END and a date in the range (`day`: days after the first), reading blocks.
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
                if (blankText(textAt(*f.end, record))) continue;
                const long long day = dayOf(*f.date, record);
                if (day < first_ || day - first_ >= static_cast<long long>(days_)) continue;
                take(f, record, static_cast<std::size_t>(day - first_));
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

    long long first_;   // day number of the report's first day
    std::size_t days_;  // days in the range
    std::int64_t total_;
    std::int64_t done_ = 0;
    const ReportProgress& progress_;
    std::vector<std::uint8_t> tablesOfDay_;      // by day: tables holding it, at most 2
    std::vector<std::uint32_t> lastTableOfDay_;  // by day: the last table (number + 1) marking it
    NameIds names_;
    std::vector<Tally> tallies_;  // by name id
    ShiftKeySet seen_;
    std::unordered_map<std::string, std::uint64_t> longStarts_;
};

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
            if (id >= 0) {
                const Tally tally = counter.tallyOf(static_cast<std::uint32_t>(id));
                row.shifts = tally.shifts;
                row.hours = tally.hours;
                claimed[static_cast<std::size_t>(id)] = true;
            }
            row.payRate = numberAt(*rateField, record);
            row.grossPay = (row.hours * *row.payRate).rounded(2);
            total.shifts += row.shifts;
            total.hours = total.hours + row.hours;
            total.grossPay = *total.grossPay + *row.grossPay;
            if (row.grossPay->saturated() || total.grossPay->saturated() || total.hours.saturated())
                return "the hours or pay of " + row.name + " are too large to add up exactly";
            report.employees.push_back(std::move(row));
        }
    }
    for (std::uint32_t id = 0; id < counter.names().size(); ++id) {
        const Tally tally = counter.tallyOf(id);
        if (claimed[id] || tally.shifts == 0) continue;
        HoursRow row;
        row.name = counter.names().name(id);
        row.shifts = tally.shifts;
        row.hours = tally.hours;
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

// The cells of one row: name, shifts, hours, pay rate, gross pay.
std::vector<std::string> cellsOf(const HoursRow& row) {
    return {row.name, std::to_string(row.shifts), moneyText(row.hours),
            row.payRate ? rateText(*row.payRate) : std::string(),
            row.grossPay ? moneyText(*row.grossPay) : std::string()};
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

const std::vector<std::string> kHeader = {"Employee", "Shifts", "Hours", "Pay Rate", "Gross Pay"};

// A text cell from the data that a spreadsheet would run as a formula (or a command) gets a
// leading apostrophe, so it is shown as text; the numbers this report writes never get one.
std::string notAFormula(const std::string& text) {
    if (text.empty() || std::string_view("=+-@\t\r").find(text.front()) == std::string::npos)
        return text;
    return "'" + text;
}

// The cells of a row as the CSV file holds them: the name is the only text cell from the data.
std::vector<std::string> csvCellsOf(const HoursRow& row) {
    std::vector<std::string> cells = cellsOf(row);
    cells[0] = notAFormula(cells[0]);
    return cells;
}

}  // namespace

HoursReportResult computeHoursReport(FileSystem& files, const std::string& folder, const Date& from,
                                     const Date& to, const ReportProgress& progress) {
    HoursReportResult result;
    HoursReport& report = result.report;
    report.from = from;
    report.to = to;
    const fs::path base(folder);
    std::vector<std::string> tables;
    if (std::string error = shiftTablesOf(folder, &tables); !error.empty()) {
        result.error = error;
        return result;
    }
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
    ShiftCounter counter(from, to, 2 * totalRecords, progress);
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
        if (std::string error = counter.count(*t.dbf, tables[i], i > 0, i + 1 < tables.size());
            !error.empty()) {
            result.error = error;
            return result;
        }
    }
    if (std::string error = addEmployees(*employees.dbf, counter, report); !error.empty()) {
        result.error = error;
        return result;
    }
    report.tables = std::move(tables);
    return result;
}

std::string hoursReportCsv(const HoursReport& report) {
    std::string out = "\xEF\xBB\xBF";
    auto line = [&out](const std::vector<std::string>& cells) {
        for (std::size_t i = 0; i < cells.size(); ++i) {
            if (i > 0) out += ',';
            out += csvField(cells[i]);
        }
        out += "\r\n";
    };
    line(kHeader);
    for (const HoursRow& row : report.employees) line(csvCellsOf(row));
    line(csvCellsOf(report.total));
    for (const HoursRow& row : report.unknownNames) line(csvCellsOf(row));
    return out;
}

std::string hoursReportText(const HoursReport& report) {
    std::vector<std::vector<std::string>> rows;
    for (const HoursRow& row : report.employees) rows.push_back(cellsOf(row));
    const std::size_t totalAt = rows.size();
    rows.push_back(cellsOf(report.total));
    for (const HoursRow& row : report.unknownNames) rows.push_back(cellsOf(row));
    // A control character stored in a name would break the lines of a terminal.
    for (auto& cells : rows) {
        for (char& c : cells[0]) {
            const auto b = static_cast<unsigned char>(c);
            if (b < 0x20 || b == 0x7F) c = '?';
        }
    }
    std::vector<std::size_t> widths(kHeader.size());
    for (std::size_t i = 0; i < kHeader.size(); ++i) widths[i] = utf8Length(kHeader[i]);
    for (const auto& cells : rows) {
        for (std::size_t i = 0; i < cells.size(); ++i)
            widths[i] = std::max(widths[i], utf8Length(cells[i]));
    }
    std::string out =
        "Hours worked from " + isoDate(report.from) + " to " + isoDate(report.to) + "\n\n";
    auto line = [&](const std::vector<std::string>& cells) {
        std::string text;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const std::string pad(widths[i] - utf8Length(cells[i]), ' ');
            if (i > 0) text += "  ";
            text += i == 0 ? cells[i] + pad : pad + cells[i];
        }
        out += std::string(trimRight(text)) + "\n";
    };
    auto rule = [&] {
        std::vector<std::string> dashes(widths.size());
        for (std::size_t i = 0; i < widths.size(); ++i) dashes[i].assign(widths[i], '-');
        line(dashes);
    };
    line(kHeader);
    rule();
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (r == totalAt) rule();
        line(rows[r]);
        if (r == totalAt && r + 1 < rows.size()) {
            out += "\nShifts of names without an employee record:\n";
        }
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
