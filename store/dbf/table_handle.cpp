/*
 * Lets a command work on a table by handle while the engine underneath works on whichever area is
 * current. The static functions find or open a table and wrap its area number, with 0 standing for
 * an empty handle. Operations that need the table current go through inArea, which selects the
 * handle's area, runs the engine call and selects the earlier area again. At the end the handle
 * looks its table up by alias once more and closes it, leaves it or restores its record pointer.
 */
#include "store/dbf/table_handle.h"

#include <exception>
#include <utility>

#include "base/file_io.h"
#include "dbf/table_name.h"

namespace qtc {
namespace {

// Makes `area` current for its lifetime and the previous area current again afterwards, also
// when a failure report unwinds through it.
class AreaScope {
  public:
    // The earlier area is read in the initializer list, before the body selects the new one; the
    // other way round, the destructor would restore the wrong area.
    AreaScope(Engine& e, int area) : e_(e), previous_(e.currentArea()) { e_.select(area); }
    ~AreaScope() { e_.select(previous_); }
    AreaScope(const AreaScope&) = delete;
    AreaScope& operator=(const AreaScope&) = delete;

  private:
    Engine& e_;
    int previous_;
};

// The lowest empty work area other than `except`; 0 when every area is in use.
int lowestEmptyAreaBut(const Engine& e, int except) {
    // With areas 1 and 3 in use and `except` 2, the answer is 4.
    for (int a = 1; a <= Engine::kMaxArea; ++a) {
        if (a != except && !e.inUse(a)) return a;
    }
    return 0;
}

// Opens `fileName` into `area`, first closing any other copy this program holds (so the open
// is not refused by our own copy). False when the open was refused and passed over.
bool openInto(Engine& e, int area, const std::string& fileName) {
    const int held = e.areaOfAlias(aliasForPath(fileName));
    // A copy already in the target area is not closed here; that area goes straight to the
    // engine's open. The scope below ends with its block, so the earlier area is current again
    // before the target is selected.
    if (held != 0 && held != area) {
        AreaScope there(e, held);
        e.close();
    }
    AreaScope here(e, area);
    return e.open(fileName);
}

}  // namespace

// The alias is taken now, while the area is known to hold the table, because end() searches by it.
// The exception count lets a handle made during an unwinding still end normally: only a count that
// has grown since stops it.
TableHandle::TableHandle(Engine& e, int area, AtEnd atEnd)
    : engine_(&e),
      area_(area),
      atEnd_(atEnd),
      alias_(area != 0 ? e.aliasOf(area) : std::string{}),
      unwinding_(std::uncaught_exceptions()) {}

// The source's area becomes 0, so its destructor does nothing and the table is given back once, by
// the new handle.
TableHandle::TableHandle(TableHandle&& other) noexcept
    : engine_(other.engine_),
      area_(std::exchange(other.area_, 0)),
      atEnd_(other.atEnd_),
      alias_(std::move(other.alias_)),
      savedRecNo_(other.savedRecNo_),
      unwinding_(other.unwinding_) {}

TableHandle TableHandle::tryOpen(Engine& e, const std::string& fileName, AtEnd atEnd, int area) {
    // The current area is turned into its real number here, since a stored 0 would mean an empty
    // handle.
    const int target = area == kCurrentArea ? e.currentArea() : area;
    return TableHandle(e, openInto(e, target, fileName) ? target : 0, atEnd);
}

TableHandle TableHandle::tryBorrow(Engine& e, const std::string& fileName) {
    const int held = e.areaOfAlias(aliasForPath(fileName));
    if (held != 0) {
        TableHandle h(e, held, AtEnd::PutBack);
        h.savedRecNo_ = h.recNo();
        return h;
    }
    return tryOpen(e, fileName, AtEnd::Close, e.lowestEmptyArea());
}

TableHandle TableHandle::tryFindOrOpen(Engine& e, const std::string& fileName) {
    const int held = e.areaOfAlias(aliasForPath(fileName));
    if (held != 0) return TableHandle(e, held, AtEnd::KeepOpen);
    const int target = lowestEmptyAreaBut(e, e.currentArea());
    // Passing 0 on to tryOpen would mean the current area there, and the open would replace the
    // table this function must leave alone.
    if (target == 0) return TableHandle(e, 0, AtEnd::KeepOpen);
    return tryOpen(e, fileName, AtEnd::KeepOpen, target);
}

TableHandle TableHandle::openQuietly(Engine& e, const std::string& fileName, AtEnd atEnd) {
    const int target = e.lowestEmptyArea();
    AreaScope here(e, target);
    return TableHandle(e, e.open(fileName) ? target : 0, atEnd);
}

TableHandle TableHandle::find(Engine& e, std::string_view alias) {
    return TableHandle(e, e.areaOfAlias(alias), AtEnd::KeepOpen);
}

TableHandle::~TableHandle() {
    // A failure report on its way out leaves every table as the failure found it.
    if (area_ == 0 || std::uncaught_exceptions() > unwinding_) return;
    // Whatever the end meets has gone to the failure handler; the handle is empty either way.
    try {
        end();
    } catch (...) {
    }
}

void TableHandle::end() {
    if (area_ == 0) return;
    const AtEnd atEnd = atEnd_;
    // Emptied before any engine call, so if one throws, the destructor finds area 0 and does not
    // try the end a second time.
    const int area = std::exchange(area_, 0);
    if (atEnd == AtEnd::KeepOpen) return;
    // Another window's command may have moved the table meanwhile: it goes by its alias.
    const int now = engine_->areaOfAlias(alias_);
    // The table has been closed elsewhere since, so nothing is left to give back.
    if (now == 0) return;
    AreaScope there(*engine_, now);
    if (atEnd == AtEnd::Close) {
        engine_->close();
    } else if (now == area) {
        // Only a table still in its old area gets its pointer back. If it was borrowed in area 2
        // and is now in area 3, it keeps its present record.
        engine_->gotoRecord(savedRecNo_);
    }
}

void TableHandle::close() {
    atEnd_ = AtEnd::Close;
    end();
}

template <typename Work>
auto TableHandle::inArea(Work&& work) {
    // The result is built before this scope ends, so the work finishes with the table's area
    // current, and a throw restores the earlier area too.
    AreaScope here(*engine_, area_);
    return work(*engine_);
}

void TableHandle::goTop() {
    inArea([](Engine& e) { e.goTop(); });
}
void TableHandle::gotoRecord(std::int64_t n) {
    inArea([n](Engine& e) { e.gotoRecord(n); });
}
void TableHandle::skip(std::int64_t k) {
    inArea([k](Engine& e) { e.skip(k); });
}
bool TableHandle::atEnd() {
    return inArea([](Engine& e) { return e.atEnd(); });
}
std::int64_t TableHandle::recNo() {
    return inArea([](Engine& e) { return e.recNo(); });
}
std::int64_t TableHandle::recCount() {
    return inArea([](Engine& e) { return e.recCount(); });
}

Value TableHandle::read(std::string_view field) {
    return inArea([field](Engine& e) { return e.read(field); });
}
void TableHandle::write(std::string_view field, const Value& value) {
    inArea([field, &value](Engine& e) { e.write(field, value); });
}
void TableHandle::appendBlank() {
    inArea([](Engine& e) { e.appendBlank(); });
}
void TableHandle::markDeleted() {
    inArea([](Engine& e) { e.markDeleted(); });
}
void TableHandle::unmarkDeleted() {
    inArea([](Engine& e) { e.unmarkDeleted(); });
}
bool TableHandle::isDeleted() {
    return inArea([](Engine& e) { return e.isDeleted(); });
}
bool TableHandle::setDeletedFilter(bool on) {
    return inArea([on](Engine& e) { return e.setDeletedFilter(on); });
}
bool TableHandle::deletedFilter() {
    return inArea([](Engine& e) { return e.deletedFilter(); });
}
void TableHandle::pack() {
    inArea([](Engine& e) { e.pack(); });
}
bool TableHandle::packSplit(const std::function<bool(const char*)>& keep, DbfFile::TakenOut& out) {
    return inArea([&](Engine& e) { return e.packSplit(keep, out); });
}
void TableHandle::zap() {
    inArea([](Engine& e) { e.zap(); });
}
void TableHandle::flush() {
    inArea([](Engine& e) { e.flush(); });
}
// The lookups by area number need no selection, so they can be const and leave the current area
// alone.
const FieldDesc* TableHandle::field(std::string_view name) const {
    return engine_->field(area_, name);
}
const std::vector<FieldDesc>& TableHandle::fields() const { return engine_->fields(area_); }
std::string TableHandle::fileName() const { return engine_->fileNameOf(area_); }

// The action runs with this table's area current; operations on other handles inside it return to
// this area when they finish.
void TableHandle::scan(const Scope& scope, const std::function<void()>& action) {
    inArea([&](Engine& e) { scanTable(e, scope, action); });
}
void TableHandle::list(LineSink& out, const std::vector<std::function<Value()>>& expressions,
                       ListStyle style, bool all, const Scope& scope) {
    inArea([&](Engine& e) { listTable(e, out, expressions, style, all, scope); });
}
bool TableHandle::sort(const std::string& target, const std::vector<std::string>& keys,
                       const Scope& scope, const SortOptions& options) {
    return inArea([&](Engine& e) { return sortTable(e, target, keys, scope, options); });
}

}  // namespace qtc
