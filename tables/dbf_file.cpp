#include "tables/dbf_file.h"

#include <algorithm>
#include <cstring>

#include "tables/field_text.h"

namespace qtc {

namespace {

constexpr std::size_t kCacheBytes = 256 * 1024;  // records read ahead per block
constexpr std::size_t kCompactBytes = 1024 * 1024;

std::uint32_t le16(const unsigned char* p) { return p[0] | (std::uint32_t(p[1]) << 8); }
void put16(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
void put32(unsigned char* p, std::uint32_t v) {
    put16(p, v);
    put16(p + 2, v >> 16);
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

std::unique_ptr<DbfFile> DbfFile::open(std::unique_ptr<File> file, int* code) {
    std::unique_ptr<DbfFile> t(new DbfFile);
    std::size_t got = 0;
    if (int e = file->readAt(0, t->header_, dbf::kHeaderSize, &got); e != 0) {
        *code = e;
        return nullptr;
    }
    if (got < dbf::kHeaderSize) {
        *code = kShortHeader;
        return nullptr;
    }
    *code = kCorrupt;
    if (!knownVersion(t->header_[0])) return nullptr;
    t->headerLength_ = le16(t->header_ + 8);
    if (t->headerLength_ < dbf::kHeaderSize + dbf::kDescriptorSize) return nullptr;

    std::vector<unsigned char> area(t->headerLength_ - dbf::kHeaderSize);
    if (int e = file->readAt(dbf::kHeaderSize, area.data(), area.size(), &got); e != 0) {
        *code = e;
        return nullptr;
    }
    if (got < area.size()) return nullptr;  // descriptor area shorter than the header says

    const std::size_t slots = area.size() / dbf::kDescriptorSize;
    std::size_t offset = 1;
    for (std::size_t i = 0; i < slots; ++i) {
        const unsigned char* d = area.data() + i * dbf::kDescriptorSize;
        if (d[0] == dbf::kDescriptorEnd) break;
        FieldDesc f;
        if (!parseDescriptor(d, &f)) return nullptr;
        f.offset = static_cast<int>(offset);
        offset += static_cast<std::size_t>(f.width);
        t->fields_.push_back(std::move(f));
    }
    if (t->fields_.empty()) return nullptr;
    // The record length in use comes from the widths; a header that disagrees describes a
    // layout we would misread and, worse, overwrite at the wrong places.
    if (offset != le16(t->header_ + 10)) return nullptr;
    t->recordLength_ = offset;

    std::uint64_t size = 0;
    if (int e = file->size(&size); e != 0) {
        *code = e;
        return nullptr;
    }
    // The file size decides the count: the stored count, a trailing partial record and the
    // end-of-file byte are not used.
    t->count_ = size > t->headerLength_
                    ? static_cast<std::int64_t>((size - t->headerLength_) / t->recordLength_)
                    : 0;
    t->cacheCapacity_ = static_cast<std::int64_t>(std::max<std::size_t>(1, kCacheBytes / offset));
    t->file_ = std::move(file);
    *code = 0;
    return t;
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

const char* DbfFile::fillCache(std::int64_t n, int* code) {
    const std::int64_t want = std::min(cacheCapacity_, count_ - n + 1);
    cache_.resize(static_cast<std::size_t>(want) * recordLength_);
    std::size_t got = 0;
    const std::uint64_t at = headerLength_ + static_cast<std::uint64_t>(n - 1) * recordLength_;
    cacheCount_ = 0;
    if (int e = file_->readAt(at, cache_.data(), cache_.size(), &got); e != 0) {
        *code = e;
        return nullptr;
    }
    cacheFirst_ = n;
    cacheCount_ = static_cast<std::int64_t>(got / recordLength_);
    if (cacheCount_ == 0) {
        *code = kShortRead;
        return nullptr;
    }
    return cache_.data();
}

int DbfFile::readRange(std::int64_t first, std::int64_t count, std::string& out) {
    if (count <= 0) return 0;
    const std::size_t bytes = static_cast<std::size_t>(count) * recordLength_;
    const std::size_t start = out.size();
    out.resize(start + bytes);
    std::size_t got = 0;
    const std::uint64_t at = headerLength_ + static_cast<std::uint64_t>(first - 1) * recordLength_;
    int e = file_->readAt(at, out.data() + start, bytes, &got);
    if (e == 0 && got < bytes) e = kShortRead;
    if (e != 0) out.resize(start);
    return e;
}

int DbfFile::writeRecord(std::int64_t n, const char* bytes) {
    const std::uint64_t at = headerLength_ + static_cast<std::uint64_t>(n - 1) * recordLength_;
    if (n <= count_) {
        if (int e = file_->writeAt(at, bytes, recordLength_); e != 0) {
            dropCache();  // the bytes on disk are unknown now
            return e;
        }
        if (n >= cacheFirst_ && n < cacheFirst_ + cacheCount_) {
            std::memcpy(cache_.data() + static_cast<std::size_t>(n - cacheFirst_) * recordLength_,
                        bytes, recordLength_);
        }
        return 0;
    }
    // One write of the record and the end-of-file byte: a process killed during it leaves at
    // most a partial record, which the size rule does not count.
    std::string out(bytes, recordLength_);
    out.push_back(static_cast<char>(dbf::kEndOfFile));
    if (int e = file_->writeAt(at, out.data(), out.size()); e != 0) {
        // A write cut short (a full disk, a file size limit) may have put part of the record
        // over the end-of-file byte, where readers that stop at that byte would take it for a
        // record: the byte goes back in place (no new space needed) and the piece is cut off.
        const char eof = static_cast<char>(dbf::kEndOfFile);
        if (file_->writeAt(at, &eof, 1) == 0) file_->truncate(at + 1);
        return e;
    }
    ++count_;
    return 0;
}

int DbfFile::rewriteHeader(const DateTime& today) {
    const std::uint64_t end = headerLength_ + static_cast<std::uint64_t>(count_) * recordLength_;
    const char eof = static_cast<char>(dbf::kEndOfFile);
    if (int e = file_->writeAt(end, &eof, 1); e != 0) return e;
    if (int e = file_->truncate(end + 1); e != 0) return e;
    unsigned char h[dbf::kHeaderSize];
    std::memcpy(h, header_, sizeof h);
    stampDate(h, today);
    put32(h + 4, static_cast<std::uint32_t>(std::min<std::int64_t>(count_, 0xFFFFFFFF)));
    put16(h + 10, static_cast<std::uint32_t>(recordLength_));
    h[dbf::kFlagsOffset] = (header_[dbf::kFlagsOffset] & 1) ? 1 : 0;
    if (int e = file_->writeAt(0, h, sizeof h); e != 0) return e;
    std::memcpy(header_, h, sizeof h);
    return 0;
}

// The records kept are copied, chunk by chunk, into a new file beside the table, which is
// synced and renamed over the table only once complete. A process killed or a write failing
// part way leaves the table as it was (and a working file, which the next pack replaces); moving
// records down in place instead would leave some of them twice, and an employee listed twice
// gets two blocks in the payroll list. The new file is created locked, so the table stays
// this program's throughout.
int DbfFile::compact(const DateTime& today, std::int64_t* kept, FileSystem& files,
                     const std::string& path) {
    dropCache();
    const std::int64_t perChunk =
        static_cast<std::int64_t>(std::max<std::size_t>(1, kCompactBytes / recordLength_));
    std::string chunk;
    bool anyDeleted = false;
    for (std::int64_t src = 1; src <= count_ && !anyDeleted; src += perChunk) {
        const std::int64_t n = std::min(perChunk, count_ - src + 1);
        chunk.clear();
        if (int e = readRange(src, n, chunk); e != 0) return e;
        for (std::int64_t i = 0; i < n && !anyDeleted; ++i) {
            anyDeleted = chunk[static_cast<std::size_t>(i) * recordLength_] == dbf::kDeletedFlag;
        }
    }
    *kept = count_;
    if (!anyDeleted) return 0;

    const std::string building = path + ".tmp";
    int err = 0;
    std::unique_ptr<File> out = files.open(building, OpenMode::CreateExclusive, &err);
    if (!out) return err;
    // Header and descriptors as they stand; the count and the date follow at the end.
    std::string head(static_cast<std::size_t>(headerLength_), '\0');
    std::size_t got = 0;
    if (int e = file_->readAt(0, head.data(), head.size(), &got); e != 0) return e;
    if (got < head.size()) return kShortRead;
    if (int e = out->writeAt(0, head.data(), head.size()); e != 0) return e;
    std::int64_t dst = 1;
    for (std::int64_t src = 1; src <= count_; src += perChunk) {
        const std::int64_t n = std::min(perChunk, count_ - src + 1);
        chunk.clear();
        if (int e = readRange(src, n, chunk); e != 0) return e;
        std::size_t keep = 0;
        for (std::int64_t i = 0; i < n; ++i) {
            const char* r = chunk.data() + static_cast<std::size_t>(i) * recordLength_;
            if (r[0] == dbf::kDeletedFlag) continue;
            if (keep != static_cast<std::size_t>(i) * recordLength_) {
                std::memmove(chunk.data() + keep, r, recordLength_);
            }
            keep += recordLength_;
        }
        if (keep > 0) {
            const std::uint64_t at =
                headerLength_ + static_cast<std::uint64_t>(dst - 1) * recordLength_;
            if (int e = out->writeAt(at, chunk.data(), keep); e != 0) return e;
        }
        dst += static_cast<std::int64_t>(keep / recordLength_);
    }

    // The new file's header and end-of-file byte are written through this object, which then
    // stands for the new file; on any failure it goes back to the table as it was.
    std::unique_ptr<File> previous = std::move(file_);
    const std::int64_t previousCount = count_;
    unsigned char previousHeader[dbf::kHeaderSize];
    std::memcpy(previousHeader, header_, sizeof previousHeader);
    file_ = std::move(out);
    count_ = dst - 1;
    int e = rewriteHeader(today);
    if (e == 0) e = file_->sync();
    if (e == 0) e = files.rename(building, path);
    if (e != 0) {
        file_ = std::move(previous);
        count_ = previousCount;
        std::memcpy(header_, previousHeader, sizeof header_);
        return e;
    }
    *kept = count_;
    return 0;
}

int DbfFile::empty(const DateTime& today) {
    dropCache();
    // Cut first: a process killed before the header is rewritten leaves an empty table with a
    // stale count, which the size rule reads right.
    if (int e = file_->truncate(headerLength_); e != 0) return e;
    count_ = 0;
    return rewriteHeader(today);
}

}  // namespace qtc
