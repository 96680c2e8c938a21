#pragma once
// Pieces of the messages the commands show.

#include <string>
#include <string_view>

namespace qtc {

// The text in double quotes, as messages show what was typed: "John Smith".
inline std::string inQuotes(std::string_view text) {
    std::string q;
    q.reserve(text.size() + 2);
    q += '"';
    q += text;
    q += '"';
    return q;
}

// The message for a table another program holds (or that cannot be opened): nothing changed.
inline std::string inUseByAnotherProgram(const std::string& fileName) {
    return "The table " + fileName +
           " is in use by another program or cannot be opened.\r\n"
           "Nothing was changed. Close it there and try again.";
}

// The largest value a numeric field of `width` and `decimals` holds, as text: "99.99" for
// N5.2, "999" for N3, "0.99" for N3.2.
inline std::string largestFieldValue(int width, int decimals) {
    const int wholeDigits = decimals > 0 ? width - decimals - 1 : width;
    std::string text =
        wholeDigits > 0 ? std::string(static_cast<std::size_t>(wholeDigits), '9') : "0";
    if (decimals > 0) text += "." + std::string(static_cast<std::size_t>(decimals), '9');
    return text;
}

}  // namespace qtc
