/*
 * Wraps the files of another file system and decides, call by call, whether an operation goes
 * through or is answered with a chosen error. The file system and the files it opens share one
 * Faults object, so a setting changed after an open acts on the file's next call, and the settings
 * live as long as the last such file. Writes, truncations and syncs are counted before their
 * faults are looked at, so a refused one counts as well.
 */
#include "testing/faulty_file_system.h"

#include <signal.h>

#include <algorithm>
#include <new>

namespace qtc {

void FaultyFileSystem::Faults::change() {
    // The count goes up first, so killAtChange 1 stops the process before the first change reaches
    // the inner file system, and 0 never matches a count that starts at 0. SIGKILL cannot be
    // caught: no destructor or flush runs.
    if (++changes == killAtChange) ::raise(SIGKILL);
}

namespace {

class FaultyFile : public File {
  public:
    FaultyFile(std::unique_ptr<File> inner, std::shared_ptr<FaultyFileSystem::Faults> faults,
               std::string path)
        : inner_(std::move(inner)), faults_(std::move(faults)), path_(std::move(path)) {}

    IoResult readAt(std::uint64_t offset, void* buf, std::size_t n, std::size_t* got) override {
        if (n > faults_->outOfMemoryAbove) throw std::bad_alloc();
        if (faults_->readError != 0) {
            *got = 0;
            return IoResult::fromErrno(faults_->readError);
        }
        // Read once, so a limit moved by another thread between the test and the subtraction
        // cannot make limit - offset wrap.
        const std::uint64_t limit = faults_->readLimit;
        if (offset >= limit) {
            *got = 0;
            return {};
        }
        // With a limit of 100, a read of 32 bytes at offset 90 is cut to 10.
        n = static_cast<std::size_t>(std::min<std::uint64_t>(n, limit - offset));
        return inner_->readAt(offset, buf, n, got);
    }

    // A write beyond the budget writes what fits, as a disk that fills up part way does.
    IoResult writeAt(std::uint64_t offset, const void* buf, std::size_t n) override {
        faults_->change();
        if (!faults_->budgetOnlyFor.empty() &&
            path_.find(faults_->budgetOnlyFor) == std::string::npos) {
            return inner_->writeAt(offset, buf, n);
        }
        // With 10 bytes of budget left, a write of 16 stores 10, leaves a budget of 0 and returns
        // writeError. An error of the inner file returns first and spends nothing.
        const std::uint64_t allowed = std::min<std::uint64_t>(n, faults_->writeBudget);
        if (allowed > 0) {
            const IoResult r = inner_->writeAt(offset, buf, static_cast<std::size_t>(allowed));
            if (!r.ok()) return r;
            faults_->writeBudget -= allowed;
        }
        return allowed < n ? IoResult::fromErrno(faults_->writeError) : IoResult{};
    }

    IoResult truncate(std::uint64_t size) override {
        faults_->change();
        if (faults_->truncateError != 0) return IoResult::fromErrno(faults_->truncateError);
        return inner_->truncate(size);
    }
    IoResult size(std::uint64_t* out) override { return inner_->size(out); }
    IoResult sync() override {
        faults_->change();
        if (faults_->syncError != 0) return IoResult::fromErrno(faults_->syncError);
        return inner_->sync();
    }

    IoResult rights(FileRights* out) override { return inner_->rights(out); }
    IoResult setRights(const FileRights& rights) override {
        if (faults_->ownerError == 0) return inner_->setRights(rights);
        // The mode goes in with the present owner and group, then the refusal is reported.
        FileRights now;
        if (IoResult r = inner_->rights(&now); !r.ok()) return r;
        if (IoResult r = inner_->setRights({rights.mode, now.owner, now.group}); !r.ok()) return r;
        return IoResult::fromErrno(faults_->ownerError);
    }

  private:
    std::unique_ptr<File> inner_;
    std::shared_ptr<FaultyFileSystem::Faults> faults_;
    std::string path_;
};

}  // namespace

FaultyFileSystem::FaultyFileSystem(FileSystem& inner)
    : inner_(inner), faults_(std::make_shared<Faults>()) {}

Result<std::unique_ptr<File>> FaultyFileSystem::open(const std::string& path, OpenMode mode) {
    if (faults_->openError != 0) return {nullptr, IoResult::fromErrno(faults_->openError)};
    Result<std::unique_ptr<File>> opened = inner_.open(path, mode);
    if (!opened.ok()) return opened;
    return {std::make_unique<FaultyFile>(std::move(opened.value), faults_, path), {}};
}

}  // namespace qtc
