#pragma once
// The work-area table engine: numbered work areas 1-65535 each empty or holding one open
// table under its alias, a current area, record positioning, field access, append, delete
// marks, each table's deleted-records filter, pack and zap. The bulk operations (scan, list,
// sort) are built on it in tables/bulk.h. Every failure goes to the FailureHandler given at
// construction; when it returns ("default") the operation ends as if done. Not thread-safe:
// one user-interface thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/failure.h"
#include "base/file_io.h"
#include "dbf/dbf_file.h"
#include "dbf/field_codec.h"
#include "dbf/field_desc.h"
#include "dbf/value.h"

namespace qtc {

class DbfFile;
class Table;

class Engine {
  public:
    static constexpr int kMaxArea = 65535;

    // The engine keeps references; the caller keeps them alive longer than the engine.
    Engine(Clock& clock, FailureHandler& failures, FileSystem& files = realFileSystem());
    ~Engine();  // closes all tables
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Work areas.
    void select(int area);
    void select(std::string_view digits);  // "1", "2", "3"
    int currentArea() const { return current_; }
    bool inUse(int area) const;
    int areaOfAlias(std::string_view alias) const;  // 0 when no area holds it
    std::string aliasOf(int area) const;            // "" for an empty area
    int lowestEmptyArea() const;

    // Tables. open() acts on the current area, closing what it held first; ".dbf" is added
    // when the name has no extension. False when the open was refused and passed over.
    bool open(const std::string& fileName);
    void close();
    void closeAll();
    void flush();  // writes the buffer and, after appends, the header; keeps the table open

    // Positioning on the current area.
    void gotoRecord(std::int64_t n);
    void skip(std::int64_t k = 1);
    void goTop();
    bool atEnd() const;
    bool atBeginning() const;
    std::int64_t recNo() const;
    std::int64_t recCount() const;

    // Records of the current area.
    void appendBlank();
    void markDeleted();
    // Clears the deletion mark of the current record (a deleted record restored).
    void unmarkDeleted();
    bool isDeleted() const;
    // The deleted-records filter of the current area's table: while on, positioning passes
    // over records marked deleted. Each table has its own, off when opened. Returns the
    // previous setting (false, and nothing set, for an empty area).
    bool setDeletedFilter(bool on);
    bool deletedFilter() const;
    void pack();
    // Removes from the current table the records `keep` (given the stored bytes, deletion flag
    // first) refuses, handing them to `out` in the same read, and replaces the table file in one
    // step once `out` has completed (DbfFile::split). False when it was not done: a failure of
    // `out` is left to the caller, one of the table goes to the failure handler as pack's.
    bool packSplit(const std::function<bool(const char*)>& keep, DbfFile::TakenOut& out);
    void zap();

    // Fields by name (any case), in the current area or through an alias. An alias access
    // selects that area for the one read or write and then restores the current area.
    Value read(std::string_view field);
    Value read(std::string_view alias, std::string_view field);
    void write(std::string_view field, const Value& value);
    void write(std::string_view alias, std::string_view field, const Value& value);
    // Fields of the table in an area; empty for an empty area.
    const std::vector<FieldDesc>& fields(int area) const;
    const FieldDesc* field(int area, std::string_view name) const;
    // Fields by position, for readers that look a name up once and then read it per record:
    // fieldIndex gives the index in fields(area) of the field named `name` (any case), -1 for
    // an empty area or no such field; read(area, index) gives the value of that field of the
    // current record of the table in `area`, as read(name) would there, without selecting it.
    // An empty area or an index out of range raises "Variable does not exist" naming "#index".
    int fieldIndex(int area, std::string_view name) const;
    // In line: a reader of every field of every record makes this call for each of them.
    Value read(int area, int index) {
        if (static_cast<std::size_t>(area) < views_.size()) {  // area 0 has no fields
            const FieldView& v = views_[static_cast<std::size_t>(area)];
            if (static_cast<std::size_t>(index) < v.count) {
                const FieldDesc& f = v.fields[static_cast<std::size_t>(index)];
                return decodeField(f, v.buffer->data() + f.offset);
            }
        }
        return missingIndex(index);
    }

    // Raw access for fast readers (browser, payroll): the current record's stored bytes,
    // deletion flag first. Empty view at the end-of-table position.
    std::string_view recordBytes(int area);
    // Appends to `out` the stored bytes of records first..first+count-1 of the table in
    // `area` (clipped to the record count), without moving its position; pending buffer
    // changes are written first. Returns how many records were copied.
    std::int64_t readRecords(int area, std::int64_t first, std::int64_t count, std::string& out);
    // The same into `into`, which has room for `count` records.
    std::int64_t readRecords(int area, std::int64_t first, std::int64_t count, char* into);
    // Name of the file the table in `area` was opened from ("" for an empty area).
    std::string fileNameOf(int area) const;
    // The table in `area` opened once more, read only and without a lock, through a handle of
    // its own that another thread may read; nullptr when it cannot be, or when it does not
    // show the records the area does (write pending changes first).
    std::unique_ptr<DbfFile> readOnlyHandle(int area);

    // False, after raising "Workarea not in use" naming `operation`, when the current area
    // is empty.
    bool checkInUse(const char* operation);

    FailureHandler& failureHandler() { return failures_; }
    Clock& clock() { return clock_; }
    FileSystem& fileSystem() { return files_; }

  private:
    Table* tableIn(int area) const;
    Table* current(const char* operation);  // raises "Workarea not in use" when empty
    // Writes the pending record of the table in `area`, raising the write error when that
    // fails; the table still there afterwards (the handler may have closed it), or nullptr.
    Table* writePending(int area);
    void rewriteHeaderIfAppended(Table& t);
    // After a pack or split of `t` that came to `r`: reports a failure, tells of rights not
    // kept, stands on record 1. `rewritten`: the header was written anew. True when `r` is ok.
    bool afterRewrite(Table& t, const IoResult& r, bool rewritten, const IoResult& rights);
    void raiseWriteError(const Table& t, const IoResult& r);
    void raiseReadError(const Table& t, const IoResult& r);
    // Raises "Variable does not exist" naming "#index" (read by position of no field).
    Value missingIndex(int index);

    // What a read by position needs of the table in an area, beside it: the fields (which do
    // not change while the table is open) and its record buffer. Set by open, cleared by close;
    // an empty area has no fields.
    struct FieldView {
        const FieldDesc* fields = nullptr;
        std::size_t count = 0;
        const std::string* buffer = nullptr;
    };

    Clock& clock_;
    FailureHandler& failures_;
    FileSystem& files_;
    std::vector<std::unique_ptr<Table>> areas_;  // index = area number; grows on demand
    std::vector<FieldView> views_;               // index = area number, as areas_
    int current_ = 1;
};

}  // namespace qtc
