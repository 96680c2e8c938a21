#include "tables/file_io.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace qtc {

namespace {

class PosixFile : public File {
  public:
    explicit PosixFile(int fd) : fd_(fd) {}
    ~PosixFile() override { ::close(fd_); }  // closing the descriptor releases the lock
    PosixFile(const PosixFile&) = delete;
    PosixFile& operator=(const PosixFile&) = delete;

    int readAt(std::uint64_t offset, void* buf, std::size_t n, std::size_t* got) override {
        auto* p = static_cast<char*>(buf);
        std::size_t done = 0;
        while (done < n) {
            const ssize_t r = ::pread(fd_, p + done, n - done, static_cast<off_t>(offset + done));
            if (r < 0) {
                if (errno == EINTR) continue;
                *got = done;
                return errno;
            }
            if (r == 0) break;  // end of file: a short read is not an error here
            done += static_cast<std::size_t>(r);
        }
        *got = done;
        return 0;
    }

    int writeAt(std::uint64_t offset, const void* buf, std::size_t n) override {
        const auto* p = static_cast<const char*>(buf);
        std::size_t done = 0;
        while (done < n) {
            const ssize_t r = ::pwrite(fd_, p + done, n - done, static_cast<off_t>(offset + done));
            if (r < 0) {
                if (errno == EINTR) continue;
                return errno;
            }
            if (r == 0) return ENOSPC;
            done += static_cast<std::size_t>(r);
        }
        return 0;
    }

    int truncate(std::uint64_t size) override {
        while (::ftruncate(fd_, static_cast<off_t>(size)) != 0) {
            if (errno != EINTR) return errno;
        }
        return 0;
    }

    int size(std::uint64_t* out) override {
        struct stat st {};
        if (::fstat(fd_, &st) != 0) return errno;
        *out = static_cast<std::uint64_t>(st.st_size);
        return 0;
    }

    int sync() override { return ::fsync(fd_) == 0 ? 0 : errno; }

  private:
    int fd_;
};

// flock on the descriptor just opened: each open file description holds its own lock, so a
// second open of the same file inside this process is refused as well as one from outside.
int lockExclusive(int fd) {
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

class PosixFileSystem : public FileSystem {
  public:
    std::unique_ptr<File> open(const std::string& path, OpenMode mode, int* err) override {
        int flags = O_CLOEXEC;
        switch (mode) {
            case OpenMode::ExclusiveReadWrite:
                flags |= O_RDWR;
                break;
            case OpenMode::CreateExclusive:
                // No O_TRUNC: the file is emptied only once the lock is ours, so a table that
                // another holder has open is never cut from under it.
                flags |= O_RDWR | O_CREAT;
                break;
            case OpenMode::CreateShared:
                flags |= O_WRONLY | O_CREAT | O_TRUNC;
                break;
        }
        int fd;
        do {
            fd = ::open(path.c_str(), flags, 0666);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            *err = errno;
            return nullptr;
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            *err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
            ::close(fd);
            return nullptr;
        }
        if (mode != OpenMode::CreateShared) {
            if (int e = lockExclusive(fd); e != 0) {
                ::close(fd);
                *err = e;
                return nullptr;
            }
            if (mode == OpenMode::CreateExclusive && ::ftruncate(fd, 0) != 0) {
                *err = errno;
                ::close(fd);
                return nullptr;
            }
        }
        *err = 0;
        return std::make_unique<PosixFile>(fd);
    }
};

}  // namespace

int FileSystem::rename(const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

FileSystem& realFileSystem() {
    static PosixFileSystem fs;
    return fs;
}

int osCodeFor(int err) {
    switch (err) {
        case EWOULDBLOCK:
#if EAGAIN != EWOULDBLOCK
        case EAGAIN:
#endif
        case EACCES:
        case EPERM:
            return 32;  // sharing violation: in use, or no access
        case ENOENT:
            return 2;  // file not found
        case ENOTDIR:
            return 3;  // path not found
        default:
            return err;
    }
}

}  // namespace qtc
