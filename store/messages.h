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
           " is in use by another program or cannot be opened.\n"
           "Nothing was changed. Close it there and try again.";
}

// The message at the start telling the office of work the program's last run left
// interrupted (a kill, a power cut) and what was done with it: `found`, one paragraph each.
inline std::string interruptedWorkMessage(const std::string& found) {
    return "Work on the tables was stopped part way (the program was killed or the power "
           "failed). What was found and done, so that nothing is lost or counted twice:"
           "\n\n" +
           found + "\n\nThis is recorded in the audit trail (audit.dbf).";
}

}  // namespace qtc
