#pragma once
// The one small file interface the engine uses: the real POSIX form, and a form for tests
// that fails on demand. Errors are errno values; the engine maps them to failure codes.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace qtc {

class File {
public:
    virtual ~File() = default;
    // Each returns 0 on success or an errno value.
    virtual int readAt(std::uint64_t offset, void* buf, std::size_t n, std::size_t* got) = 0;
    virtual int writeAt(std::uint64_t offset, const void* buf, std::size_t n) = 0;
    virtual int truncate(std::uint64_t size) = 0;
    virtual int size(std::uint64_t* out) = 0;
    virtual int sync() = 0;
};

enum class OpenMode {
    ExclusiveReadWrite,  // existing file, read-write, non-blocking exclusive flock
    CreateExclusive,     // create or empty, read-write, exclusive flock
    CreateShared,        // create or empty for writing (list output); others may read
};

class FileSystem {
public:
    virtual ~FileSystem() = default;
    // nullptr with *err set when refused; EWOULDBLOCK from the lock means "in use".
    virtual std::unique_ptr<File> open(const std::string& path, OpenMode mode, int* err) = 0;
    // Puts `from` in the place of `to` in one step: a process killed meanwhile leaves one or
    // the other, never a mix. 0 or an errno value. The real rename(2) unless overridden.
    virtual int rename(const std::string& from, const std::string& to);
};

FileSystem& realFileSystem();

// Operating-system code of a failure report for an errno: in use or no access 32,
// missing 2, path not found 3, others as errno gives them.
int osCodeFor(int err);

}  // namespace qtc
