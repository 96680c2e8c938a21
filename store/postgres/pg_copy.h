#pragma once
// Rows of COPY ... TO STDOUT (FORMAT binary) as the server streams them, and the binary forms
// of the column types the store reads that way. Each value decodes to exactly what the same
// column read as text gives (the store's text readers applied to the server's text), so a
// list read either way is the same.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/date.h"
#include "base/decimal.h"

namespace qtc::pgcopy {

// One field of a row: its bytes, or SQL NULL.
struct Field {
    const char* data = nullptr;
    std::int32_t length = -1;  // -1: NULL
    bool null() const { return length < 0; }
    std::string_view text() const {
        return null() ? std::string_view{} : std::string_view(data, std::size_t(length));
    }
};

// Splits the byte stream of a binary COPY into rows, whatever the pieces it comes in. The
// caller hands it each piece in order; `row` is called with every whole row of `columns`
// fields, whose bytes last until the call returns.
class RowReader {
  public:
    static constexpr int kMaxColumns = 16;
    using RowFunction = void (*)(void* context, const Field* fields);

    RowReader(int columns, RowFunction row, void* context)
        : columns_(columns), row_(row), context_(context) {}

    // False when the bytes are not a binary COPY of `columns` columns (the stream is then
    // spent); true otherwise, also when more bytes are needed.
    bool add(const char* bytes, std::size_t size);
    // True when the stream's end mark has come and nothing follows it.
    bool finished() const { return ended_ && !broken_ && pending_.empty(); }
    std::int64_t rows() const { return rows_; }

  private:
    // Rows from `bytes`; the count of bytes used (a partial row at the end is left).
    std::size_t parse(const char* bytes, std::size_t size);

    int columns_;
    RowFunction row_;
    void* context_;
    std::string pending_;  // a partial row carried to the next piece
    bool headerRead_ = false;
    bool ended_ = false;
    bool broken_ = false;
    std::int64_t rows_ = 0;
};

// The binary forms: big-endian integers, a bool as one byte, a date as days from 2000-01-01,
// a numeric as base-10000 digits.
std::int64_t int8Of(const Field& f);  // 0 for NULL or a wrong length
bool boolOf(const Field& f);          // false for NULL
// As the text "YYYY-MM-DD" reads: the empty date for NULL, infinity, years before 1 or after
// 9999 (the server writes those in other shapes).
Date dateOf(const Field& f);
// As the server's text of the number reads with Decimal::parseLoose: "NaN" and infinity read
// as 0. NULL gives `nullValue`.
Decimal numericOf(const Field& f, const Decimal& nullValue);
// The server's text of a binary numeric ("-12.50", "NaN"); empty when the bytes are no numeric.
std::string numericText(const Field& f);

}  // namespace qtc::pgcopy
