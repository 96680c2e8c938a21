#pragma once
// The hours report's figures from the tables of a data folder: employee.dbf, shiftrecord.dbf
// and archive/*.dbf, with the renames of audit.dbf. The tables are read without locking them
// (a time clock may hold them open meanwhile), in blocks, never a whole table at once; a large
// table is read in parts on both processors (store/work_in_parts.h). A name is hashed as its
// stored bytes and made text once per run, a stored date or number decoded once per distinct
// bytes.

#include <string>

#include "base/file_io.h"
#include "store/hours_figures.h"

namespace qtc {

// The figures of `query` over the tables in `folder` through `files`. Refused (Unavailable)
// with a message naming the table when one is missing, damaged or without the fields the
// report needs, or when a table changed while it was read; a missing archive folder holds no
// periods. `progress` is told stage 0, records read over both passes of every table.
Outcome<HoursFigures> hoursFiguresOfFolder(FileSystem& files, const std::string& folder,
                                           const HoursQuery& query, const StepsDone& progress);

}  // namespace qtc
