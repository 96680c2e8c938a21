/*
 * Cuts a binary COPY stream into rows and decodes the fields' bytes. RowReader::add takes each
 * piece and lets parse use up the header, whole rows and the end mark; whatever is incomplete
 * waits in pending_ for the next piece. Rows go out through the callback while their bytes are
 * still in place, and the decoders are meant to be called on those fields then. Once broken_ is
 * set, add refuses everything after it.
 */
#include "store/postgres/pg_copy.h"

#include <array>
#include <cstring>
#include <limits>

namespace qtc::pgcopy {
namespace {

// The start of every binary COPY stream, then a 32-bit flags word and the length of a header
// extension that follows.
constexpr std::array<char, 11> kSignature = {'P',  'G',    'C',  'O',  'P', 'Y',
                                             '\n', '\377', '\r', '\n', '\0'};
constexpr std::size_t kHeaderSize = 11 + 4 + 4;

// Days from 1970-01-01 to 2000-01-01, where the binary date counts from.
constexpr long long kDaysTo2000 = 10957;

// Read through unsigned char, as a plain char above 0x7F may be negative and would spoil the other
// bits.
std::uint16_t be16(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return static_cast<std::uint16_t>((u[0] << 8) | u[1]);
}

std::uint32_t be32(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return (std::uint32_t{u[0]} << 24) | (std::uint32_t{u[1]} << 16) | (std::uint32_t{u[2]} << 8) |
           u[3];
}

}  // namespace

bool RowReader::add(const char* bytes, std::size_t size) {
    if (broken_) return false;
    if (pending_.empty()) {
        // Most pieces hold whole rows: read in place, and keep only what is left over.
        const std::size_t used = parse(bytes, size);
        if (broken_) return false;
        // The caller's bytes need not outlive this call, so the unfinished tail is copied.
        pending_.assign(bytes + used, size - used);
    } else {
        pending_.append(bytes, size);
        const std::size_t used = parse(pending_.data(), pending_.size());
        if (broken_) return false;
        // Erased only after parse, because the fields handed to the callback point into pending_.
        pending_.erase(0, used);
    }
    return true;
}

// `at` moves only past something complete, so a return at any point leaves a partial item to be
// read again from its start.
std::size_t RowReader::parse(const char* bytes, std::size_t size) {
    std::size_t at = 0;
    if (!headerRead_) {
        if (size < kHeaderSize) return 0;
        if (std::memcmp(bytes, kSignature.data(), kSignature.size()) != 0) {
            broken_ = true;
            return 0;
        }
        // The extension's length follows 11 signature bytes and 4 flag bytes; the flags are not
        // looked at.
        const std::uint32_t extension = be32(bytes + 15);
        if (size - kHeaderSize < extension) return 0;
        at = kHeaderSize + extension;
        headerRead_ = true;
    }
    std::array<Field, kMaxColumns> fields;
    while (at < size) {
        // A single byte left is half of a field count and waits for more.
        if (ended_ || size - at < 2) {
            broken_ = ended_;  // nothing may follow the end mark
            break;
        }
        const auto count = static_cast<std::int16_t>(be16(bytes + at));
        if (count == -1) {
            ended_ = true;
            at += 2;
            continue;
        }
        // The second test keeps the fields within the fixed array whatever column count the reader
        // was made with.
        if (count != columns_ || count > kMaxColumns) {
            broken_ = true;
            break;
        }
        // `p` runs ahead while `at` stays at the row's start. A row of an 8-byte and a 3-byte
        // field takes 2 + 4 + 8 + 4 + 3 = 21 bytes; with 20 of them here nothing is used, and the
        // row is delivered once, when the last byte comes.
        std::size_t p = at + 2;
        bool whole = true;
        for (int c = 0; c < count && whole; ++c) {
            if (size - p < 4) {
                whole = false;
                break;
            }
            const auto length = static_cast<std::int32_t>(be32(bytes + p));
            p += 4;
            if (length < -1) {
                broken_ = true;
                return at;
            }
            if (length >= 0 && size - p < static_cast<std::size_t>(length)) {
                whole = false;
                break;
            }
            // A null pointer marks NULL; an empty value keeps a real pointer and length 0.
            fields[static_cast<std::size_t>(c)] = {length >= 0 ? bytes + p : nullptr, length};
            if (length > 0) p += static_cast<std::size_t>(length);
        }
        if (!whole) break;
        row_(context_, fields.data());
        ++rows_;
        at = p;
    }
    return at;
}

std::int64_t int8Of(const Field& f) {
    if (f.length != 8) return 0;
    const std::uint64_t v = (std::uint64_t{be32(f.data)} << 32) | be32(f.data + 4);
    return static_cast<std::int64_t>(v);
}

bool boolOf(const Field& f) { return f.length == 1 && f.data[0] != 0; }

Date dateOf(const Field& f) {
    if (f.length != 4) return Date{};
    const auto days = static_cast<std::int32_t>(be32(f.data));
    // The ends of the range stand for -infinity and infinity.
    if (days == std::numeric_limits<std::int32_t>::min() ||
        days == std::numeric_limits<std::int32_t>::max()) {
        return Date{};
    }
    // The sum is made in long long, so no 32-bit day count overflows it. Day 0 becomes 10957,
    // which is 2000-01-01.
    const Date d = Date::fromDayNumber(days + kDaysTo2000);
    if (d.year < 1 || d.year > 9999) return Date{};
    return d;
}

// Four 16-bit words (digit count, weight, sign, scale) come before the base-10000 digits. With
// weight 0, scale 2, a negative sign and digits 12 and 5000, the text is "-12.50".
std::string numericText(const Field& f) {
    if (f.length < 8) return {};
    const int digits = be16(f.data);
    const int weight = static_cast<std::int16_t>(be16(f.data + 2));
    const std::uint16_t sign = be16(f.data + 4);
    const int scale = be16(f.data + 6);
    // Checked before any digit is read, so the digit count can't lead past the field's bytes.
    if (f.length != 8 + 2 * digits) return {};
    constexpr std::uint16_t kPositive = 0x0000, kNegative = 0x4000, kNaN = 0xC000,
                            kInfinity = 0xD000, kMinusInfinity = 0xF000;
    if (sign == kNaN) return "NaN";
    if (sign == kInfinity) return "Infinity";
    if (sign == kMinusInfinity) return "-Infinity";
    if (sign != kPositive && sign != kNegative) return {};
    // Digit i counts 10000^(weight - i).
    const auto digit = [&](int i) -> int {
        // Groups outside those sent count as zero: 10000 may come as the single digit 1 with
        // weight 1, and its second group is filled in here.
        return i >= 0 && i < digits ? be16(f.data + 8 + 2 * i) : 0;
    };
    std::string out;
    if (sign == kNegative) out += '-';
    if (weight < 0) {
        out += '0';
    } else {
        for (int i = 0; i <= weight; ++i) {
            const int d = digit(i);
            // Only the leading group goes without padding; the groups 1 and 5 make "10005", not
            // "15".
            if (i == 0) {
                out += std::to_string(d);
                continue;
            }
            for (int div = 1000; div > 0; div /= 10) out += static_cast<char>('0' + d / div % 10);
        }
    }
    if (scale > 0) {
        out += '.';
        int written = 0;
        // With weight below -1 this starts at a negative index, which gives the zeros after the
        // point: weight -2, digit 1234 and scale 8 make "0.00001234". The scale may also end the
        // text in the middle of a group.
        for (int i = weight + 1; written < scale; ++i) {
            const int d = digit(i);
            for (int div = 1000; div > 0 && written < scale; div /= 10, ++written) {
                out += static_cast<char>('0' + d / div % 10);
            }
        }
    }
    return out;
}

Decimal numericOf(const Field& f, const Decimal& nullValue) {
    // Tested first, since numericText gives the same empty text for NULL as for malformed bytes.
    if (f.null()) return nullValue;
    return Decimal::parseLoose(numericText(f));
}

}  // namespace qtc::pgcopy
