#include "dbf/dbf_file.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "base/field_text.h"

namespace qtc {

namespace {

constexpr std::size_t kCacheBytes = 256 * 1024;   // records read ahead per block
constexpr std::size_t kChunkBytes = 1024 * 1024;  // records read per chunk by pack and copy

std::uint32_t le16(const unsigned char* p) { return p[0] | (std::uint32_t(p[1]) << 8); }
void put16(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
void put32(unsigned char* p, std::uint32_t v) {
    put16(p, v);
    put16(p + 2, v >> 16);
}

// The header's 32-bit record count field for a count.
std::uint32_t recordCountField(std::int64_t count) {
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(count, 0, 0xFFFFFFFF));
}

// Version marks read as plain tables. The memo-table marks are accepted only because a table
// without memo fields has the plain layout; a memo field is an unknown type and rejected.
bool knownVersion(unsigned char v) { return v == 0x03 || v == 0x83 || v == 0x8B || v == 0xF5; }

void stampDate(unsigned char* header, const DateTime& today) {
    header[1] = static_cast<unsigned char>(std::clamp(today.year - 1900, 0, 255));
    header[2] = static_cast<unsigned char>(std::clamp(today.month, 1, 12));
    header[3] = static_cast<unsigned char>(std::clamp(today.day, 1, 31));
}

// Parses one descriptor; false when the file is not a table we read.
bool parseDescriptor(const unsigned char* d, FieldDesc* f) {
    std::size_t len = 0;
    while (len < dbf::kNameBytes && d[len] != 0) ++len;
    std::string name(reinterpret_cast<const char*>(d), len);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (name.size() > dbf::kMaxNameLength) name.resize(dbf::kMaxNameLength);
    if (name.empty()) return false;
    for (char& c : name) c = upperAscii(c);
    f->name = std::move(name);
    const unsigned char w = d[16], dec = d[17];
    switch (upperAscii(static_cast<char>(d[11]))) {
        case 'C':
            f->type = FieldType::Character;
            f->width = w + dec * 256;
            f->decimals = 0;
            break;
        case 'N':
            f->type = FieldType::Numeric;
            f->width = w;
            f->decimals = dec;
            // Decimals must leave room in the width and fit an exact 64-bit scale.
            if (dec > 18 || (dec > 0 && dec >= w)) return false;
            break;
        case 'D':
            f->type = FieldType::Date;
            f->width = (w == 3 || w == 4) ? w : 8;
            f->decimals = 0;
            break;
        case 'L':
            f->type = FieldType::Logical;
            f->width = 1;
            f->decimals = 0;
            break;
        default:
            return false;
    }
    return f->width > 0;
}

}  // namespace

Result<std::unique_ptr<DbfFile>> DbfFile::open(std::unique_ptr<File> file) {
    constexpr IoResult kCorrupt = IoResult::corrupt();
    std::unique_ptr<DbfFile> t(new DbfFile);
    std::size_t got = 0;
    if (IoResult r = file->readAt(0, t->header_, dbf::kHeaderSize, &got); !r.ok()) {
        return {nullptr, r};
    }
    if (got < dbf::kHeaderSize) return {nullptr, IoResult::shortRead()};
    if (!knownVersion(t->header_[0])) return {nullptr, kCorrupt};
    t->headerLength_ = le16(t->header_ + 8);
    if (t->headerLength_ < dbf::kHeaderSize + dbf::kDescriptorSize) return {nullptr, kCorrupt};

    std::vector<unsigned char> area(t->headerLength_ - dbf::kHeaderSize);
    if (IoResult r = file->readAt(dbf::kHeaderSize, area.data(), area.size(), &got); !r.ok()) {
        return {nullptr, r};
    }
    if (got < area.size())
        return {nullptr, kCorrupt};  // descriptor area shorter than the header says

    const std::size_t slots = area.size() / dbf::kDescriptorSize;
    std::size_t offset = 1;
    for (std::size_t i = 0; i < slots; ++i) {
        const unsigned char* d = area.data() + i * dbf::kDescriptorSize;
        if (d[0] == dbf::kDescriptorEnd) break;
        FieldDesc f;
        if (!parseDescriptor(d, &f)) return {nullptr, kCorrupt};
        f.offset = static_cast<int>(offset);
        offset += static_cast<std::size_t>(f.width);
        t->fields_.push_back(std::move(f));
    }
    if (t->fields_.empty()) return {nullptr, kCorrupt};
    // The record length in use comes from the widths; a header that disagrees describes a
    // layout we would misread and, worse, overwrite at the wrong places.
    if (offset != le16(t->header_ + 10)) return {nullptr, kCorrupt};
    t->recordLength_ = offset;

    std::uint64_t size = 0;
    if (IoResult r = file->size(&size); !r.ok()) return {nullptr, r};
    // The file size decides the count: the stored count, a trailing partial record and the
    // end-of-file byte are not used.
    t->count_ = size > t->headerLength_
                    ? static_cast<std::int64_t>((size - t->headerLength_) / t->recordLength_)
                    : 0;
    t->cacheCapacity_ = static_cast<std::int64_t>(std::max<std::size_t>(1, kCacheBytes / offset));
    t->file_ = std::move(file);
    return {std::move(t), {}};
}

std::string DbfFile::emptyTableBytes(const std::vector<FieldDesc>& fields, const DateTime& today) {
    std::size_t recordLength = 1;
    for (const FieldDesc& f : fields) recordLength += static_cast<std::size_t>(f.width);
    const std::size_t headerLength = dbf::kHeaderSize + dbf::kDescriptorSize * fields.size() + 2;
    std::string out(headerLength + 1, '\0');
    auto* h = reinterpret_cast<unsigned char*>(out.data());
    h[0] = dbf::kVersionPlain;
    stampDate(h, today);
    put32(h + 4, 0);
    put16(h + 8, static_cast<std::uint32_t>(headerLength));
    put16(h + 10, static_cast<std::uint32_t>(recordLength));
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const FieldDesc& f = fields[i];
        unsigned char* d = h + dbf::kHeaderSize + i * dbf::kDescriptorSize;
        for (std::size_t k = 0; k < f.name.size() && k < dbf::kMaxNameLength; ++k) {
            d[k] = static_cast<unsigned char>(upperAscii(f.name[k]));
        }
        d[11] = static_cast<unsigned char>(f.type);
        if (f.type == FieldType::Character) {
            d[16] = static_cast<unsigned char>(f.width & 0xFF);
            d[17] = static_cast<unsigned char>((f.width >> 8) & 0xFF);
        } else {
            d[16] = static_cast<unsigned char>(f.width);
            d[17] = static_cast<unsigned char>(f.decimals);
        }
    }
    h[headerLength - 2] = dbf::kDescriptorEnd;
    h[headerLength - 1] = dbf::kHeaderPad;
    h[headerLength] = dbf::kEndOfFile;
    return out;
}

const char* DbfFile::fillCache(std::int64_t n, IoResult* status) {
    const std::int64_t want = std::min(cacheCapacity_, count_ - n + 1);
    cache_.resize(static_cast<std::size_t>(want) * recordLength_);
    std::size_t got = 0;
    const std::uint64_t at = headerLength_ + static_cast<std::uint64_t>(n - 1) * recordLength_;
    cacheCount_ = 0;
    if (IoResult r = file_->readAt(at, cache_.data(), cache_.size(), &got); !r.ok()) {
        *status = r;
        return nullptr;
    }
    cacheFirst_ = n;
    cacheCount_ = static_cast<std::int64_t>(got / recordLength_);
    if (cacheCount_ == 0) {
        *status = IoResult::shortRead();
        return nullptr;
    }
    return cache_.data();
}

IoResult DbfFile::readRange(std::int64_t first, std::int64_t count, std::string& out) {
    if (count <= 0) return {};
    const std::size_t start = out.size();
    out.resize(start + static_cast<std::size_t>(count) * recordLength_);
    IoResult r = readRange(first, count, out.data() + start);
    if (!r.ok()) out.resize(start);
    return r;
}

IoResult DbfFile::readRange(std::int64_t first, std::int64_t count, char* into) {
    if (count <= 0) return {};
    const std::size_t bytes = static_cast<std::size_t>(count) * recordLength_;
    std::size_t got = 0;
    const std::uint64_t at = headerLength_ + static_cast<std::uint64_t>(first - 1) * recordLength_;
    IoResult r = file_->readAt(at, into, bytes, &got);
    if (r.ok() && got < bytes) r = IoResult::shortRead();
    return r;
}

IoResult DbfFile::writeRecord(std::int64_t n, const char* bytes) {
    const std::uint64_t at = headerLength_ + static_cast<std::uint64_t>(n - 1) * recordLength_;
    if (n <= count_) {
        if (IoResult r = file_->writeAt(at, bytes, recordLength_); !r.ok()) {
            dropCache();  // the bytes on disk are unknown now
            return r;
        }
        if (n >= cacheFirst_ && n < cacheFirst_ + cacheCount_) {
            std::memcpy(cache_.data() + static_cast<std::size_t>(n - cacheFirst_) * recordLength_,
                        bytes, recordLength_);
        }
        return {};
    }
    // One write of the record and the end-of-file byte: a process killed during it leaves at
    // most a partial record, which the size rule does not count.
    std::string out(bytes, recordLength_);
    out.push_back(static_cast<char>(dbf::kEndOfFile));
    if (IoResult r = file_->writeAt(at, out.data(), out.size()); !r.ok()) {
        // A write cut short (a full disk, a file size limit) may have put part of the record
        // over the end-of-file byte, where readers that stop at that byte would take it for a
        // record: the byte goes back in place (no new space needed) and the piece is cut off.
        const char eof = static_cast<char>(dbf::kEndOfFile);
        if (file_->writeAt(at, &eof, 1).ok()) static_cast<void>(file_->truncate(at + 1));
        return r;
    }
    ++count_;
    return {};
}

IoResult DbfFile::rewriteHeader(const DateTime& today) {
    const std::uint64_t end = headerLength_ + static_cast<std::uint64_t>(count_) * recordLength_;
    const char eof = static_cast<char>(dbf::kEndOfFile);
    if (IoResult r = file_->writeAt(end, &eof, 1); !r.ok()) return r;
    if (IoResult r = file_->truncate(end + 1); !r.ok()) return r;
    unsigned char h[dbf::kHeaderSize];
    std::memcpy(h, header_, sizeof h);
    stampDate(h, today);
    put32(h + 4, recordCountField(count_));
    put16(h + 10, static_cast<std::uint32_t>(recordLength_));
    h[dbf::kFlagsOffset] = (header_[dbf::kFlagsOffset] & 1) ? 1 : 0;
    if (IoResult r = file_->writeAt(0, h, sizeof h); !r.ok()) return r;
    std::memcpy(header_, h, sizeof h);
    return {};
}

IoResult DbfFile::storedHead(std::string* head) {
    head->assign(static_cast<std::size_t>(headerLength_), '\0');
    std::size_t got = 0;
    if (IoResult r = file_->readAt(0, head->data(), head->size(), &got); !r.ok()) return r;
    if (got < head->size()) return IoResult::shortRead();
    return {};
}

std::int64_t DbfFile::recordsPerChunk() const {
    return static_cast<std::int64_t>(std::max<std::size_t>(1, kChunkBytes / recordLength_));
}

namespace {

// Moves the records of `chunk` (n records of `length` bytes) not marked deleted to its front,
// keeping order; returns their bytes.
std::size_t keepActive(std::string& chunk, std::int64_t n, std::size_t length) {
    std::size_t keep = 0;
    for (std::int64_t i = 0; i < n; ++i) {
        const char* r = chunk.data() + static_cast<std::size_t>(i) * length;
        if (r[0] == dbf::kDeletedFlag) continue;
        if (keep != static_cast<std::size_t>(i) * length) {
            std::memmove(chunk.data() + keep, r, length);
        }
        keep += length;
    }
    return keep;
}

}  // namespace

IoResult DbfFile::anyDeleted(bool* found) {
    const std::int64_t perChunk = recordsPerChunk();
    std::string chunk;
    *found = false;
    for (std::int64_t src = 1; src <= count_ && !*found; src += perChunk) {
        const std::int64_t n = std::min(perChunk, count_ - src + 1);
        chunk.clear();
        if (IoResult r = readRange(src, n, chunk); !r.ok()) return r;
        for (std::int64_t i = 0; i < n && !*found; ++i) {
            *found = chunk[static_cast<std::size_t>(i) * recordLength_] == dbf::kDeletedFlag;
        }
    }
    return {};
}

IoResult DbfFile::copyActive(File& out, std::int64_t* copied) {
    // Header and descriptors as they stand; the count and the date follow at the end.
    std::string head;
    if (IoResult r = storedHead(&head); !r.ok()) return r;
    if (IoResult r = out.writeAt(0, head.data(), head.size()); !r.ok()) return r;
    const std::int64_t perChunk = recordsPerChunk();
    std::string chunk;
    std::int64_t dst = 1;
    for (std::int64_t src = 1; src <= count_; src += perChunk) {
        const std::int64_t n = std::min(perChunk, count_ - src + 1);
        chunk.clear();
        if (IoResult r = readRange(src, n, chunk); !r.ok()) return r;
        const std::size_t keep = keepActive(chunk, n, recordLength_);
        if (keep > 0) {
            const std::uint64_t at =
                headerLength_ + static_cast<std::uint64_t>(dst - 1) * recordLength_;
            if (IoResult r = out.writeAt(at, chunk.data(), keep); !r.ok()) return r;
        }
        dst += static_cast<std::int64_t>(keep / recordLength_);
    }
    *copied = dst - 1;
    return {};
}

// The records kept are copied, chunk by chunk, into a new file beside the table, which is
// synced and renamed over the table only once complete. A process killed or a write failing
// part way leaves the table as it was (and a working file, which the next pack replaces); moving
// records down in place instead would leave some of them twice, and an employee listed twice
// gets two blocks in the payroll list. The new file is created locked, so the table stays
// this program's throughout.
IoResult DbfFile::compact(const DateTime& today, std::int64_t* kept, FileSystem& files,
                          const std::string& path, IoResult* rightsKept) {
    *rightsKept = {};
    dropCache();
    bool found = false;
    if (IoResult r = anyDeleted(&found); !r.ok()) return r;
    *kept = count_;
    if (!found) return {};

    // A table that is a link is replaced where the link points, and the link stays a link.
    const std::string target = resolvedTablePath(path);
    const std::string building = target + ".tmp";
    Result<std::unique_ptr<File>> out = files.open(building, OpenMode::CreateWorking);
    if (!out.ok()) return out.status;
    // Given before a record is written, so the records are never open to more accounts than
    // they were.
    *rightsKept = keepRights(*file_, *out.value);
    std::int64_t copied = 0;
    if (IoResult r = copyActive(*out.value, &copied); !r.ok()) {
        static_cast<void>(files.remove(building));
        return r;
    }

    // The new file's header and end-of-file byte are written through this object, which then
    // stands for the new file; on any failure it goes back to the table as it was.
    std::unique_ptr<File> previous = std::move(file_);
    const std::int64_t previousCount = count_;
    unsigned char previousHeader[dbf::kHeaderSize];
    std::memcpy(previousHeader, header_, sizeof previousHeader);
    file_ = std::move(out.value);
    count_ = copied;
    IoResult r = rewriteHeader(today);
    if (r.ok()) r = file_->sync();
    if (r.ok()) r = files.rename(building, target);
    if (!r.ok()) {
        static_cast<void>(files.remove(building));
        file_ = std::move(previous);
        count_ = previousCount;
        std::memcpy(header_, previousHeader, sizeof header_);
        return r;
    }
    *kept = count_;
    return {};
}

IoResult DbfFile::split(const DateTime& today, const std::function<bool(const char*)>& keep,
                        TakenOut& out, std::int64_t* kept, bool* outFailed, FileSystem& files,
                        const std::string& path, IoResult* rightsKept) {
    *rightsKept = {};
    *outFailed = false;
    *kept = count_;
    dropCache();
    const std::string target = resolvedTablePath(path);
    const std::string building = target + ".tmp";
    Result<std::unique_ptr<File>> next = files.open(building, OpenMode::CreateWorking);
    if (!next.ok()) return next.status;
    *rightsKept = keepRights(*file_, *next.value);
    const auto failed = [&](IoResult r, bool ofOut) {
        *outFailed = ofOut;
        static_cast<void>(files.remove(building));
        return r;
    };
    std::string head;
    if (IoResult r = storedHead(&head); !r.ok()) return failed(r, false);
    if (IoResult r = out.start(head); !r.ok()) return failed(r, true);
    if (IoResult r = next.value->writeAt(0, head.data(), head.size()); !r.ok())
        return failed(r, false);

    const std::int64_t perChunk = recordsPerChunk();
    std::string chunk, takenOut;
    std::uint64_t at = headerLength_;
    std::int64_t copied = 0;
    for (std::int64_t src = 1; src <= count_; src += perChunk) {
        const std::int64_t n = std::min(perChunk, count_ - src + 1);
        chunk.clear();
        if (IoResult r = readRange(src, n, chunk); !r.ok()) return failed(r, false);
        // The kept records move to the front of the chunk, the others into their own block.
        takenOut.clear();
        std::size_t front = 0;
        for (std::size_t i = 0; i < chunk.size(); i += recordLength_) {
            const char* record = chunk.data() + i;
            if (!keep(record)) {
                takenOut.append(record, recordLength_);
                continue;
            }
            if (front != i) std::memmove(chunk.data() + front, record, recordLength_);
            front += recordLength_;
        }
        if (front > 0) {
            if (IoResult r = next.value->writeAt(at, chunk.data(), front); !r.ok())
                return failed(r, false);
            at += front;
            copied += static_cast<std::int64_t>(front / recordLength_);
        }
        if (!takenOut.empty()) {
            if (IoResult r = out.add(takenOut.data(), takenOut.size()); !r.ok())
                return failed(r, true);
        }
    }

    // The new table is whole on disk before the records taken out are called complete, and
    // replaces the table only after.
    std::unique_ptr<File> previous = std::move(file_);
    const std::int64_t previousCount = count_;
    unsigned char previousHeader[dbf::kHeaderSize];
    std::memcpy(previousHeader, header_, sizeof previousHeader);
    file_ = std::move(next.value);
    count_ = copied;
    bool ofOut = false;
    IoResult r = rewriteHeader(today);
    if (r.ok()) r = file_->sync();
    if (r.ok()) {
        r = out.complete();
        ofOut = !r.ok();
    }
    if (r.ok()) r = files.rename(building, target);
    if (!r.ok()) {
        file_ = std::move(previous);
        count_ = previousCount;
        std::memcpy(header_, previousHeader, sizeof header_);
        return failed(r, ofOut);
    }
    files.releaseReplaced(std::move(previous));
    // The new name must survive a crash too.
    const std::string folder = std::filesystem::path(target).parent_path().string();
    static_cast<void>(files.syncFolder(folder.empty() ? "." : folder));
    *kept = count_;
    return {};
}

IoResult DbfFile::empty(const DateTime& today) {
    dropCache();
    // Cut first: a process killed before the header is rewritten leaves an empty table with a
    // stale count, which the size rule reads right.
    if (IoResult r = file_->truncate(headerLength_); !r.ok()) return r;
    count_ = 0;
    return rewriteHeader(today);
}

IoResult DbfFile::copyTo(File& out, std::int64_t count, bool* readFailed,
                         const std::function<bool(const char*)>& take, std::int64_t* taken) {
    *readFailed = true;
    *taken = 0;
    std::string head;
    if (IoResult r = storedHead(&head); !r.ok()) return r;
    const std::int64_t perChunk = recordsPerChunk();
    const auto length = static_cast<std::size_t>(recordLength_);
    std::uint64_t at = head.size();
    std::string bytes, kept;
    for (std::int64_t first = 1; first <= count; first += perChunk) {
        const std::int64_t n = std::min(perChunk, count - first + 1);
        *readFailed = true;
        bytes.clear();
        if (IoResult r = readRange(first, n, bytes); !r.ok()) return r;
        kept.clear();
        for (std::size_t i = 0; i + length <= bytes.size(); i += length) {
            if (!take(bytes.data() + i)) continue;
            kept.append(bytes, i, length);
            ++*taken;
        }
        *readFailed = false;
        if (IoResult r = out.writeAt(at, kept.data(), kept.size()); !r.ok()) return r;
        at += kept.size();
    }
    *readFailed = false;
    const char eof = static_cast<char>(dbf::kEndOfFile);
    if (IoResult r = out.writeAt(at, &eof, 1); !r.ok()) return r;
    // The header last, with the count of the records taken.
    auto* h = reinterpret_cast<unsigned char*>(head.data());
    put32(h + 4, recordCountField(*taken));
    put16(h + 10, static_cast<std::uint32_t>(recordLength_));
    return out.writeAt(0, head.data(), head.size());
}

}  // namespace qtc
