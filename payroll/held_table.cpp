/*
 * Borrows a table for one piece of work: acquire() selects the area already holding it or opens it
 * in an empty one, and release() undoes just that. Area 0 means not acquired, so a second
 * release() does nothing.
 */
#include "payroll/held_table.h"

#include <cerrno>

#include "commands/table_access.h"
#include "payroll/area_switch.h"
#include "tables/file_io.h"

namespace qtc {

bool HeldTable::acquire(const std::string& fileName) {
    Engine& e = p_.engine;
    const int held = e.areaOfAlias(aliasForFile(fileName));
    if (held != 0) {
        area_ = held;
        openedHere_ = false;
        e.select(held);
        savedRecNo_ = e.recNo();
        return true;
    }
    e.select(e.lowestEmptyArea());
    // On failure area_ is still 0, but the empty area stays selected.
    if (!openCommandTable(p_, fileName)) return false;
    area_ = e.currentArea();
    openedHere_ = true;
    return true;
}

void HeldTable::release() {
    if (area_ == 0) return;
    Engine& e = p_.engine;
    e.select(area_);
    if (openedHere_) {
        e.close();
    } else if (e.inUse(area_)) {
        e.gotoRecord(savedRecNo_);
    }
    area_ = 0;
}

void closeAlias(Engine& engine, const std::string& alias) {
    const int area = engine.areaOfAlias(alias);
    if (area == 0) return;
    AreaSwitch sw(engine, area);
    engine.close();
}

bool heldByAnotherProgram(const std::string& path) {
    int err = 0;
    // Only a probe: a successful exclusive open is dropped again on return.
    auto file = realFileSystem().open(path, OpenMode::ExclusiveReadWrite, &err);
    if (file) return false;
    return err == EWOULDBLOCK || err == EAGAIN || err == EACCES || err == EPERM;
}

}  // namespace qtc
