#pragma once
// The names the clock windows offer as an employee types.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_io.h"

namespace qtc {

// The names in employee.dbf `path` as stored, trailing blanks removed, in record order: records
// marked deleted, blank names and repeats left out. Read from the file without a lock and
// without any work area; a table that is missing, held in a way that refuses reading or not
// readable gives what was read so far (often nothing): the offers are a help, never a check.
std::vector<std::string> employeeNamesOnDisk(FileSystem& files, const std::string& path);

// Names in the order they are first given, each once. A name is looked up by its hash in a
// table of the names kept so far, so each costs one look however many there are.
class DistinctNames {
  public:
    // `expected`: about how many names will be given (the table grows past it).
    explicit DistinctNames(std::size_t expected);

    // Keeps `name` unless it was given before.
    void add(std::string_view name);
    // The names kept, in order; the object is empty afterwards.
    std::vector<std::string> take();

  private:
    void grow();

    std::vector<std::string> names_;
    std::vector<std::size_t> hashes_;   // of names_, so growing hashes no name again
    std::vector<std::uint32_t> slots_;  // 0: empty; else 1 + an index into names_
};

}  // namespace qtc
