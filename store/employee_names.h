#pragma once
// The names the clock windows offer as an employee types.

#include <string>
#include <vector>

#include "base/file_io.h"

namespace qtc {

// The names in employee.dbf `path` as stored, trailing blanks removed, in record order: records
// marked deleted, blank names and repeats left out. Read from the file without a lock and
// without any work area; a table that is missing, held in a way that refuses reading or not
// readable gives what was read so far (often nothing): the offers are a help, never a check.
std::vector<std::string> employeeNamesOnDisk(FileSystem& files, const std::string& path);

}  // namespace qtc
