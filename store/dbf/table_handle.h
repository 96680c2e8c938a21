#pragma once
// A table a command works on: found where this program already holds it, or opened for the
// command, and given back when the handle ends. Commands never select work areas; each
// operation of a handle acts on the handle's table and leaves the current work area as it
// found it, so a table another window keeps in the current area is never touched.
//
// What happens to the table at end(), or when a handle not ended is destroyed:
//   Close    the table is closed, wherever it is open by then;
//   KeepOpen the table stays open where it is (a window's table, what START SHIFT leaves);
//   PutBack  the table stays open and its record pointer goes back to where it stood.
// While a failure report unwinds through a handle, the handle leaves the table as it is.
// A failure met at the end goes to the failure handler. From end() a handler that throws (a
// test's) passes its exception on; the destructor never throws, so a command whose end must be
// reported that way calls end() (or close()) itself.
//
// A handle names its table by alias and work area. Between two operations of one command
// nothing else moves the table; a handle that outlives a window's event loop (the shift
// records window's table) finds its table by alias when it ends.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "dbf/bulk.h"
#include "dbf/engine.h"

namespace qtc {

class TableHandle {
  public:
    enum class AtEnd { Close, KeepOpen, PutBack };
    static constexpr int kCurrentArea = 0;

    // Opens `fileName` into work area `area` (the current one by default), closing first what
    // that area held and any other copy this program holds, so the command always gets the
    // table. An empty handle when another program holds the file (or access is denied): the
    // caller says so (inUseByAnotherProgram). A missing file goes to the failure handler.
    static TableHandle tryOpen(Engine& e, const std::string& fileName, AtEnd atEnd,
                               int area = kCurrentArea);
    // Uses the copy this program holds and puts its record pointer back at the end; else
    // opens the table into the lowest empty area (refusals as for tryOpen()) and closes it again.
    static TableHandle tryBorrow(Engine& e, const std::string& fileName);
    // Uses the copy this program holds; else opens the table into the lowest empty area other
    // than the current one (where another window may be about to open or close its table),
    // refusals as for tryOpen(). The table stays open at the end, where the command left it.
    static TableHandle tryFindOrOpen(Engine& e, const std::string& fileName);
    // Opens `fileName` into the lowest empty area without a message: an empty handle when the
    // open was refused and passed over.
    static TableHandle openQuietly(Engine& e, const std::string& fileName, AtEnd atEnd);
    // The table this program holds under `alias`, left as it is at the end; empty when no
    // work area holds it.
    static TableHandle find(Engine& e, std::string_view alias);

    TableHandle(TableHandle&& other) noexcept;
    TableHandle& operator=(TableHandle&&) = delete;
    TableHandle(const TableHandle&) = delete;
    TableHandle& operator=(const TableHandle&) = delete;
    ~TableHandle();

    // False for an empty handle; no other operation may be called on one.
    explicit operator bool() const { return area_ != 0; }
    // Does now what the handle does when it ends; the handle is empty afterwards.
    void end();
    // Closes the table now; the handle is empty afterwards.
    void close();

    // Positioning.
    void goTop();
    void gotoRecord(std::int64_t n);
    void skip(std::int64_t k = 1);
    bool atEnd();
    std::int64_t recNo();
    std::int64_t recCount();

    // Records and fields (names in any case).
    Value read(std::string_view field);
    void write(std::string_view field, const Value& value);
    void appendBlank();
    void markDeleted();
    void unmarkDeleted();
    bool isDeleted();
    bool setDeletedFilter(bool on);  // returns the previous setting
    bool deletedFilter();
    void pack();
    // Engine::packSplit on this table.
    bool packSplit(const std::function<bool(const char*)>& keep, DbfFile::TakenOut& out);
    void zap();
    void flush();  // pending changes to disk; the table stays open
    const FieldDesc* field(std::string_view name) const;
    const std::vector<FieldDesc>& fields() const;
    std::string fileName() const;

    // The bulk operations (tables/bulk.h) on this table.
    void scan(const Scope& scope, const std::function<void()>& action);
    void list(LineSink& out, const std::vector<std::function<Value()>>& expressions,
              ListStyle style, bool all, const Scope& scope);
    bool sort(const std::string& target, const std::vector<std::string>& keys,
              const Scope& scope = {}, const SortOptions& options = {});

    // For readers that go by work area without moving anything (Engine::readRecords,
    // Engine::read(area, index)).
    int area() const { return area_; }
    Engine& engine() const { return *engine_; }

  private:
    TableHandle(Engine& e, int area, AtEnd atEnd);
    // Runs `work` with this table's area current, then makes the previous area current again.
    template <typename Work>
    auto inArea(Work&& work);

    Engine* engine_;
    int area_;
    AtEnd atEnd_;
    std::string alias_;
    std::int64_t savedRecNo_ = 0;  // for PutBack
    int unwinding_;                // exceptions in flight when the handle was made
};

}  // namespace qtc
