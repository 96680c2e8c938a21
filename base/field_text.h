#pragma once
// Text of fields: the one upper-casing, blank trimming, UTF-8-safe cut and logical-byte rule
// every module uses, and decoders of the stored text of date and numeric fields in their usual
// shapes. The decoders are in line, so that a field read inlines them and no optional result
// goes through memory. Each one says when it does not decide, and the caller then takes the
// general path (Date::fromStorage, Decimal::parseField); where they decide they give exactly
// what that path gives.

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "base/date.h"

namespace qtc {

// ASCII letters a-z become A-Z; every other byte (UTF-8 included) stays as it is. Field names,
// aliases and sort keys are upper-cased this way, whatever the locale.
constexpr char upperAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
inline std::string upperAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = upperAscii(c);
    return out;
}

// The text without its trailing blanks.
constexpr std::string_view trimRight(std::string_view text) {
    const auto end = text.find_last_not_of(' ');
    return end == std::string_view::npos ? std::string_view{} : text.substr(0, end + 1);
}

// The text without its leading blanks.
constexpr std::string_view trimLeft(std::string_view text) {
    const auto start = text.find_first_not_of(' ');
    return start == std::string_view::npos ? std::string_view{} : text.substr(start);
}

constexpr bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// True when `text` holds a control character (a byte below 0x20, or 0x7F): a line break, tab
// or form feed typed or pasted into a box, which would forge lines in the payroll file.
constexpr bool hasControlCharacter(std::string_view text) {
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) return true;
    }
    return false;
}

// Number of characters of UTF-8 `text` (bytes that do not continue a sequence).
constexpr std::size_t utf8Length(std::string_view text) {
    std::size_t n = 0;
    for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    return n;
}

// A stored logical byte: T, t, Y and y are true, anything else (F, N, a blank) false.
constexpr bool logicalTrue(char stored) {
    return stored == 'T' || stored == 't' || stored == 'Y' || stored == 'y';
}

// Length of the longest prefix of `text` of at most `width` bytes that does not end inside a
// UTF-8 sequence.
std::size_t utf8Cut(std::string_view text, std::size_t width);

}  // namespace qtc

namespace qtc::fieldtext {

enum class Decoded { Value, Unreadable, Undecided };

inline bool isLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Days in month m (1..12) of year y.
inline int daysInMonth(int y, int m) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeapYear(y) ? 29 : kDays[m - 1];
}

// The eight bytes at p as "YYYYMMDD": Value with *out set (the empty date for "00000000"),
// Unreadable when the digits name no calendar day, Undecided unless all eight are digits.
inline Decoded eightDigitDate(const char* p, Date* out) {
    // Every byte has the high nibble 3, and adding 6 keeps it there only for '0'..'9' (no
    // carry can cross into the next byte).
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    constexpr std::uint64_t kNibbles = 0xF0F0F0F0F0F0F0F0ULL;
    constexpr std::uint64_t kThrees = 0x3030303030303030ULL;
    if ((word & kNibbles) != kThrees || ((word + 0x0606060606060606ULL) & kNibbles) != kThrees) {
        return Decoded::Undecided;
    }
    auto digit = [p](int i) { return p[i] - '0'; };
    const int year = digit(0) * 1000 + digit(1) * 100 + digit(2) * 10 + digit(3);
    const int month = digit(4) * 10 + digit(5);
    const int day = digit(6) * 10 + digit(7);
    if (year == 0) {
        // Only "00000000" is the empty date; a zero year with a month or day is unreadable.
        if (month != 0 || day != 0) return Decoded::Unreadable;
        *out = Date{};
        return Decoded::Value;
    }
    // Four digits and not zero: the year is in 1..9999.
    if (month < 1 || month > 12 || day < 1) return Decoded::Unreadable;
    if (day > 28 && day > daysInMonth(year, month)) return Decoded::Unreadable;
    *out = Date{year, month, day};
    return Decoded::Value;
}

// The largest field text decoded here: 18 bytes hold at most 18 digits, which fit 64 bits,
// and at most 17 decimals, so no digit is ever dropped.
inline constexpr std::size_t kShortNumber = 18;

// Numeric field text of at most kShortNumber bytes at `decimals` (0..18): Value with *units
// set at those decimals (blanks and zero bytes read as 0; rounded half away from zero when
// the text has more decimals), Unreadable when it holds no number; Undecided for longer text
// and for a value that does not fit 64 bits at those decimals.
inline Decoded shortNumber(std::string_view text, int decimals, std::int64_t* units) {
    const std::size_t n = text.size();
    if (n > kShortNumber) return Decoded::Undecided;
    // The shape this program writes: blanks, then digits, then (with decimals) the point and
    // exactly that many digits up to the end. Read in one pass without the general loop's
    // bookkeeping; any other text goes through the loop below from the start.
    if (decimals >= 0 && static_cast<std::size_t>(decimals) < n) {
        const std::size_t point = decimals > 0 ? n - static_cast<std::size_t>(decimals) - 1 : n;
        std::size_t k = 0;
        while (k < point && text[k] == ' ') ++k;
        const std::size_t first = k;
        std::uint64_t value = 0;  // unsigned: bytes that are no digits may wrap it, then unused
        unsigned bad = 0;
        for (; k < point; ++k) {
            const unsigned d = static_cast<unsigned char>(text[k]) - static_cast<unsigned>('0');
            bad |= d > 9 ? 1U : 0U;
            value = value * 10 + d;
        }
        if (decimals > 0) {
            bad |= text[point] != '.' ? 1U : 0U;
            for (k = point + 1; k < n; ++k) {
                const unsigned d = static_cast<unsigned char>(text[k]) - static_cast<unsigned>('0');
                bad |= d > 9 ? 1U : 0U;
                value = value * 10 + d;
            }
        }
        // At least one digit; at most 18 of them, which fit 64 bits unscaled.
        if (bad == 0 && (decimals > 0 || first < point)) {
            *units = static_cast<std::int64_t>(value);
            return Decoded::Value;
        }
    }
    // Foreign writers pad with blanks or zero bytes; both read as nothing.
    std::size_t i = 0;
    while (i < n && (text[i] == ' ' || text[i] == '\0')) ++i;
    if (i == n) {
        *units = 0;
        return Decoded::Value;
    }
    bool negative = false;
    if (text[i] == '-' || text[i] == '+') {
        negative = text[i] == '-';
        ++i;
        while (i < n && text[i] == ' ') ++i;
    }
    std::int64_t value = 0;
    int digits = 0;
    int fracDigits = 0;
    bool point = false;
    for (; i < n; ++i) {
        const char c = text[i];
        const unsigned d = static_cast<unsigned char>(c) - static_cast<unsigned>('0');
        if (d <= 9) {
            value = value * 10 + static_cast<std::int64_t>(d);
            ++digits;
            fracDigits += point ? 1 : 0;
        } else if ((c == '.' || c == ',') && !point) {
            point = true;
        } else {
            break;  // what follows (trailing blanks or junk) is not part of the number
        }
    }
    if (digits == 0) return Decoded::Unreadable;
    if (negative) value = -value;
    static constexpr auto kPow10 = [] {
        std::array<std::int64_t, 19> p{};
        p[0] = 1;
        for (std::size_t k = 1; k < p.size(); ++k) p[k] = p[k - 1] * 10;
        return p;
    }();
    if (fracDigits > decimals) {
        // Rounded half away from zero; |value| < 10^18 keeps twice the remainder in range.
        const std::int64_t div = kPow10[static_cast<std::size_t>(fracDigits - decimals)];
        const std::int64_t a = value < 0 ? -value : value;
        std::int64_t q = a / div;
        if ((a % div) * 2 >= div) ++q;
        *units = value < 0 ? -q : q;
        return Decoded::Value;
    }
    if (__builtin_mul_overflow(value, kPow10[static_cast<std::size_t>(decimals - fracDigits)],
                               units)) {
        return Decoded::Undecided;  // beyond 64 bits: the general reading marks it
    }
    return Decoded::Value;
}

}  // namespace qtc::fieldtext
