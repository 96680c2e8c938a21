#include "dbf/engine.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "base/field_text.h"
#include "dbf/dbf_file.h"
#include "dbf/encoding_file.h"
#include "dbf/field_codec.h"
#include "dbf/field_lookup.h"
#include "dbf/table_name.h"

namespace qtc {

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
    std::string buffer;        // the current record's bytes, deletion flag first
    bool changed = false;      // buffer differs from the file
    bool appended = false;     // the header needs rewriting at close or flush
    bool skipDeleted = false;  // the deleted-records filter of this table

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

const std::vector<FieldDesc> kNoFields;

}  // namespace

Engine::Engine(Clock& clock, FailureHandler& failures, FileSystem& files)
    : clock_(clock), failures_(failures), files_(files), areas_(2), views_(2) {}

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
    if (!s.empty() && std::all_of(s.begin(), s.end(), isAsciiDigit)) {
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

// Writes the buffer when changed. On failure the change is dropped (the caller reports it)
// and an unwritten append is undone.
IoResult writeBuffer(Table& t) {
    if (!t.changed) return {};
    t.changed = false;
    const bool append = t.pendingAppend;
    t.pendingAppend = false;
    const IoResult e = t.dbf->writeRecord(t.recno, t.buffer.data());
    if (!e.ok() && append) {
        // The record never reached the file: stand at the end-of-table position.
        t.recno = t.dbf->recordCount() + 1;
        t.bof = t.eof = true;
        t.buffer.assign(t.dbf->recordLength(), ' ');
    }
    return e;
}

}  // namespace

void Engine::raiseWriteError(const Table& t, const IoResult& r) {
    failures_.raise(failures::writeError(t.path, r.osCode()));
}

void Engine::raiseReadError(const Table& t, const IoResult& r) {
    failures_.raise(failures::readError(t.path, r.osCode()));
}

Table* Engine::writePending(int area) {
    Table* t = tableIn(area);
    if (t == nullptr) return nullptr;
    if (IoResult r = writeBuffer(*t); !r.ok()) {
        raiseWriteError(*t, r);
        return tableIn(area);  // the handler may have closed it
    }
    return t;
}

void Engine::rewriteHeaderIfAppended(Table& t) {
    if (!t.appended) return;
    t.appended = false;
    if (IoResult r = t.dbf->rewriteHeader(clock_.now()); !r.ok()) raiseWriteError(t, r);
}

bool Engine::open(const std::string& fileName) {
    close();
    const std::string path = withTableExtension(fileName);
    Result<std::unique_ptr<File>> file = files_.open(path, OpenMode::ExclusiveReadWrite);
    if (!file.ok()) {
        failures_.raise(failures::openError(fileName, file.status.osCode()));
        return false;
    }
    Result<std::unique_ptr<DbfFile>> opened = DbfFile::open(std::move(file.value));
    if (!opened.ok()) {
        failures_.raise(opened.status.isCorrupt()
                            ? failures::corruption(fileName)
                            : failures::readError(fileName, opened.status.osCode()));
        return false;
    }
    std::unique_ptr<DbfFile> dbf = std::move(opened.value);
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
        views_.resize(areas_.size());
    }
    views_[static_cast<std::size_t>(current_)] = {t->dbf->fields().data(), t->dbf->fields().size(),
                                                  &t->buffer};
    areas_[static_cast<std::size_t>(current_)] = std::move(t);
    goTop();
    return inUse(current_);
}

void Engine::close() {
    if (!inUse(current_)) return;
    // Detach first: whatever the failure handler does, the area is empty and the file is
    // closed when this returns or unwinds.
    std::unique_ptr<Table> t = std::move(areas_[static_cast<std::size_t>(current_)]);
    views_[static_cast<std::size_t>(current_)] = {};
    if (IoResult r = writeBuffer(*t); !r.ok()) {
        // One report per close: the header is advisory (the size decides the count) and a
        // rewrite would most likely fail the same way.
        raiseWriteError(*t, r);
        return;
    }
    rewriteHeaderIfAppended(*t);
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
    if (Table* t = writePending(current_)) rewriteHeaderIfAppended(*t);
}

// ---- Positioning ----

namespace {

// Loads record n (1..count on disk) into the buffer.
IoResult load(Table& t, std::int64_t n) {
    IoResult status;
    const char* r = t.dbf->record(n, &status);
    if (r == nullptr) return status;
    // The buffer always holds one record's length; a copy over it needs no reallocation.
    const std::size_t length = t.dbf->recordLength();
    if (t.buffer.size() == length) {
        std::memcpy(t.buffer.data(), r, length);
    } else {
        t.buffer.assign(r, length);
    }
    return {};
}

void standAtEnd(Table& t) {
    t.recno = t.count() + 1;
    t.bof = t.eof = true;
    t.buffer.assign(t.dbf->recordLength(), ' ');
}

}  // namespace

void Engine::gotoRecord(std::int64_t n) {
    if (current("DBGOTO") == nullptr) return;
    Table* t = writePending(current_);
    if (t == nullptr) return;
    if (n >= 1 && n <= t->count()) {
        if (IoResult r = load(*t, n); !r.ok()) {
            standAtEnd(*t);
            raiseReadError(*t, r);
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
    IoResult status;
    const char* r = t.dbf->record(n, &status);
    return r != nullptr && r[0] == dbf::kDeletedFlag;
}

}  // namespace

void Engine::skip(std::int64_t k) {
    Table* t = tableIn(current_);
    if (t == nullptr) {
        failures_.raise(failures::workareaNotInUse("DBSKIP"));
        return;
    }
    if (!t->skipDeleted && !t->changed) {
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
    if (!t->skipDeleted) {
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
    if ((t = writePending(current_)) == nullptr) return;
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
    if ((t = tableIn(current_)) == nullptr || !t->skipDeleted || t->eof) return;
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
    if (current("DBAPPEND") == nullptr) return;
    Table* t = writePending(current_);
    if (t == nullptr) return;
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

void Engine::unmarkDeleted() {
    Table* t = current("UNDELETE");
    if (t == nullptr || t->eof) return;
    t->buffer[0] = dbf::kActiveFlag;
    t->changed = true;
}

bool Engine::isDeleted() const {
    const Table* t = tableIn(current_);
    return t != nullptr && !t->eof && t->buffer[0] == dbf::kDeletedFlag;
}

bool Engine::setDeletedFilter(bool on) {
    Table* t = tableIn(current_);
    if (t == nullptr) return false;
    const bool was = t->skipDeleted;
    t->skipDeleted = on;
    return was;
}

bool Engine::deletedFilter() const {
    const Table* t = tableIn(current_);
    return t != nullptr && t->skipDeleted;
}

bool Engine::checkInUse(const char* operation) { return current(operation) != nullptr; }

void Engine::pack() {
    if (current("__DBPACK") == nullptr) return;
    Table* t = writePending(current_);
    if (t == nullptr) return;
    std::int64_t kept = 0;
    const std::int64_t before = t->dbf->recordCount();
    IoResult rights;
    const IoResult r = t->dbf->compact(clock_.now(), &kept, files_, t->path, &rights);
    afterRewrite(*t, r, kept < before, rights);
}

bool Engine::packSplit(const std::function<bool(const char*)>& keep, DbfFile::TakenOut& out) {
    if (current("__DBPACK") == nullptr) return false;
    Table* t = writePending(current_);
    if (t == nullptr) return false;
    std::int64_t kept = 0;
    IoResult rights;
    bool outFailed = false;
    const IoResult r =
        t->dbf->split(clock_.now(), keep, out, &kept, &outFailed, files_, t->path, &rights);
    // The table is as it was; the caller reports what `out` met.
    if (outFailed) return false;
    return afterRewrite(*t, r, true, rights);
}

bool Engine::afterRewrite(Table& table, const IoResult& r, bool rewritten, const IoResult& rights) {
    Table* t = &table;
    if (!r.ok()) {
        // An operating-system error is reported as the write error, whether it came from
        // reading the table or writing the new file; only a short read is a read error.
        if (r.isOsError()) {
            raiseWriteError(*t, r);
        } else {
            raiseReadError(*t, IoResult::shortRead());
        }
        if ((t = tableIn(current_)) == nullptr) return false;
    } else {
        if (rewritten) t->appended = false;  // the header has just been rewritten
        static_cast<void>(writeEncodingFile(files_, t->path));
        // The table is packed all the same; the office hears of it once per table.
        if (!rights.ok()) {
            failures_.tellOnce("rights " + t->path, rightsNotKeptMessage(t->path, rights));
            if ((t = tableIn(current_)) == nullptr) return false;
        }
    }
    // Go to record 1 without the filter.
    t->changed = false;
    if (t->dbf->recordCount() >= 1 && load(*t, 1).ok()) {
        t->recno = 1;
        t->bof = t->eof = false;
    } else {
        standAtEnd(*t);
    }
    return r.ok();
}

void Engine::zap() {
    if (current("__DBZAP") == nullptr) return;
    Table* t = writePending(current_);
    if (t == nullptr) return;
    const IoResult r = t->dbf->empty(clock_.now());
    t->appended = false;
    standAtEnd(*t);
    if (!r.ok()) raiseWriteError(*t, r);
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
    return decodeField(f, t->buffer.data() + f.offset);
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
    switch (encodeField(f, value, t->buffer.data() + f.offset)) {
        case Encoded::Written:
            t->changed = true;
            return;
        case Encoded::TooWide:
            // The asterisks stay in the field whatever the handler decides.
            t->changed = true;
            failures_.raise(failures::dataWidth(f.name));
            return;
        case Encoded::WrongType:
            failures_.raise(failures::dataType(f.name));
            return;
    }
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

Value Engine::missingIndex(int index) {
    failures_.raise(failures::variableDoesNotExist(std::to_string(index).insert(0, 1, '#')));
    return std::monostate{};
}

// ---- Raw access ----

std::string_view Engine::recordBytes(int area) {
    const Table* t = tableIn(area);
    if (t == nullptr || t->eof) return {};
    return t->buffer;
}

std::int64_t Engine::readRecords(int area, std::int64_t first, std::int64_t count,
                                 std::string& out) {
    const std::size_t start = out.size();
    const Table* t = tableIn(area);
    if (t == nullptr || count <= 0) return 0;
    out.resize(start + static_cast<std::size_t>(count) * t->dbf->recordLength());
    const std::int64_t got = readRecords(area, first, count, out.data() + start);
    const Table* after = tableIn(area);  // the failure handler may have closed it
    out.resize(after == nullptr ? start
                                : start + static_cast<std::size_t>(std::max<std::int64_t>(got, 0)) *
                                              after->dbf->recordLength());
    return got;
}

std::int64_t Engine::readRecords(int area, std::int64_t first, std::int64_t count, char* into) {
    Table* t = writePending(area);
    if (t == nullptr) return 0;
    if (first < 1) {
        count += first - 1;
        first = 1;
    }
    count = std::min(count, t->dbf->recordCount() - first + 1);
    if (count <= 0) return 0;
    if (IoResult r = t->dbf->readRange(first, count, into); !r.ok()) {
        raiseReadError(*t, r);
        return 0;
    }
    return count;
}

std::string Engine::fileNameOf(int area) const {
    const Table* t = tableIn(area);
    return t ? t->path : std::string();
}

std::unique_ptr<DbfFile> Engine::readOnlyHandle(int area) {
    const Table* t = tableIn(area);
    if (t == nullptr) return nullptr;
    Result<std::unique_ptr<File>> file = files_.open(t->path, OpenMode::ReadShared);
    if (!file.ok()) return nullptr;
    Result<std::unique_ptr<DbfFile>> table = DbfFile::open(std::move(file.value));
    if (!table.ok() || table.value->recordLength() != t->dbf->recordLength() ||
        table.value->recordCount() != t->dbf->recordCount()) {
        return nullptr;
    }
    return std::move(table.value);
}

}  // namespace qtc
