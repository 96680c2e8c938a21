#include "payroll/held_table.h"

#include "payroll/area_switch.h"
#include "ui/table_access.h"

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

}  // namespace qtc
