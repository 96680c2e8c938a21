#pragma once
// The standard structure of the tables, and creating empty tables. The program itself
// never creates employee.dbf or shiftrecord.dbf: the companion command and tests do.

#include <string>
#include <vector>

#include "base/clock.h"
#include "base/file_io.h"
#include "dbf/field_desc.h"

namespace qtc {

// NAME C30, ADDRESS C40, CITY C25, PROVINCE C20, POSTAL C10, COUNTRY C20, PHONE1 C15,
// PHONE2 C15, EMAIL C40, PAYRATE N7.2.
std::vector<FieldDesc> employeeStructure();
// NAME C30, SHIFTDATE D8, START C8, END C8, DONE L1, HOURS N5.2.
std::vector<FieldDesc> shiftStructure();
// WHEN C19 ("YYYY-MM-DD HH:MM:SS", local time), COMMAND C20, TABLE C20, RECNO N10, FIELD C10,
// OLDVALUE C100, NEWVALUE C100. Field names and widths are on-disk values: never change them.
std::vector<FieldDesc> auditStructure();

// Writes an empty dBase III table (header, descriptors, 0x0D 0x00, end-of-file byte) with
// today's date from `clock`, through `files`. Fails with EEXIST when the file exists and
// `overwrite` is false; EINVAL for a structure the reader would refuse (no fields, a zero
// width, a name over 10 characters, ...); EWOULDBLOCK when another holder has the file open
// (it is then left as it was). Offsets in `fields` are ignored.
IoResult createTableFile(const std::string& path, const std::vector<FieldDesc>& fields,
                         const Clock& clock, bool overwrite = false,
                         FileSystem& files = realFileSystem());

}  // namespace qtc
