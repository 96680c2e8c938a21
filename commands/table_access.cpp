/*
 * Opens a command's table in the current work area, using the alias derived from the file name to
 * find another area that already holds it.
 */
#include "commands/table_access.h"

#include <cctype>

namespace qtc {

std::string aliasForFile(const std::string& fileName) {
    // Without a slash, find_last_of gives npos, and adding 1 wraps to 0, so the whole name is
    // kept.
    std::string base = fileName.substr(fileName.find_last_of('/') + 1);
    const auto dot = base.find_last_of('.');
    if (dot != std::string::npos) base.resize(dot);
    for (char& c : base) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return base;
}

bool openCommandTable(Program& p, const std::string& fileName) {
    Engine& e = p.engine;
    const int here = e.currentArea();
    const int held = e.areaOfAlias(aliasForFile(fileName));
    if (held != 0 && held != here) {
        e.select(held);
        e.close();
        // Closing needed the other area selected; the open below must happen in the caller's.
        e.select(here);
    }
    if (e.open(fileName)) return true;
    p.ui.msgInfo("The table " + fileName +
                 " is in use by another program or cannot be opened.\r\n"
                 "Nothing was changed. Close it there and try again.");
    return false;
}

}  // namespace qtc
