#pragma once
// A field's value to and from its stored bytes. Decoding is in line: it is on the path of
// every field read.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/field_text.h"
#include "dbf/field_desc.h"
#include "dbf/value.h"

namespace qtc {

// The values of numeric and date fields in shapes other than the usual ones (see decodeField),
// out of line: a read of the usual shapes then carries none of their weight.
Value numberInOtherShape(const FieldDesc& f, std::string_view text);
Value dateInOtherShape(std::string_view text);

// The value of field f whose stored bytes start at p, built in place in the returned variant.
// Dates and numbers in their usual shapes are decoded in line; the rest goes to
// Date::fromStorage and Decimal::parseField, which decide alike.
[[gnu::always_inline]] inline Value decodeField(const FieldDesc& f, const char* p) {
    const std::string_view text(p, static_cast<std::size_t>(f.width));
    switch (f.type) {
        case FieldType::Character:
            return Value(std::in_place_type<std::string>, text);
        case FieldType::Numeric: {
            std::int64_t units = 0;
            const auto decoded = fieldtext::shortNumber(text, f.decimals, &units);
            if (decoded == fieldtext::Decoded::Value) return Decimal(units, f.decimals, f.width);
            return numberInOtherShape(f, text);
        }
        case FieldType::Date: {
            Date d;
            if (f.width == 8) {
                const auto decoded = fieldtext::eightDigitDate(p, &d);
                if (decoded == fieldtext::Decoded::Value) return d;
                if (decoded == fieldtext::Decoded::Unreadable) return Date{};
            }
            return dateInOtherShape(text);
        }
        case FieldType::Logical:
            return logicalTrue(p[0]);
    }
    return std::monostate{};
}

enum class Encoded {
    Written,    // the field's bytes hold the value
    TooWide,    // a number too wide for the field: the field's bytes are asterisks
    WrongType,  // a value this field cannot hold: the bytes are unchanged
};

// Stores `value` in the f.width bytes of field f at p: text cut at the width (never inside a
// UTF-8 character) and padded with blanks, a number (a Fraction rounded once) right-aligned
// at the field's decimals, a valid date as YYYYMMDD, a logical as T or F.
Encoded encodeField(const FieldDesc& f, const Value& value, char* p);

}  // namespace qtc
