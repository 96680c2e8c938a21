#include "base/decimal.h"

#include <limits>

#include "base/field_text.h"

namespace qtc {

namespace {

// 128-bit intermediates keep products and scalings of int64 values exact.
__extension__ typedef __int128 Wide;

constexpr int kMaxWidePower = 38;  // 10^38 is the largest power of ten in 128 bits

struct Pow10Table {
    Wide value[kMaxWidePower + 1];
    constexpr Pow10Table() : value() {
        value[0] = 1;
        for (int i = 1; i <= kMaxWidePower; ++i) value[i] = value[i - 1] * 10;
    }
};
constexpr Pow10Table kPow10;

// 10^n as a 128-bit value: from the table for 0..38, 1 for negative n as an empty product.
Wide pow10Wide(int n) {
    if (n >= 0 && n <= kMaxWidePower) return kPow10.value[n];
    Wide p = 1;
    for (int i = 0; i < n; ++i) p *= 10;
    return p;
}

constexpr int kMaxDecimals = 18;  // 10^18 still fits an int64 scale

bool fitsInt64(Wide v) {
    return v >= std::numeric_limits<std::int64_t>::min() &&
           v <= std::numeric_limits<std::int64_t>::max();
}

// num/den rounded half away from zero; den > 0.
Wide divideRounded(Wide num, Wide den) {
    const bool negative = num < 0;
    const Wide a = negative ? -num : num;
    Wide q = a / den;
    if ((a % den) * 2 >= den) ++q;
    return negative ? -q : q;
}

// Values beyond int64 only arise from absurd inputs; they saturate so nothing wraps around
// silently, and a saturated value never fits a field, so writing it raises the width failure.
std::int64_t saturate(Wide v) {
    if (v > std::numeric_limits<std::int64_t>::max())
        return std::numeric_limits<std::int64_t>::max();
    if (v < std::numeric_limits<std::int64_t>::min())
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(v);
}

bool beyond64(Wide v) { return Wide(saturate(v)) != v; }

int clampDecimals(int d) { return d < 0 ? 0 : (d > kMaxDecimals ? kMaxDecimals : d); }

}  // namespace

Decimal Decimal::fromFraction(std::int64_t num, std::int64_t den, int decimals) {
    decimals = clampDecimals(decimals);
    if (den == 0) return Decimal(0, decimals);
    Wide n = Wide(num) * pow10Wide(decimals);
    Wide d = den;
    if (d < 0) {
        d = -d;
        n = -n;
    }
    const Wide q = divideRounded(n, d);
    return held(saturate(q), decimals, beyond64(q));
}

std::optional<Decimal> Decimal::parseField(std::string_view text, int width, int decimals) {
    decimals = clampDecimals(decimals);
    std::int64_t shortUnits = 0;
    switch (fieldtext::shortNumber(text, decimals, &shortUnits)) {
        case fieldtext::Decoded::Value:
            return Decimal(shortUnits, decimals, width);
        case fieldtext::Decoded::Unreadable:
            return std::nullopt;
        case fieldtext::Decoded::Undecided:
            break;
    }
    // Foreign writers pad with blanks or zero bytes; both read as nothing.
    auto isPad = [](char c) { return c == ' ' || c == '\0'; };
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n && isPad(text[i])) ++i;
    if (i == n) return Decimal(0, decimals, width);
    bool negative = false;
    if (text[i] == '-' || text[i] == '+') {
        negative = text[i] == '-';
        ++i;
        while (i < n && text[i] == ' ') ++i;
    }
    Wide units = 0;
    int digits = 0;
    int fracDigits = 0;
    bool point = false;
    bool overflow = false;
    for (; i < n; ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            ++digits;
            if (point) {
                // Digits beyond the field's decimals only decide rounding below.
                if (fracDigits >= kMaxDecimals + 1) continue;
                ++fracDigits;
            }
            units = units * 10 + (c - '0');
            if (units > Wide(std::numeric_limits<std::int64_t>::max()) * 1000) overflow = true;
            if (overflow) break;
        } else if ((c == '.' || c == ',') && !point) {
            point = true;
        } else {
            break;  // what follows (trailing blanks or junk) is not part of the number
        }
    }
    if (digits == 0) return std::nullopt;
    // A number beyond what 64 bits hold is held at the limit and marked, so that whoever adds
    // it up or writes it refuses it as damaged instead of taking it for 0.
    auto beyond = [&] {
        Decimal d = held(negative ? std::numeric_limits<std::int64_t>::min()
                                  : std::numeric_limits<std::int64_t>::max(),
                         decimals, true);
        d.width_ = width;
        return d;
    };
    if (overflow) return beyond();
    if (negative) units = -units;
    Wide scaled;
    if (fracDigits <= decimals) {
        scaled = units * pow10Wide(decimals - fracDigits);
    } else {
        scaled = divideRounded(units, pow10Wide(fracDigits - decimals));
    }
    if (!fitsInt64(scaled)) return beyond();
    return Decimal(static_cast<std::int64_t>(scaled), decimals, width);
}

Decimal Decimal::parseLoose(std::string_view text) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n && text[i] == ' ') ++i;
    bool negative = false;
    if (i < n && text[i] == '-') {
        negative = true;
        ++i;
    }
    Wide units = 0;
    int fracDigits = 0;
    bool point = false;
    for (; i < n; ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            if (point && fracDigits >= kMaxDecimals) continue;
            if (units > Wide(std::numeric_limits<std::int64_t>::max()) / 10) break;
            units = units * 10 + (c - '0');
            if (point) ++fracDigits;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (negative) units = -units;
    return held(saturate(units), fracDigits, beyond64(units));
}

std::optional<Decimal> Decimal::parseTyped(std::string_view text, bool* tooLong) {
    // More digits than this could overflow the scaled 64-bit value.
    constexpr int kMaxTypedDigits = 18;
    bool longer = false;
    if (tooLong == nullptr) tooLong = &longer;
    *tooLong = false;
    const std::string_view t = trimRight(trimLeft(text));
    if (t.empty()) return Decimal::whole(0);
    std::size_t i = 0;
    const bool negative = t[0] == '-';
    if (negative) ++i;
    std::int64_t units = 0;
    int digits = 0, decimals = 0;
    bool point = false;
    for (; i < t.size(); ++i) {
        const char c = t[i];
        if (c == '.' && !point) {
            point = true;
        } else if (c >= '0' && c <= '9') {
            if (++digits > kMaxTypedDigits) {
                *tooLong = true;
            } else {
                units = units * 10 + (c - '0');
                if (point) ++decimals;
            }
        } else {
            *tooLong = false;
            return std::nullopt;
        }
    }
    if (digits == 0 || *tooLong) return std::nullopt;
    return Decimal(negative ? -units : units, decimals);
}

std::string Decimal::largestText(int width, int decimals) {
    const int wholeDigits = decimals > 0 ? width - decimals - 1 : width;
    std::string text =
        wholeDigits > 0 ? std::string(static_cast<std::size_t>(wholeDigits), '9') : "0";
    if (decimals > 0) {
        text += '.';
        text.append(static_cast<std::size_t>(decimals), '9');
    }
    return text;
}

Decimal Decimal::operator+(const Decimal& o) const {
    const int d = decimals_ > o.decimals_ ? decimals_ : o.decimals_;
    const Wide a = Wide(units_) * pow10Wide(d - decimals_);
    const Wide b = Wide(o.units_) * pow10Wide(d - o.decimals_);
    const Wide sum = a + b;
    return held(saturate(sum), d, saturated_ || o.saturated_ || beyond64(sum));
}

Decimal Decimal::operator*(const Decimal& o) const {
    int d = decimals_ + o.decimals_;
    Wide p = Wide(units_) * Wide(o.units_);
    if (d > kMaxDecimals) {
        p = divideRounded(p, pow10Wide(d - kMaxDecimals));
        d = kMaxDecimals;
    }
    return held(saturate(p), d, saturated_ || o.saturated_ || beyond64(p));
}

bool Decimal::operator==(const Decimal& o) const {
    const int d = decimals_ > o.decimals_ ? decimals_ : o.decimals_;
    return Wide(units_) * pow10Wide(d - decimals_) == Wide(o.units_) * pow10Wide(d - o.decimals_);
}

Decimal Decimal::rounded(int decimals) const {
    decimals = clampDecimals(decimals);
    if (decimals >= decimals_) {
        const Wide scaled = Wide(units_) * pow10Wide(decimals - decimals_);
        return held(saturate(scaled), decimals, saturated_ || beyond64(scaled));
    }
    return held(saturate(divideRounded(units_, pow10Wide(decimals_ - decimals))), decimals,
                saturated_);
}

std::string Decimal::trimmedText() const {
    const bool negative = units_ < 0;
    // The magnitude in 64 bits without sign: the lowest value's too.
    std::uint64_t a =
        negative ? 0 - static_cast<std::uint64_t>(units_) : static_cast<std::uint64_t>(units_);
    const int decimals = std::max(decimals_, 0);
    // Written from the last digit back: at most 20 digits, or the decimals and a zero before
    // the point, then the point and the sign.
    char small[23 + kMaxDecimals];
    std::string large;  // for the decimals of a foreign field beyond what sums keep
    char* end = small + sizeof small;
    if (decimals > kMaxDecimals) {
        large.assign(std::size_t{23} + static_cast<std::size_t>(decimals), ' ');
        end = large.data() + large.size();
    }
    char* at = end;
    int written = 0;
    do {
        if (decimals > 0 && written == decimals) *--at = '.';
        *--at = static_cast<char>('0' + a % 10);
        a /= 10;
        ++written;
    } while (a != 0 || (decimals > 0 && written <= decimals));
    if (negative) *--at = '-';
    return std::string(at, static_cast<std::size_t>(end - at));
}

Decimal Decimal::held(std::int64_t units, int decimals, bool saturated) {
    Decimal d(units, decimals);
    d.saturated_ = saturated;
    return d;
}

std::optional<std::string> Decimal::fieldText(int width, int decimals) const {
    // A value held at the 64-bit limit is not the value computed.
    if (width <= 0 || saturated_) return std::nullopt;
    const std::string text = rounded(decimals).trimmedText();
    if (static_cast<int>(text.size()) > width) return std::nullopt;
    return std::string(static_cast<std::size_t>(width) - text.size(), ' ') + text;
}

}  // namespace qtc
