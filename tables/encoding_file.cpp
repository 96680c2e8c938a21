/*
 * Writes a table's companion .cpg file under a temporary name and renames it into place once
 * synced, so a failed write leaves any earlier one intact.
 */
#include "tables/encoding_file.h"

#include <cstring>
#include <memory>

namespace qtc {

std::string encodingFilePath(const std::string& tablePath) {
    const std::size_t slash = tablePath.find_last_of('/');
    const std::size_t dot = tablePath.find_last_of('.');
    // A dot in a directory name is no extension: "a.b/t" gives "a.b/t.cpg".
    const bool hasExtension =
        dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (hasExtension ? tablePath.substr(0, dot) : tablePath) + ".cpg";
}

IoResult writeEncodingFile(FileSystem& files, const std::string& tablePath) {
    const std::string path = encodingFilePath(tablePath);
    const std::string building = path + ".tmp";
    Result<std::unique_ptr<File>> out = files.open(building, OpenMode::CreateWorking);
    if (!out.ok()) return out.status;
    IoResult r = out.value->writeAt(0, kEncodingFileText, std::strlen(kEncodingFileText));
    if (r.ok()) r = out.value->sync();
    // Releases the file before its name is changed or removed, after a failure too.
    out.value.reset();
    if (r.ok()) r = files.rename(building, path);
    if (!r.ok()) static_cast<void>(files.remove(building));
    return r;
}

}  // namespace qtc
