#pragma once
// The earlier payroll list of a day, kept before the list of that day is written again.

#include <optional>
#include <string>

#include "base/clock.h"
#include "base/file_io.h"
#include "store/outcome.h"

namespace qtc {

// When `file` exists (and is no link), copies it into the folder archive/ beside it (made when
// missing) as
// "<name> (HH-MM-SS).txt" after `now`, or "<name> (HH-MM-SS) 2.txt" and so on: an archived
// list is never overwritten. nullopt when there was nothing to keep or it was kept, else the
// refusal to write the new list, saying why the earlier one could not be kept (the file is then
// where it was).
std::optional<Refusal> keepEarlierPayrollFile(FileSystem& files, const std::string& file,
                                              const DateTime& now);

}  // namespace qtc
