#include "tables/engine.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "tables/dbf_file.h"
#include "tables/field_text.h"
#include "tables/list_output.h"

namespace qtc {

namespace {

char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string_view trimRight(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// A field name of 1 to 10 bytes as two words: its bytes, zero-padded, first byte lowest, and
// its length in the top byte. Stored names hold no zero bytes, so equal keys mean equal names;
// {0, 0} is the key of no name.
struct NameKey {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    bool operator==(const NameKey&) const = default;
};

// Loads with the first byte lowest, whatever the machine's byte order.
std::uint64_t load64(const char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}
std::uint64_t load32(const char* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
    return v;
}
std::uint64_t byteAt(const char* p, std::size_t i) {
    return std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
}

// The key of the n bytes at p (n in 1..10) as they are, read with loads inside them only:
// short names by two overlapping loads, whose common bytes are the same.
[[gnu::always_inline]] inline NameKey gatherName(const char* p, std::size_t n) {
    NameKey k;
    if (n >= 8) {
        k.low = load64(p);
        if (n > 8) k.high = byteAt(p + 8, 0) | (n > 9 ? byteAt(p + 8, 1) : 0);
    } else if (n >= 4) {
        k.low = load32(p) | (load32(p + n - 4) << (8 * (n - 4)));
    } else {
        k.low = byteAt(p, 0) | byteAt(p, n / 2) | byteAt(p, n - 1);
    }
    k.high |= std::uint64_t{n} << 56;
    return k;
}

// Upper-cases the ASCII letters among eight bytes at once: a byte below 0x80 whose value is
// 'a'..'z' loses 0x20, every other byte stays. Per byte, the sums of its low seven bits with
// 0x1F and 0x05 reach 0x80 exactly from 'a' and from past 'z', and never carry out.
std::uint64_t upperAscii8(std::uint64_t x) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHigh = kOnes * 0x80;
    const std::uint64_t low7 = x & ~kHigh;
    const std::uint64_t fromA = low7 + kOnes * (0x80 - 'a');
    const std::uint64_t pastZ = low7 + kOnes * (0x80 - 'z' - 1);
    const std::uint64_t lower = fromA & ~pastZ & ~x & kHigh;
    return x ^ (lower >> 2);
}

// The upper-case key of `name` without its trailing blanks; false when that is empty or too
// long to name a field.
bool nameKey(std::string_view name, NameKey* key) {
    name = trimRight(name);
    if (name.empty() || name.size() > dbf::kMaxNameLength) return false;
    const NameKey k = gatherName(name.data(), name.size());
    key->low = upperAscii8(k.low);
    key->high = upperAscii8(k.high);  // the length byte, at most 10, is no letter
    return true;
}

std::size_t keyHash(const NameKey& k) {
    const std::uint64_t h = (k.low ^ (k.high * 0x9E3779B97F4A7C15ULL)) * 0xD6E8FEB86659FD93ULL;
    return static_cast<std::size_t>(h >> 32);
}

}  // namespace

// Field names to indexes for a table's fields, answering as a scan in field order comparing
// upper-cased names would, without allocating. Readers mostly ask for the fields in the same
// order record after record, so the field after the last one found is tried first, against
// the name's bytes as given (upper case, the usual spelling, matches at once); anything else
// goes through a hash table (open addressing, power-of-two size, at most half full).
class FieldLookup {
  public:
    explicit FieldLookup(const std::vector<FieldDesc>& fields)
        : keys_(std::max<std::size_t>(1, fields.size())) {
        std::size_t size = 8;
        while (size < 2 * fields.size()) size *= 2;
        mask_ = size - 1;
        slots_.assign(size, -1);
        for (std::size_t i = 0; i < fields.size(); ++i) {
            NameKey key;
            if (!nameKey(fields[i].name, &key)) continue;  // never: names are 1 to 10 bytes
            std::size_t s = keyHash(key) & mask_;
            while (slots_[s] >= 0 && !(keys_[static_cast<std::size_t>(slots_[s])] == key)) {
                s = (s + 1) & mask_;
            }
            // A repeated name keeps the key {0, 0}: the first field of that name answers.
            if (slots_[s] < 0) {
                slots_[s] = static_cast<int>(i);
                keys_[i] = key;
            }
        }
    }

    // Index of the field named `name` (any case, trailing blanks ignored), or -1.
    int find(std::string_view name) const {
        const std::size_t n = name.size();
        if (n - 1 < dbf::kMaxNameLength && gatherName(name.data(), n) == keys_[next_]) {
            return found(next_);
        }
        NameKey key;
        if (!nameKey(name, &key)) return -1;
        for (std::size_t s = keyHash(key) & mask_;; s = (s + 1) & mask_) {
            const int i = slots_[s];
            if (i < 0) return -1;
            const auto at = static_cast<std::size_t>(i);
            if (keys_[at] == key) return found(at);
        }
    }

  private:
    int found(std::size_t i) const {
        next_ = i + 1 < keys_.size() ? i + 1 : 0;
        return static_cast<int>(i);
    }

    std::vector<NameKey> keys_;  // by field index; {0, 0} for a repeated name
    std::vector<int> slots_;     // field index or -1
    std::size_t mask_ = 0;
    mutable std::size_t next_ = 0;  // the field tried first
};

// One open table in a work area: the file, its alias and the record pointer with its buffer.
class Table {
  public:
    explicit Table(std::unique_ptr<DbfFile> file) : dbf(std::move(file)), lookup(dbf->fields()) {}

    std::unique_ptr<DbfFile> dbf;
    FieldLookup lookup;
    std::string alias;  // upper case, registered
    std::string path;   // the file opened, ".dbf" added when it had no extension
    std::int64_t recno = 1;
    bool bof = false;
    bool eof = false;
    std::string buffer;     // the current record's bytes, deletion flag first
    bool changed = false;   // buffer differs from the file
    bool appended = false;  // the header needs rewriting at close or flush

    std::int64_t count() const { return dbf->recordCount() + (pendingAppend ? 1 : 0); }
    // The appended record that lives only in the buffer until it is written.
    bool pendingAppend = false;
};

namespace {

bool equalsUpper(std::string_view stored, std::string_view given) {
    if (stored.size() != given.size()) return false;
    for (std::size_t i = 0; i < stored.size(); ++i) {
        if (stored[i] != upperAscii(given[i])) return false;
    }
    return true;
}

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

constexpr std::size_t kMaxAliasLength = 63;

bool legalAlias(std::string_view a) {
    if (a.empty() || !(isLetter(a[0]) || a[0] == '_')) return false;
    for (char c : a) {
        if (!(isLetter(c) || isDigit(c) || c == '_')) return false;
    }
    // Single letters A-K and M are kept as names of work areas, never aliases.
    if (a.size() == 1 && ((a[0] >= 'A' && a[0] <= 'K') || a[0] == 'M')) return false;
    return true;
}

std::string withTableExtension(const std::string& name) {
    const std::size_t slash = name.find_last_of('/');
    const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    return name.find('.', base) == std::string::npos ? name + ".dbf" : name;
}

std::string aliasForPath(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    std::string base = path.substr(slash == std::string::npos ? 0 : slash + 1);
    const std::size_t dot = base.find_last_of('.');
    if (dot != std::string::npos) base.resize(dot);
    for (char& c : base) c = upperAscii(c);
    if (base.size() > kMaxAliasLength) base.resize(kMaxAliasLength);
    return base;
}

// Length of the longest prefix of `text` of at most `width` bytes that does not end inside a
// UTF-8 sequence.
std::size_t utf8Cut(std::string_view text, std::size_t width) {
    if (text.size() <= width) return text.size();
    std::size_t cut = width;
    // Step back over continuation bytes to the lead byte of the sequence that straddles the cut.
    std::size_t lead = cut;
    while (lead > 0 && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80) --lead;
    if (lead == cut) return cut;  // the byte at the cut starts a new character
    const unsigned char b = static_cast<unsigned char>(text[lead]);
    std::size_t len = 1;
    if ((b & 0xE0) == 0xC0) {
        len = 2;
    } else if ((b & 0xF0) == 0xE0) {
        len = 3;
    } else if ((b & 0xF8) == 0xF0) {
        len = 4;
    }
    return lead + len <= cut ? cut : lead;
}

const std::vector<FieldDesc> kNoFields;

// The value of field f whose stored bytes start at p, built in place in the returned variant.
// Dates and numbers in their usual shapes are decoded in line; the rest goes to
// Date::fromStorage and Decimal::parseField, which decide alike.
Value fieldValue(const FieldDesc& f, const char* p) {
    const std::string_view text(p, static_cast<std::size_t>(f.width));
    switch (f.type) {
        case FieldType::Character:
            return Value(std::in_place_type<std::string>, text);
        case FieldType::Numeric: {
            std::int64_t units = 0;
            const auto decoded = fieldtext::shortNumber(text, f.decimals, &units);
            if (decoded == fieldtext::Decoded::Value) return Decimal(units, f.decimals, f.width);
            if (decoded == fieldtext::Decoded::Undecided) {
                if (auto d = Decimal::parseField(text, f.width, f.decimals)) return *d;
            }
            // Text that holds no number (asterisks of an overflow, foreign junk) reads as 0.
            return Decimal(0, f.decimals, f.width);
        }
        case FieldType::Date: {
            Date d;
            if (f.width == 8) {
                const auto decoded = fieldtext::eightDigitDate(p, &d);
                if (decoded == fieldtext::Decoded::Value) return d;
                if (decoded == fieldtext::Decoded::Unreadable) return Date{};
            }
            if (auto stored = Date::fromStorage(text)) return *stored;
            return Date{};
        }
        case FieldType::Logical: {
            const char c = p[0];
            return c == 'T' || c == 't' || c == 'Y' || c == 'y';
        }
    }
    return std::monostate{};
}

}  // namespace

Engine::Engine(Clock& clock, FailureHandler& failures, FileSystem& files)
    : clock_(clock),
      failures_(failures),
      files_(files),
      areas_(2),
      list_(std::make_unique<ListOutput>(failures, files)) {}

Engine::~Engine() {
    // A failure while closing cannot leave a destructor; the handler has seen it.
    try {
        closeAll();
    } catch (...) {
    }
}

Table* Engine::tableIn(int area) const {
    if (area < 1 || area >= static_cast<int>(areas_.size())) return nullptr;
    return areas_[static_cast<std::size_t>(area)].get();
}

Table* Engine::current(const char* operation) {
    Table* t = tableIn(current_);
    if (t == nullptr) failures_.raise(failures::workareaNotInUse(operation));
    return t;
}

// ---- Work areas ----

void Engine::select(int area) {
    if (area == 0) area = lowestEmptyArea();
    if (area < 1 || area > kMaxArea) return;
    current_ = area;
}

void Engine::select(std::string_view digits) {
    std::string_view s = trimRight(digits);
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    if (!s.empty() && std::all_of(s.begin(), s.end(), isDigit)) {
        long long n = 0;
        for (char c : s) {
            n = n * 10 + (c - '0');
            if (n > kMaxArea) return;
        }
        select(static_cast<int>(n));
        return;
    }
    const int area = areaOfAlias(s);
    if (area == 0) {
        failures_.raise(failures::aliasDoesNotExist(std::string(s)));
        return;
    }
    current_ = area;
}

bool Engine::inUse(int area) const { return tableIn(area) != nullptr; }

int Engine::areaOfAlias(std::string_view alias) const {
    alias = trimRight(alias);
    if (alias.empty()) return 0;
    for (std::size_t i = 1; i < areas_.size(); ++i) {
        if (areas_[i] && equalsUpper(areas_[i]->alias, alias)) return static_cast<int>(i);
    }
    return 0;
}

std::string Engine::aliasOf(int area) const {
    const Table* t = tableIn(area);
    return t ? t->alias : std::string();
}

int Engine::lowestEmptyArea() const {
    for (int a = 1; a <= kMaxArea; ++a) {
        if (!inUse(a)) return a;
    }
    return 0;
}

// ---- Open and close ----

namespace {

// Writes the buffer when changed. Returns 0 or the errno of the failed write; on failure the
// change is dropped (it was reported by the caller) and an unwritten append is undone.
int writeBuffer(Table& t) {
    if (!t.changed) return 0;
    t.changed = false;
    const bool append = t.pendingAppend;
    t.pendingAppend = false;
    const int e = t.dbf->writeRecord(t.recno, t.buffer.data());
    if (e != 0 && append) {
        // The record never reached the file: stand at the end-of-table position.
        t.recno = t.dbf->recordCount() + 1;
        t.bof = t.eof = true;
        t.buffer.assign(t.dbf->recordLength(), ' ');
    }
    return e;
}

int codeOf(int e) { return e > 0 ? osCodeFor(e) : 0; }

}  // namespace

bool Engine::open(const std::string& fileName) {
    close();
    const std::string path = withTableExtension(fileName);
    int err = 0;
    std::unique_ptr<File> file = files_.open(path, OpenMode::ExclusiveReadWrite, &err);
    if (!file) {
        failures_.raise(failures::openError(fileName, osCodeFor(err)));
        return false;
    }
    int code = 0;
    std::unique_ptr<DbfFile> dbf = DbfFile::open(std::move(file), &code);
    if (!dbf) {
        if (code == DbfFile::kCorrupt) {
            failures_.raise(failures::corruption(fileName));
        } else {
            failures_.raise(failures::readError(fileName, codeOf(code)));
        }
        return false;
    }
    const std::string alias = aliasForPath(path);
    if (!legalAlias(alias)) {
        dbf.reset();
        failures_.raise(failures::illegalAlias(alias));
        return false;
    }
    if (areaOfAlias(alias) != 0) {
        dbf.reset();
        failures_.raise(failures::aliasInUse(alias));
        return false;
    }
    auto t = std::make_unique<Table>(std::move(dbf));
    t->alias = alias;
    t->path = path;
    t->buffer.assign(t->dbf->recordLength(), ' ');
    if (static_cast<std::size_t>(current_) >= areas_.size()) {
        areas_.resize(static_cast<std::size_t>(current_) + 1);
    }
    areas_[static_cast<std::size_t>(current_)] = std::move(t);
    goTop();
    return inUse(current_);
}

void Engine::close() {
    if (!inUse(current_)) return;
    // Detach first: whatever the failure handler does, the area is empty and the file is
    // closed when this returns or unwinds.
    std::unique_ptr<Table> t = std::move(areas_[static_cast<std::size_t>(current_)]);
    if (int e = writeBuffer(*t); e != 0) {
        // One report per close: the header is advisory (the size decides the count) and a
        // rewrite would most likely fail the same way.
        failures_.raise(failures::writeError(t->path, codeOf(e)));
        return;
    }
    if (t->appended) {
        t->appended = false;
        if (int e = t->dbf->rewriteHeader(clock_.now()); e != 0) {
            failures_.raise(failures::writeError(t->path, codeOf(e)));
        }
    }
}

void Engine::closeAll() {
    const int keep = current_;
    for (std::size_t a = 1; a < areas_.size(); ++a) {
        if (!areas_[a]) continue;
        current_ = static_cast<int>(a);
        close();
    }
    current_ = keep;
}

void Engine::flush() {
    Table* t = tableIn(current_);
    if (t == nullptr) return;
    if (int e = writeBuffer(*t); e != 0) failures_.raise(failures::writeError(t->path, codeOf(e)));
    t = tableIn(current_);
    if (t != nullptr && t->appended) {
        t->appended = false;
        if (int e = t->dbf->rewriteHeader(clock_.now()); e != 0) {
            failures_.raise(failures::writeError(t->path, codeOf(e)));
        }
    }
}

// ---- Positioning ----

namespace {

// Loads record n (1..count on disk) into the buffer; 0 or the read code.
int load(Table& t, std::int64_t n) {
    int code = 0;
    const char* r = t.dbf->record(n, &code);
    if (r == nullptr) return code;
    // The buffer always holds one record's length; a copy over it needs no reallocation.
    const std::size_t length = t.dbf->recordLength();
    if (t.buffer.size() == length) {
        std::memcpy(t.buffer.data(), r, length);
    } else {
        t.buffer.assign(r, length);
    }
    return 0;
}

void standAtEnd(Table& t) {
    t.recno = t.count() + 1;
    t.bof = t.eof = true;
    t.buffer.assign(t.dbf->recordLength(), ' ');
}

}  // namespace

void Engine::gotoRecord(std::int64_t n) {
    Table* t = current("DBGOTO");
    if (t == nullptr) return;
    if (int e = writeBuffer(*t); e != 0) {
        failures_.raise(failures::writeError(t->path, codeOf(e)));
        if ((t = tableIn(current_)) == nullptr) return;
    }
    if (n >= 1 && n <= t->count()) {
        if (int e = load(*t, n); e != 0) {
            standAtEnd(*t);
            failures_.raise(failures::readError(t->path, codeOf(e)));
            return;
        }
        t->recno = n;
        t->bof = t->eof = false;
    } else {
        standAtEnd(*t);
    }
}

namespace {

// Deletion flag of record n on disk (the buffer's when n is current); false on read failure,
// which the following load reports.
bool deletedAt(Table& t, std::int64_t n) {
    if (n == t.recno && !t.eof) return t.buffer[0] == dbf::kDeletedFlag;
    int code = 0;
    const char* r = t.dbf->record(n, &code);
    return r != nullptr && r[0] == dbf::kDeletedFlag;
}

}  // namespace

void Engine::skip(std::int64_t k) {
    Table* t = current("DBSKIP");
    if (t == nullptr) return;
    if (!filter_ && !t->changed) {
        // To a record already in the cached block: what gotoRecord would do, without a write
        // to make or a read to fail.
        const std::int64_t target = t->recno + k;
        const char* r =
            target >= 1 && target <= t->count() ? t->dbf->cachedRecord(target) : nullptr;
        if (r != nullptr && t->buffer.size() == t->dbf->recordLength()) {
            std::memcpy(t->buffer.data(), r, t->buffer.size());
            t->recno = target;
            t->bof = t->eof = false;
            return;
        }
    }
    if (!filter_) {
        const std::int64_t target = t->recno + k;
        if (target < 1) {
            gotoRecord(1);
            if ((t = tableIn(current_)) != nullptr) t->bof = true;
        } else {
            gotoRecord(target);
        }
        return;
    }
    // With the filter on, step one record at a time over the deleted ones.
    if (int e = writeBuffer(*t); e != 0) {
        failures_.raise(failures::writeError(t->path, codeOf(e)));
        if ((t = tableIn(current_)) == nullptr) return;
    }
    const std::int64_t n = t->count();
    std::int64_t r = t->recno;
    bool hitTop = false;
    for (std::int64_t step = 0; step < (k < 0 ? -k : k); ++step) {
        if (k > 0) {
            ++r;
            while (r <= n && deletedAt(*t, r)) ++r;
            if (r > n) break;
        } else {
            --r;
            while (r >= 1 && deletedAt(*t, r)) --r;
            if (r < 1) {
                hitTop = true;
                break;
            }
        }
    }
    if (hitTop) {
        goTop();
        if ((t = tableIn(current_)) != nullptr) t->bof = true;
        return;
    }
    gotoRecord(r);
}

void Engine::goTop() {
    Table* t = current("DBGOTOP");
    if (t == nullptr) return;
    gotoRecord(1);
    if (!filter_ || (t = tableIn(current_)) == nullptr || t->eof) return;
    if (t->buffer[0] != dbf::kDeletedFlag) return;
    std::int64_t r = 2;
    const std::int64_t n = t->count();
    while (r <= n && deletedAt(*t, r)) ++r;
    gotoRecord(r);
}

bool Engine::atEnd() const {
    const Table* t = tableIn(current_);
    return t == nullptr || t->eof;
}

bool Engine::atBeginning() const {
    const Table* t = tableIn(current_);
    return t == nullptr || t->bof;
}

std::int64_t Engine::recNo() const {
    const Table* t = tableIn(current_);
    return t ? t->recno : 0;
}

std::int64_t Engine::recCount() const {
    const Table* t = tableIn(current_);
    return t ? t->count() : 0;
}

// ---- Records ----

void Engine::appendBlank() {
    Table* t = current("DBAPPEND");
    if (t == nullptr) return;
    if (int e = writeBuffer(*t); e != 0) {
        failures_.raise(failures::writeError(t->path, codeOf(e)));
        if ((t = tableIn(current_)) == nullptr) return;
    }
    t->recno = t->dbf->recordCount() + 1;
    t->buffer.assign(t->dbf->recordLength(), ' ');
    t->bof = t->eof = false;
    t->pendingAppend = true;
    t->changed = true;
    t->appended = true;
}

void Engine::markDeleted() {
    Table* t = current("DBDELETE");
    if (t == nullptr || t->eof) return;
    t->buffer[0] = dbf::kDeletedFlag;
    t->changed = true;
}

bool Engine::isDeleted() const {
    const Table* t = tableIn(current_);
    return t != nullptr && !t->eof && t->buffer[0] == dbf::kDeletedFlag;
}

bool Engine::setDeletedFilter(bool on) {
    const bool was = filter_;
    filter_ = on;
    return was;
}

void Engine::pack() {
    Table* t = current("__DBPACK");
    if (t == nullptr) return;
    if (int e = writeBuffer(*t); e != 0) {
        failures_.raise(failures::writeError(t->path, codeOf(e)));
        if ((t = tableIn(current_)) == nullptr) return;
    }
    std::int64_t kept = 0;
    const std::int64_t before = t->dbf->recordCount();
    if (int e = t->dbf->compact(clock_.now(), &kept, files_, t->path); e != 0) {
        failures_.raise(e == DbfFile::kShortRead || e < 0
                            ? failures::readError(t->path, 0)
                            : failures::writeError(t->path, codeOf(e)));
        if ((t = tableIn(current_)) == nullptr) return;
    } else if (kept < before) {
        t->appended = false;  // the header has just been rewritten
    }
    // Go to record 1 without the filter.
    t->changed = false;
    if (t->dbf->recordCount() >= 1 && load(*t, 1) == 0) {
        t->recno = 1;
        t->bof = t->eof = false;
    } else {
        standAtEnd(*t);
    }
}

void Engine::zap() {
    Table* t = current("__DBZAP");
    if (t == nullptr) return;
    if (int e = writeBuffer(*t); e != 0) {
        failures_.raise(failures::writeError(t->path, codeOf(e)));
        if ((t = tableIn(current_)) == nullptr) return;
    }
    const int e = t->dbf->empty(clock_.now());
    t->appended = false;
    standAtEnd(*t);
    if (e != 0) failures_.raise(failures::writeError(t->path, codeOf(e)));
}

// ---- Fields ----

namespace {

// Out of line, so that the reads that find their field carry none of its weight.
[[gnu::noinline]] Value missingField(FailureHandler& failures, std::string_view name) {
    failures.raise(failures::variableDoesNotExist(std::string(name)));
    return std::monostate{};
}

}  // namespace

Value Engine::read(std::string_view field) {
    Table* t = tableIn(current_);
    const int i = t ? t->lookup.find(field) : -1;
    if (i < 0) return missingField(failures_, field);
    const FieldDesc& f = t->dbf->fields()[static_cast<std::size_t>(i)];
    return fieldValue(f, t->buffer.data() + f.offset);
}

Value Engine::read(std::string_view alias, std::string_view field) {
    const int area = areaOfAlias(alias);
    if (area == 0) {
        failures_.raise(failures::aliasDoesNotExist(std::string(trimRight(alias))));
        return std::monostate{};
    }
    const int keep = current_;
    current_ = area;
    Value v;
    try {
        v = read(field);
    } catch (...) {
        current_ = keep;
        throw;
    }
    current_ = keep;
    return v;
}

void Engine::write(std::string_view field, const Value& value) {
    Table* t = tableIn(current_);
    const int i = t ? t->lookup.find(field) : -1;
    if (i < 0) {
        failures_.raise(failures::variableDoesNotExist(std::string(field)));
        return;
    }
    const FieldDesc& f = t->dbf->fields()[static_cast<std::size_t>(i)];
    if (t->eof) return;  // nothing to write at the end-of-table position
    char* p = t->buffer.data() + f.offset;
    const std::size_t width = static_cast<std::size_t>(f.width);
    switch (f.type) {
        case FieldType::Character:
            if (const auto* s = std::get_if<std::string>(&value)) {
                // Never cut inside a UTF-8 character: its bytes that fit become blanks.
                const std::size_t n = utf8Cut(*s, width);
                std::memcpy(p, s->data(), n);
                std::memset(p + n, ' ', width - n);
                t->changed = true;
                return;
            }
            break;
        case FieldType::Numeric: {
            std::optional<Decimal> d;
            if (const auto* dec = std::get_if<Decimal>(&value)) {
                d = *dec;
            } else if (const auto* fr = std::get_if<Fraction>(&value)) {
                if (fr->den == 0) break;
                d = Decimal::fromFraction(fr->num, fr->den, f.decimals);
            } else {
                break;
            }
            t->changed = true;
            if (auto text = d->fieldText(f.width, f.decimals)) {
                std::memcpy(p, text->data(), width);
                return;
            }
            // The asterisks stay in the field whatever the handler decides.
            std::memset(p, '*', width);
            failures_.raise(failures::dataWidth(f.name));
            return;
        }
        case FieldType::Date:
            if (const auto* d = std::get_if<Date>(&value)) {
                if (width != 8 || !d->valid()) break;
                std::memcpy(p, d->storageText().data(), width);
                t->changed = true;
                return;
            }
            break;
        case FieldType::Logical:
            if (const auto* b = std::get_if<bool>(&value)) {
                p[0] = *b ? 'T' : 'F';
                t->changed = true;
                return;
            }
            break;
    }
    failures_.raise(failures::dataType(f.name));
}

void Engine::write(std::string_view alias, std::string_view field, const Value& value) {
    const int area = areaOfAlias(alias);
    if (area == 0) {
        failures_.raise(failures::aliasDoesNotExist(std::string(trimRight(alias))));
        return;
    }
    const int keep = current_;
    current_ = area;
    try {
        write(field, value);
    } catch (...) {
        current_ = keep;
        throw;
    }
    current_ = keep;
}

const std::vector<FieldDesc>& Engine::fields(int area) const {
    const Table* t = tableIn(area);
    return t ? t->dbf->fields() : kNoFields;
}

const FieldDesc* Engine::field(int area, std::string_view name) const {
    const Table* t = tableIn(area);
    if (t == nullptr) return nullptr;
    const int i = t->lookup.find(name);
    return i < 0 ? nullptr : &t->dbf->fields()[static_cast<std::size_t>(i)];
}

int Engine::fieldIndex(int area, std::string_view name) const {
    const Table* t = tableIn(area);
    return t ? t->lookup.find(name) : -1;
}

Value Engine::read(int area, int index) {
    const Table* t = tableIn(area);
    if (t == nullptr || index < 0 || static_cast<std::size_t>(index) >= t->dbf->fields().size()) {
        std::string name(1, '#');
        name += std::to_string(index);
        failures_.raise(failures::variableDoesNotExist(name));
        return std::monostate{};
    }
    const FieldDesc& f = t->dbf->fields()[static_cast<std::size_t>(index)];
    return fieldValue(f, t->buffer.data() + f.offset);
}

// ---- Raw access ----

std::string_view Engine::recordBytes(int area) {
    const Table* t = tableIn(area);
    if (t == nullptr || t->eof) return {};
    return t->buffer;
}

std::int64_t Engine::readRecords(int area, std::int64_t first, std::int64_t count,
                                 std::string& out) {
    Table* t = tableIn(area);
    if (t == nullptr) return 0;
    if (int e = writeBuffer(*t); e != 0) {
        failures_.raise(failures::writeError(t->path, codeOf(e)));
        if ((t = tableIn(area)) == nullptr) return 0;
    }
    if (first < 1) {
        count += first - 1;
        first = 1;
    }
    count = std::min(count, t->dbf->recordCount() - first + 1);
    if (count <= 0) return 0;
    if (int e = t->dbf->readRange(first, count, out); e != 0) {
        failures_.raise(failures::readError(t->path, codeOf(e)));
        return 0;
    }
    return count;
}

std::string Engine::fileNameOf(int area) const {
    const Table* t = tableIn(area);
    return t ? t->path : std::string();
}

}  // namespace qtc
