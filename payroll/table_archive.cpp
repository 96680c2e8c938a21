#include "payroll/table_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace qtc {

namespace {

namespace fs = std::filesystem;

// On-disk header values of a dBase III file (must not change).
constexpr std::size_t kHeaderSize = 32;
constexpr std::size_t kRecordCountOffset = 4;
constexpr std::size_t kHeaderLengthOffset = 8;
constexpr std::size_t kRecordLengthOffset = 10;
constexpr unsigned char kEndOfFile = 0x1A;

constexpr std::size_t kCopyChunk = 1 << 20;

// Closes the descriptor when it goes out of scope.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

int readFully(int fd, std::uint64_t offset, char* buf, std::size_t n) {
    while (n > 0) {
        const ssize_t got = ::pread(fd, buf, n, static_cast<off_t>(offset));
        if (got < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (got == 0) return EIO;  // the file is shorter than its header promised
        buf += got;
        offset += static_cast<std::uint64_t>(got);
        n -= static_cast<std::size_t>(got);
    }
    return 0;
}

int writeFully(int fd, const char* buf, std::size_t n) {
    while (n > 0) {
        const ssize_t put = ::write(fd, buf, n);
        if (put < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        buf += put;
        n -= static_cast<std::size_t>(put);
    }
    return 0;
}

void putLittleEndian(char* at, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) at[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::string stampOf(const DateTime& t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d_%02d%02d%02d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    return buf;
}

std::string errorText(int err) { return std::strerror(err); }

// Gives `from` the name `to` unless a file of that name exists (EEXIST then). Returns 0 or an
// errno value.
int renameNoReplace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without the no-replace rename: a hard link fails just as well on a name
    // that exists.
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    ::unlink(from.c_str());
    return 0;
}

}  // namespace

ArchiveResult archiveTableCopy(const std::string& tablePath, std::int64_t recordCount,
                               int recordLength, const DateTime& now) {
    const fs::path table(tablePath);
    const fs::path folder = table.parent_path() / "archive";
    std::error_code ec;
    fs::create_directory(folder, ec);
    if (ec || !fs::is_directory(folder))
        return {{},
                "the folder " + folder.string() + " cannot be made (" +
                    (ec ? ec.message() : std::string("a file of that name is in the way")) + ")"};

    Fd src;
    src.fd = ::open(tablePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (src.fd < 0) return {{}, tablePath + " cannot be read (" + errorText(errno) + ")"};
    char header[kHeaderSize];
    if (int err = readFully(src.fd, 0, header, kHeaderSize))
        return {{}, tablePath + " cannot be read (" + errorText(err) + ")"};
    const std::size_t headerLength =
        static_cast<unsigned char>(header[kHeaderLengthOffset]) |
        (static_cast<std::size_t>(static_cast<unsigned char>(header[kHeaderLengthOffset + 1]))
         << 8);
    if (headerLength < kHeaderSize || recordLength <= 0 || recordCount < 0)
        return {{}, tablePath + " has a damaged header"};
    const std::uint64_t recordBytes =
        static_cast<std::uint64_t>(recordCount) * static_cast<std::uint64_t>(recordLength);
    const std::uint64_t expected = headerLength + recordBytes + 1;

    // Header and descriptors as stored, with the count and record length the engine uses.
    std::string head(headerLength, '\0');
    if (int err = readFully(src.fd, 0, head.data(), headerLength))
        return {{}, tablePath + " cannot be read (" + errorText(err) + ")"};
    putLittleEndian(head.data() + kRecordCountOffset, static_cast<std::uint64_t>(recordCount), 4);
    putLittleEndian(head.data() + kRecordLengthOffset, static_cast<std::uint64_t>(recordLength), 2);

    // Written under a working name first and renamed once complete, so a copy under an archive
    // name is always whole. A working file left by a killed clear is never a whole copy (its
    // clear never emptied the table) and goes now; this program holds the table exclusively,
    // so no other clear is writing one.
    const std::string stem = table.stem().string();
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > stem.size() + 5 && name.compare(0, stem.size(), stem) == 0 &&
            name.compare(name.size() - 5, 5, ".part") == 0)
            fs::remove(entry.path(), ec);
    }
    const std::string base = stem + "_" + stampOf(now);
    const fs::path part = folder / (base + ".part");
    Fd dst;
    dst.fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (dst.fd < 0)
        return {{}, "the copy " + part.string() + " cannot be made (" + errorText(errno) + ")"};

    auto fail = [&](const std::string& why) {
        ::close(dst.fd);
        dst.fd = -1;
        ::unlink(part.c_str());
        return ArchiveResult{{},
                             "the copy " + part.string() + " could not be written (" + why + ")"};
    };

    if (int err = writeFully(dst.fd, head.data(), head.size())) return fail(errorText(err));
    std::string chunk;
    for (std::uint64_t done = 0; done < recordBytes;) {
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(kCopyChunk, recordBytes - done));
        chunk.resize(n);
        if (int err = readFully(src.fd, headerLength + done, chunk.data(), n))
            return fail("reading " + tablePath + ": " + errorText(err));
        if (int err = writeFully(dst.fd, chunk.data(), n)) return fail(errorText(err));
        done += n;
    }
    const char eof = static_cast<char>(kEndOfFile);
    if (int err = writeFully(dst.fd, &eof, 1)) return fail(errorText(err));
    if (::fsync(dst.fd) != 0) return fail(errorText(errno));
    struct stat st {};
    if (::fstat(dst.fd, &st) != 0) return fail(errorText(errno));
    if (static_cast<std::uint64_t>(st.st_size) != expected)
        return fail("it holds " + std::to_string(st.st_size) + " bytes instead of " +
                    std::to_string(expected));

    // Never over an earlier copy: the names of one second get _2, _3 and so on.
    fs::path copy;
    for (int n = 1;; ++n) {
        copy = folder / (n == 1 ? base + ".dbf" : base + "_" + std::to_string(n) + ".dbf");
        const int err = renameNoReplace(part, copy);
        if (err == 0) break;
        if (err != EEXIST) return fail("naming it " + copy.string() + ": " + errorText(err));
    }

    // The new name must survive a crash too.
    Fd dir;
    dir.fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir.fd >= 0) ::fsync(dir.fd);
    return {copy.string(), {}};
}

}  // namespace qtc
