#include "tables/list_output.h"

namespace qtc {

ListOutput::ListOutput(FailureHandler& failures, FileSystem& files)
    : failures_(failures), files_(files) {}

ListOutput::~ListOutput() = default;

bool ListOutput::openFile(const std::string& fileName) {
    closeFile();
    int err = 0;
    auto file = files_.open(fileName, OpenMode::CreateShared, &err);
    if (!file) {
        failures_.raise(failures::termCreateError(fileName, osCodeFor(err)));
        return false;
    }
    file_ = std::move(file);
    fileName_ = fileName;
    size_ = 0;
    return true;
}

void ListOutput::closeFile() {
    file_.reset();
    fileName_.clear();
    size_ = 0;
}

void ListOutput::line(const std::string& text) {
    if (!on_ || !file_) return;
    // One write per line, line break first, so the file is complete up to the last line
    // even when the program ends abruptly.
    std::string bytes;
    bytes.reserve(text.size() + 2);
    bytes += "\r\n";
    bytes += text;
    if (int err = file_->writeAt(size_, bytes.data(), bytes.size())) {
        failures_.raise(failures::writeError(fileName_, osCodeFor(err)));
        return;
    }
    size_ += bytes.size();
}

}  // namespace qtc
