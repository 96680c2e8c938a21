#pragma once
// A file system for fault tests: passes every call through to another file system (the real
// one by default) and fails on demand, so tests of a full disk, a failing read or a refused
// open need no special machine. The settings apply at once to every file opened through it.

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>

#include "base/file_io.h"

namespace qtc {

class FaultyFileSystem : public FileSystem {
  public:
    struct Faults {
        int openError = 0;                       // every open fails with this errno
        std::uint64_t writeBudget = UINT64_MAX;  // bytes that may still be written
        int writeError = ENOSPC;                 // once the budget is spent
        // When set, only files whose path holds this text spend the budget (a full disk for
        // one folder); others are written as they come.
        std::string budgetOnlyFor;
        int readError = 0;  // every read fails with this errno
        // Reads see the file end at this offset; may be changed while another thread reads.
        std::atomic<std::uint64_t> readLimit{UINT64_MAX};
        int truncateError = 0;
        int syncError = 0;
        // A change of owner and group refused with this errno (EPERM: not root); the mode is
        // set all the same, as on the real system.
        int ownerError = 0;
        // A read of more bytes than this throws std::bad_alloc, as allocating its buffer would.
        std::uint64_t outOfMemoryAbove = UINT64_MAX;
        // The process kills itself with SIGKILL just before its change number `killAtChange`
        // (1: the first) through this file system: a write, truncation, sync, rename or
        // removal. 0: never. `changes` counts them.
        std::int64_t killAtChange = 0;
        std::atomic<std::int64_t> changes{0};
        // Counts one change, and ends the process at the chosen one.
        void change();
    };

    explicit FaultyFileSystem(FileSystem& inner = realFileSystem());
    Result<std::unique_ptr<File>> open(const std::string& path, OpenMode mode) override;
    IoResult rename(const std::string& from, const std::string& to) override {
        faults_->change();
        return inner_.rename(from, to);
    }
    IoResult renameNoReplace(const std::string& from, const std::string& to) override {
        faults_->change();
        return inner_.renameNoReplace(from, to);
    }
    IoResult remove(const std::string& path) override {
        faults_->change();
        return inner_.remove(path);
    }
    IoResult makeFolder(const std::string& path) override { return inner_.makeFolder(path); }
    IoResult syncFolder(const std::string& path) override { return inner_.syncFolder(path); }
    bool isLink(const std::string& path) override { return inner_.isLink(path); }
    void discardWorkingFiles() override { inner_.discardWorkingFiles(); }

    // Change faults at any time; `faults().writeBudget = 0` makes the next write fail.
    Faults& faults() { return *faults_; }
    void reset() {
        Faults& f = *faults_;
        f.openError = 0;
        f.writeBudget = UINT64_MAX;
        f.writeError = ENOSPC;
        f.budgetOnlyFor.clear();
        f.readError = 0;
        f.readLimit = UINT64_MAX;
        f.truncateError = 0;
        f.syncError = 0;
        f.ownerError = 0;
        f.outOfMemoryAbove = UINT64_MAX;
        f.killAtChange = 0;
        f.changes = 0;
    }

  private:
    FileSystem& inner_;
    std::shared_ptr<Faults> faults_;
};

}  // namespace qtc
