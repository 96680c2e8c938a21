#pragma once
// Opening a command's table when this program or another one may already hold it.

#include <string>

#include "commands/program.h"

namespace qtc {

// Opens `fileName` into the current work area. When another work area of this program holds
// the same table, that copy is closed first (its pending changes written), so the command
// always gets the table. When another program holds the file (or access is denied), shows a
// message naming the file, changes nothing and returns false. Other failures (a missing file)
// go to the failure handler as usual.
bool openCommandTable(Program& p, const std::string& fileName);

// Upper-cased file name without directory and extension: "shiftrecord.dbf" -> "SHIFTRECORD".
std::string aliasForFile(const std::string& fileName);

}  // namespace qtc
