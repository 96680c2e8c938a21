#include "testing/faulty_file_system.h"

#include <algorithm>

namespace qtc {

namespace {

class FaultyFile : public File {
  public:
    FaultyFile(std::unique_ptr<File> inner, std::shared_ptr<FaultyFileSystem::Faults> faults)
        : inner_(std::move(inner)), faults_(std::move(faults)) {}

    int readAt(std::uint64_t offset, void* buf, std::size_t n, std::size_t* got) override {
        if (faults_->readError != 0) {
            *got = 0;
            return faults_->readError;
        }
        if (offset >= faults_->readLimit) {
            *got = 0;
            return 0;
        }
        n = static_cast<std::size_t>(std::min<std::uint64_t>(n, faults_->readLimit - offset));
        return inner_->readAt(offset, buf, n, got);
    }

    // A write beyond the budget writes what fits, as a disk that fills up part way does.
    int writeAt(std::uint64_t offset, const void* buf, std::size_t n) override {
        const std::uint64_t allowed = std::min<std::uint64_t>(n, faults_->writeBudget);
        if (allowed > 0) {
            if (int e = inner_->writeAt(offset, buf, static_cast<std::size_t>(allowed)); e != 0) {
                return e;
            }
            faults_->writeBudget -= allowed;
            faults_->bytesWritten += allowed;
        }
        return allowed < n ? faults_->writeError : 0;
    }

    int truncate(std::uint64_t size) override {
        return faults_->truncateError != 0 ? faults_->truncateError : inner_->truncate(size);
    }
    int size(std::uint64_t* out) override {
        return faults_->sizeError != 0 ? faults_->sizeError : inner_->size(out);
    }
    int sync() override { return faults_->syncError != 0 ? faults_->syncError : inner_->sync(); }

  private:
    std::unique_ptr<File> inner_;
    std::shared_ptr<FaultyFileSystem::Faults> faults_;
};

}  // namespace

FaultyFileSystem::FaultyFileSystem(FileSystem& inner)
    : inner_(inner), faults_(std::make_shared<Faults>()) {}

std::unique_ptr<File> FaultyFileSystem::open(const std::string& path, OpenMode mode, int* err) {
    if (faults_->openError != 0) {
        *err = faults_->openError;
        return nullptr;
    }
    std::unique_ptr<File> f = inner_.open(path, mode, err);
    if (!f) return nullptr;
    return std::make_unique<FaultyFile>(std::move(f), faults_);
}

}  // namespace qtc
