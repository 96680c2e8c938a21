#pragma once
// The code-page file beside a table: "<table name>.cpg" holding "UTF-8", the way other readers
// of dBase tables learn that the text fields are UTF-8 (names are stored as UTF-8, which the
// table header itself cannot say).

#include <string>

#include "base/file_io.h"

namespace qtc {

// On-disk content of the code-page file; other readers match it exactly.
inline constexpr const char* kEncodingFileText = "UTF-8";

// "employee.dbf" -> "employee.cpg": the extension after the last dot of the file name is
// replaced, or ".cpg" is added.
std::string encodingFilePath(const std::string& tablePath);

// Writes the code-page file beside `tablePath` under a working name and renames it into place,
// so a link planted under the .cpg name is replaced, never written through; a plain file that
// already holds the text is left as it is. A table the program writes is complete without it,
// so a failure is returned and the caller may pass it over.
IoResult writeEncodingFile(FileSystem& files, const std::string& tablePath);

}  // namespace qtc
