/*
 * Turns values into a field's stored bytes, and decodes the numbers and dates that the in-line
 * decodeField passes on. Encoding branches on the field's type, then requires a matching value
 * type; a mismatch returns before any byte is touched. Decoding reports no failure: unreadable
 * text becomes zero or a default Date.
 */
#include "dbf/field_codec.h"

#include <cstring>
#include <optional>

namespace qtc {

namespace {

Encoded encodeText(std::size_t width, const std::string& text, char* p) {
    // Never cut inside a UTF-8 character: its bytes that fit become blanks.
    const std::size_t n = utf8Cut(text, width);
    // n must not exceed width, or width - n would wrap. With width 5, "abcdé" gives n = 4 and one
    // blank.
    std::memcpy(p, text.data(), n);
    std::memset(p + n, ' ', width - n);
    return Encoded::Written;
}

Encoded encodeNumber(const FieldDesc& f, const Value& value, char* p) {
    std::optional<Decimal> d;
    if (const auto* dec = std::get_if<Decimal>(&value)) {
        d = *dec;
    } else if (const auto* fr = std::get_if<Fraction>(&value); fr != nullptr && fr->den != 0) {
        // Rounds straight to the field's decimals; a zero denominator ends as WrongType instead.
        d = Decimal::fromFraction(fr->num, fr->den, f.decimals);
    } else {
        return Encoded::WrongType;
    }
    const auto width = static_cast<std::size_t>(f.width);
    if (auto text = d->fieldText(f.width, f.decimals)) {
        std::memcpy(p, text->data(), width);
        return Encoded::Written;
    }
    // The old number is overwritten here, unlike on WrongType, and the field then reads back as 0.
    std::memset(p, '*', width);
    return Encoded::TooWide;
}

}  // namespace

Value numberInOtherShape(const FieldDesc& f, std::string_view text) {
    if (auto d = Decimal::parseField(text, f.width, f.decimals)) return *d;
    // Text that holds no number (asterisks of an overflow, foreign junk) reads as 0.
    return Decimal(0, f.decimals, f.width);
}

Value dateInOtherShape(std::string_view text) {
    if (auto stored = Date::fromStorage(text)) return *stored;
    return Date{};
}

Encoded encodeField(const FieldDesc& f, const Value& value, char* p) {
    const auto width = static_cast<std::size_t>(f.width);
    switch (f.type) {
        case FieldType::Character:
            if (const auto* s = std::get_if<std::string>(&value)) return encodeText(width, *s, p);
            break;
        case FieldType::Numeric:
            return encodeNumber(f, value, p);
        case FieldType::Date:
            // The width test matches the eight bytes of YYYYMMDD that are copied; an invalid date
            // is refused as WrongType.
            if (const auto* d = std::get_if<Date>(&value);
                d != nullptr && width == 8 && d->valid()) {
                std::memcpy(p, d->storageText().data(), width);
                return Encoded::Written;
            }
            break;
        case FieldType::Logical:
            if (const auto* b = std::get_if<bool>(&value)) {
                // Sets only the first byte, the one decodeField looks at.
                p[0] = *b ? 'T' : 'F';
                return Encoded::Written;
            }
            break;
    }
    return Encoded::WrongType;
}

}  // namespace qtc
