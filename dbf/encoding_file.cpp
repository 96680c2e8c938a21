#include "dbf/encoding_file.h"

#include <cstring>
#include <memory>

namespace qtc {

std::string encodingFilePath(const std::string& tablePath) {
    const std::size_t slash = tablePath.find_last_of('/');
    const std::size_t dot = tablePath.find_last_of('.');
    const bool hasExtension =
        dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (hasExtension ? tablePath.substr(0, dot) : tablePath) + ".cpg";
}

namespace {

// True when `path` is a plain file (no link) holding exactly the code-page text.
bool alreadyWritten(FileSystem& files, const std::string& path) {
    if (files.isLink(path)) return false;
    Result<std::unique_ptr<File>> in = files.open(path, OpenMode::ReadShared);
    if (!in.ok()) return false;
    const std::size_t length = std::strlen(kEncodingFileText);
    char text[16] = {};
    std::size_t got = 0;
    return in.value->readAt(0, text, sizeof text, &got).ok() && got == length &&
           std::memcmp(text, kEncodingFileText, length) == 0;
}

}  // namespace

IoResult writeEncodingFile(FileSystem& files, const std::string& tablePath) {
    const std::string path = encodingFilePath(tablePath);
    // Written anew only when it is not there as it should be: every sort writes its table's
    // code-page file, and its sync would wait for the table's own bytes to reach the disk.
    if (alreadyWritten(files, path)) return {};
    return writeWholeFile(files, path + ".tmp", path, kEncodingFileText, true);
}

}  // namespace qtc
