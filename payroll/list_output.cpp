#include "payroll/list_output.h"

namespace qtc {

ListOutput::ListOutput(FailureHandler& failures, FileSystem& files)
    : failures_(failures), files_(files) {}

namespace {
// On-disk block size of the gathered lines.
constexpr std::size_t kBlockBytes = 64 * 1024;
}  // namespace

ListOutput::~ListOutput() {
    // A failure here cannot leave a destructor; the handler has seen it.
    try {
        flush();
    } catch (...) {
    }
}

void ListOutput::setOn(bool on) {
    if (!on) flush();
    on_ = on;
}

bool ListOutput::openFile(const std::string& fileName) {
    closeFile();
    Result<std::unique_ptr<File>> file = files_.open(fileName, OpenMode::CreateShared);
    if (!file.ok()) {
        failures_.raise(failures::termCreateError(fileName, file.status.osCode()));
        return false;
    }
    file_ = std::move(file.value);
    fileName_ = fileName;
    size_ = 0;
    return true;
}

void ListOutput::closeFile() {
    flush();
    file_.reset();
    fileName_.clear();
    size_ = 0;
}

void ListOutput::line(const std::string& text) {
    if (!on_ || !file_) return;
    pending_ += "\r\n";
    pending_ += text;
    if (pending_.size() >= kBlockBytes) flush();
}

void ListOutput::flush() {
    if (pending_.empty() || !file_) return;
    std::string bytes;
    bytes.swap(pending_);
    if (IoResult r = file_->writeAt(size_, bytes.data(), bytes.size()); !r.ok()) {
        failures_.raise(failures::writeError(fileName_, r.osCode()));
        return;
    }
    size_ += bytes.size();
}

}  // namespace qtc
