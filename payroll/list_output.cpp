#include "payroll/list_output.h"

#include <unistd.h>

#include <string>

namespace qtc {

ListOutput::ListOutput(FailureHandler& failures, FileSystem& files)
    : failures_(failures), files_(files) {}

namespace {
// On-disk block size of the gathered lines.
constexpr std::size_t kBlockBytes = 64 * 1024;
constexpr std::uint64_t kWritebackBytes = std::uint64_t{1} << 20;
}  // namespace

// The process id keeps two programs writing the same day's list apart: neither removes or
// renames the other's working file, and the last to finish puts its whole list in place.
std::string ListOutput::workingNameOf(const std::string& fileName) {
    return fileName + "." + std::to_string(::getpid()) + ".tmp";
}

ListOutput::~ListOutput() {
    // An output never closed (its run ended by a failure) leaves the earlier file as it was.
    discard();
}

void ListOutput::switchOn() { on_ = true; }

void ListOutput::switchOff() {
    flush();
    on_ = false;
}

bool ListOutput::openFile(const std::string& fileName) {
    closeFile();
    Result<std::unique_ptr<File>> file =
        files_.open(workingNameOf(fileName), OpenMode::CreateWorking);
    if (!file.ok()) {
        failures_.raise(failures::termCreateError(fileName, file.status.osCode()));
        return false;
    }
    file_ = std::move(file.value);
    fileName_ = fileName;
    size_ = 0;
    sentToDisk_ = 0;
    return true;
}

void ListOutput::closeFile() {
    flush();
    if (!file_) return;
    IoResult r = file_->sync();
    file_.reset();
    if (r.ok()) r = files_.rename(workingNameOf(fileName_), fileName_);
    if (!r.ok()) {
        discard();
        failures_.raise(failures::writeError(fileName_, r.osCode()));
        return;
    }
    // Where the folder cannot be synced the file is still complete under its name.
    const std::size_t slash = fileName_.find_last_of('/');
    static_cast<void>(files_.syncFolder(slash == std::string::npos ? std::string(".")
                                                                   : fileName_.substr(0, slash)));
    forget();
}

void ListOutput::line(const std::string& text) {
    if (!on_ || !file_) return;
    pending_ += "\r\n";
    pending_ += text;
    if (pending_.size() >= kBlockBytes) flush();
}

void ListOutput::flush() {
    if (pending_.empty() || !file_) return;
    if (send(pending_)) pending_.clear();
}

bool ListOutput::send(std::string_view bytes) {
    if (IoResult r = file_->writeAt(size_, bytes.data(), bytes.size()); !r.ok()) {
        // The working file goes before the report, which may end the process.
        const std::string fileName = fileName_;
        discard();
        failures_.raise(failures::writeError(fileName, r.osCode()));
        return false;
    }
    size_ += bytes.size();
    // On its way to the disk a few blocks at a time, so that the sync at the close waits for
    // little.
    if (size_ - sentToDisk_ >= kWritebackBytes) {
        file_->startWriteback(sentToDisk_, size_ - sentToDisk_);
        sentToDisk_ = size_;
    }
    return true;
}

void ListOutput::lines(std::string_view formatted) {
    if (!on_ || !file_) return;
    // Lines joined into a block of their own are written as they are, without a copy.
    if (pending_.empty() && formatted.size() >= kBlockBytes) {
        static_cast<void>(send(formatted));
        return;
    }
    pending_ += formatted;
    if (pending_.size() >= kBlockBytes) flush();
}

void ListOutput::discard() {
    if (fileName_.empty()) return;
    file_.reset();
    static_cast<void>(files_.remove(workingNameOf(fileName_)));
    forget();
}

void ListOutput::forget() {
    file_.reset();
    fileName_.clear();
    pending_.clear();
    size_ = 0;
    sentToDisk_ = 0;
}

}  // namespace qtc
