#pragma once
// An exact decimal number: a scaled 64-bit integer with its count of decimals, and the width
// of the field it came from (0 when it came from no field). No binary floating point.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qtc {

class Decimal {
  public:
    Decimal() = default;
    Decimal(std::int64_t units, int decimals, int width = 0)
        : units_(units), decimals_(decimals), width_(width) {}
    static Decimal whole(std::int64_t n) { return Decimal(n, 0); }

    // num/den rounded half away from zero to the given decimals.
    static Decimal fromFraction(std::int64_t num, std::int64_t den, int decimals);
    // Text of a numeric field (blanks read as 0); nullopt when it holds no number. Digits
    // beyond what 64 bits hold give a value held at the limit and marked saturated().
    static std::optional<Decimal> parseField(std::string_view text, int width, int decimals);
    // Text as a numeric box gives it: optional leading "-", digits, "." more digits;
    // text without digits reads as 0. Decimals = digits after the point.
    static Decimal parseLoose(std::string_view text);
    // Strict reading of a typed number: optional blanks, an optional "-", digits with at most
    // one "." among them, optional blanks. Empty (or blank) text reads as 0. nullopt for
    // anything else, and for more digits than an exact decimal holds (*tooLong then tells
    // that case from text that is no number at all).
    static std::optional<Decimal> parseTyped(std::string_view text, bool* tooLong = nullptr);
    // The largest value a numeric field of this width and decimals holds, as text: "99.99"
    // for N5.2, "999" for N3; the whole part is "0" when the width leaves it no digit.
    static std::string largestText(int width, int decimals);

    std::int64_t units() const { return units_; }
    int decimals() const { return decimals_; }
    int width() const { return width_; }

    // Sums keep the larger count of decimals; products add them.
    Decimal operator+(const Decimal& o) const;
    Decimal operator*(const Decimal& o) const;
    bool operator==(const Decimal& o) const;  // equal value, whatever the decimals
    bool isZero() const { return units_ == 0; }
    // True when the exact value went beyond what 64 bits hold and was held at the limit: such
    // a value fits no field.
    bool saturated() const { return saturated_; }

    // Rounded half away from zero to `decimals`.
    Decimal rounded(int decimals) const;
    // Plain text with its own decimals and no blanks: "-12.50", "0", "103.1250".
    std::string trimmedText() const;
    // Right-aligned in `width` with `decimals`; nullopt when it does not fit.
    std::optional<std::string> fieldText(int width, int decimals) const;

  private:
    // `units` with the saturated mark set as given.
    static Decimal held(std::int64_t units, int decimals, bool saturated);

    std::int64_t units_ = 0;
    int decimals_ = 0;
    int width_ = 0;
    bool saturated_ = false;
};

// An exact quotient written to a numeric field, rounded once to the field's decimals there.
struct Fraction {
    std::int64_t num = 0;
    std::int64_t den = 1;
};

}  // namespace qtc
