/*
 * Opens a table for a command in the current work area, first closing it where another area holds
 * it under the same alias, and tells the user when opening fails.
 */
#include "ui/table_access.h"

#include "tables/table_name.h"

namespace qtc {

std::string aliasForFile(const std::string& fileName) { return aliasForPath(fileName); }

bool openCommandTable(Program& p, const std::string& fileName) {
    Engine& e = p.engine;
    const int here = e.currentArea();
    const int held = e.areaOfAlias(aliasForFile(fileName));
    if (held != 0 && held != here) {
        e.select(held);
        e.close();
        // Returns to the caller's area, so the open below happens there.
        e.select(here);
    }
    if (e.open(fileName)) return true;
    p.ui.msgInfo("The table " + fileName +
                 " is in use by another program or cannot be opened.\r\n"
                 "Nothing was changed. Close it there and try again.");
    return false;
}

}  // namespace qtc
