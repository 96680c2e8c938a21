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

}  // namespace qtc
