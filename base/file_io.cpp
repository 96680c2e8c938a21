#include "base/file_io.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace qtc {

int IoResult::osCode() const { return kind_ == kOs ? osCodeFor(err_) : 0; }

namespace {

IoResult lastError() { return IoResult::fromErrno(errno); }

// Closes the descriptor when it goes out of scope; moves, never copies.
class Descriptor {
  public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);  // closing the descriptor releases its lock
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Gives up the descriptor to a new owner.
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

  private:
    int fd_;
};

class PosixFile : public File {
  public:
    explicit PosixFile(int fd) : fd_(fd) {}  // takes the descriptor over

    IoResult readAt(std::uint64_t offset, void* buf, std::size_t n, std::size_t* got) override {
        auto* p = static_cast<char*>(buf);
        std::size_t done = 0;
        while (done < n) {
            const ssize_t r =
                ::pread(fd_.get(), p + done, n - done, static_cast<off_t>(offset + done));
            if (r < 0) {
                if (errno == EINTR) continue;
                *got = done;
                return lastError();
            }
            if (r == 0) break;  // end of file: a short read is not an error here
            done += static_cast<std::size_t>(r);
        }
        *got = done;
        return {};
    }

    IoResult writeAt(std::uint64_t offset, const void* buf, std::size_t n) override {
        const auto* p = static_cast<const char*>(buf);
        std::size_t done = 0;
        while (done < n) {
            const ssize_t r =
                ::pwrite(fd_.get(), p + done, n - done, static_cast<off_t>(offset + done));
            if (r < 0) {
                if (errno == EINTR) continue;
                return lastError();
            }
            if (r == 0) return IoResult::fromErrno(ENOSPC);
            done += static_cast<std::size_t>(r);
        }
        return {};
    }

    IoResult truncate(std::uint64_t size) override {
        while (::ftruncate(fd_.get(), static_cast<off_t>(size)) != 0) {
            if (errno != EINTR) return lastError();
        }
        return {};
    }

    IoResult size(std::uint64_t* out) override {
        struct stat st {};
        if (::fstat(fd_.get(), &st) != 0) return lastError();
        *out = static_cast<std::uint64_t>(st.st_size);
        return {};
    }

    IoResult sync() override { return ::fsync(fd_.get()) == 0 ? IoResult{} : lastError(); }

    IoResult rights(FileRights* out) override {
        struct stat st {};
        if (::fstat(fd_.get(), &st) != 0) return lastError();
        *out = {static_cast<unsigned>(st.st_mode & 07777), static_cast<unsigned>(st.st_uid),
                static_cast<unsigned>(st.st_gid)};
        return {};
    }

    IoResult setRights(const FileRights& rights) override {
        IoResult owned;
        if (::fchown(fd_.get(), rights.owner, rights.group) != 0) {
            owned = lastError();
            // An owner may still give the file a group of theirs.
            if (owned.error() == EPERM) {
                static_cast<void>(::fchown(fd_.get(), static_cast<uid_t>(-1), rights.group));
            }
        }
        if (::fchmod(fd_.get(), rights.mode) != 0) return owned.ok() ? lastError() : owned;
        return owned;
    }

    void dropCachedPages() override {
        static_cast<void>(::posix_fadvise(fd_.get(), 0, 0, POSIX_FADV_DONTNEED));
    }

    void startWriteback(std::uint64_t offset, std::uint64_t n) override {
        static_cast<void>(::sync_file_range(fd_.get(), static_cast<off_t>(offset),
                                            static_cast<off_t>(n), SYNC_FILE_RANGE_WRITE));
    }

  private:
    Descriptor fd_;
};

// flock on the descriptor just opened: each open file description holds its own lock, so a
// second open of the same file inside this process is refused as well as one from outside.
IoResult lockExclusive(int fd) {
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EINTR) return lastError();
    }
    return {};
}

int openFlags(OpenMode mode) {
    switch (mode) {
        case OpenMode::ExclusiveReadWrite:
            return O_RDWR;
        case OpenMode::CreateExclusive:
            // No O_TRUNC: the file is emptied only once the lock is ours, so a table that
            // another holder has open is never cut from under it.
            return O_RDWR | O_CREAT;
        case OpenMode::CreateNew:
        case OpenMode::CreateWorking:
            // O_EXCL decides atomically whether the file exists, and with it a link under the
            // name is never followed.
            return O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW;
        case OpenMode::ReadShared:
            return O_RDONLY;
        case OpenMode::AppendNew:
            return O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW;
        case OpenMode::Append:
            // pwrite on a descriptor opened with O_APPEND writes at the end on this system.
            return O_WRONLY | O_APPEND | O_NOFOLLOW;
    }
    return O_RDONLY;
}

bool locks(OpenMode mode) {
    return mode == OpenMode::ExclusiveReadWrite || mode == OpenMode::CreateExclusive ||
           mode == OpenMode::CreateNew || mode == OpenMode::CreateWorking;
}

// Closes the files given to it, one after the other, on a thread started with the first.
class BackgroundCloser {
  public:
    BackgroundCloser() = default;
    BackgroundCloser(const BackgroundCloser&) = delete;
    BackgroundCloser& operator=(const BackgroundCloser&) = delete;
    ~BackgroundCloser() {
        {
            const std::lock_guard<std::mutex> hold(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

    void take(std::unique_ptr<File> file) {
        {
            const std::lock_guard<std::mutex> hold(mutex_);
            waiting_.push_back(std::move(file));
            if (!thread_.joinable()) {
                try {
                    thread_ = std::thread([this] { closeAll(); });
                } catch (const std::system_error&) {
                    // No thread to be had: closed here, as any other file.
                    waiting_.clear();
                    return;
                }
            }
        }
        wake_.notify_all();
    }

    void waitUntilClosed() {
        std::unique_lock<std::mutex> hold(mutex_);
        done_.wait(hold, [this] { return waiting_.empty() && !closing_; });
    }

  private:
    void closeAll() {
        std::unique_lock<std::mutex> hold(mutex_);
        for (;;) {
            wake_.wait(hold, [this] { return stopping_ || !waiting_.empty(); });
            if (waiting_.empty()) return;  // stopping, and nothing left to close
            std::vector<std::unique_ptr<File>> now;
            now.swap(waiting_);
            closing_ = true;
            hold.unlock();
            now.clear();
            hold.lock();
            closing_ = false;
            done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::vector<std::unique_ptr<File>> waiting_;
    bool closing_ = false;  // files taken from waiting_ are being closed
    bool stopping_ = false;
    std::thread thread_;
};

class PosixFileSystem : public FileSystem {
  public:
    void releaseReplaced(std::unique_ptr<File> file) override { closer_.take(std::move(file)); }
    void waitForReleases() override { closer_.waitUntilClosed(); }

    Result<std::unique_ptr<File>> open(const std::string& path, OpenMode mode) override {
        // unlink removes a link itself, never what it points to.
        if (mode == OpenMode::CreateWorking && ::unlink(path.c_str()) != 0 && errno != ENOENT) {
            return {nullptr, lastError()};
        }
        int raw;
        do {
            // Without blocking: opening a FIFO someone put under a table's name would wait for
            // a writer for ever; it is refused below as not a regular file.
            raw = ::open(path.c_str(), openFlags(mode) | O_CLOEXEC | O_NONBLOCK, 0666);
        } while (raw < 0 && errno == EINTR);
        if (raw < 0) return {nullptr, lastError()};
        Descriptor fd(raw);
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
            return {nullptr, IoResult::fromErrno(S_ISDIR(st.st_mode) ? EISDIR : EINVAL)};
        }
        const int flags = ::fcntl(fd.get(), F_GETFL);
        if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
            return {nullptr, lastError()};
        }
        if (locks(mode)) {
            if (IoResult r = lockExclusive(fd.get()); !r.ok()) return {nullptr, r};
            if (mode == OpenMode::CreateExclusive && ::ftruncate(fd.get(), 0) != 0) {
                return {nullptr, lastError()};
            }
        }
        if (mode == OpenMode::CreateWorking) workingFileMade(path);
        return {std::make_unique<PosixFile>(fd.release()), {}};
    }

  private:
    BackgroundCloser closer_;
};

}  // namespace

IoResult FileSystem::rename(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return lastError();
    workingFileGone(from);
    return {};
}

bool isSpecialFile(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return false;
    return !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode);
}

IoResult writeWholeFile(FileSystem& files, const std::string& working, const std::string& path,
                        std::string_view bytes, bool replace,
                        const std::vector<std::string>& rightsFrom) {
    // A device, FIFO or folder under the name is never replaced by a file.
    if (isSpecialFile(path)) return IoResult::fromErrno(EINVAL);
    Result<std::unique_ptr<File>> out = files.open(working, OpenMode::CreateWorking);
    if (!out.ok()) return out.status;
    for (const std::string& model : rightsFrom) {
        Result<std::unique_ptr<File>> original = files.open(model, OpenMode::ReadShared);
        if (!original.ok()) continue;
        // An owner that cannot be given (not root) still leaves the mode set.
        static_cast<void>(keepRights(*original.value, *out.value));
        break;
    }
    IoResult r = out.value->writeAt(0, bytes.data(), bytes.size());
    if (r.ok()) r = out.value->sync();
    out.value.reset();
    if (r.ok()) r = replace ? files.rename(working, path) : files.renameNoReplace(working, path);
    if (!r.ok()) static_cast<void>(files.remove(working));
    return r;
}

IoResult FileSystem::renameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        workingFileGone(from);
        return {};
    }
    if (errno != EINVAL && errno != ENOSYS) return lastError();
    // A file system without the no-replace rename: a hard link fails just as well on a name
    // that exists.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        workingFileGone(from);
        return {};
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) return lastError();
    // Nor hard links (network shares through SMB or FUSE clients): the name is looked at, then
    // the file renamed. Another program creating the name between the two is not seen there.
    struct stat existing {};
    if (::lstat(to.c_str(), &existing) == 0) return IoResult::fromErrno(EEXIST);
    if (errno != ENOENT) return lastError();
    if (::rename(from.c_str(), to.c_str()) != 0) return lastError();
    workingFileGone(from);
    return {};
}

IoResult FileSystem::remove(const std::string& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return lastError();
    workingFileGone(path);
    return {};
}

bool FileSystem::isLink(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

void FileSystem::discardWorkingFiles() {
    const std::vector<std::string> left = working_;
    for (const std::string& path : left) static_cast<void>(remove(path));
    working_.clear();
}

void FileSystem::workingFileMade(const std::string& path) {
    workingFileGone(path);
    working_.push_back(path);
}

void FileSystem::workingFileGone(const std::string& path) { std::erase(working_, path); }

IoResult FileSystem::makeFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0777) == 0) return {};
    const int err = errno;
    struct stat st {};
    if (err == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return IoResult::fromErrno(err);
}

IoResult FileSystem::syncFolder(const std::string& path) {
    const int raw = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (raw < 0) return lastError();
    const Descriptor fd(raw);
    return ::fsync(fd.get()) == 0 ? IoResult{} : lastError();
}

FileSystem& realFileSystem() {
    static PosixFileSystem fs;
    return fs;
}

int osCodeFor(int err) {
    // The older system's numbers for the failures this system meets.
    struct Code {
        int err;
        int dos;
    };
    static constexpr Code kCodes[] = {
        {ENOENT, 2},          // file not found
        {ENOTDIR, 3},         // path not found
        {EMFILE, 4},          // too many open files
        {ENFILE, 4},          //
        {EACCES, 5},          // access denied
        {EPERM, 5},           //
        {EISDIR, 5},          //
        {EBADF, 6},           // invalid handle
        {ENOMEM, 8},          // not enough memory
        {EROFS, 19},          // write-protected
        {EIO, 31},            // general failure of the device
        {EWOULDBLOCK, 32},    // sharing violation: another holder has the file (its lock)
        {EBUSY, 32},          //
        {ETXTBSY, 32},        //
        {EDEADLK, 33},        // lock violation
        {EEXIST, 80},         // the file exists
        {EINVAL, 87},         // invalid parameter
        {ENOSPC, 112},        // disk full
        {EDQUOT, 112},        //
        {ENAMETOOLONG, 206},  // name too long
        {EFBIG, 223},         // file too large
    };
    for (const Code& c : kCodes) {
        if (c.err == err) return c.dos;
    }
#if EAGAIN != EWOULDBLOCK
    if (err == EAGAIN) return 32;
#endif
    return err;
}

bool heldByAnotherProgram(FileSystem& files, const std::string& path) {
    const Result<std::unique_ptr<File>> opened = files.open(path, OpenMode::ExclusiveReadWrite);
    if (opened.ok() || !opened.status.isOsError()) return false;
    const int code = osCodeFor(opened.status.error());
    return code == kOsCodeInUse || code == kOsCodeNoAccess;
}

IoResult keepRights(File& original, File& made) {
    FileRights rights;
    if (IoResult r = original.rights(&rights); !r.ok()) return r;
    return made.setRights(rights);
}

std::string rightsNotKeptMessage(const std::string& fileName, const IoResult& why) {
    const int err = why.isOsError() ? why.error() : EIO;
    return "The table " + fileName +
           " could not be given the owner, group and permissions of the file it replaces or "
           "copies (" +
           std::strerror(err) +
           "). It is written all the same: check who may read it. Only the administrator can "
           "give a file another owner.";
}

std::string resolvedTablePath(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return path;  // a dangling link: the open that follows says why
    std::string out(resolved);
    std::free(resolved);
    return out;
}

}  // namespace qtc
