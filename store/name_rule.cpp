/*
 * Compares names byte for byte without regard to trailing blanks, for whole strings and for
 * fixed-width fields.
 */
#include "store/name_rule.h"

#include <cstring>

#include "base/field_text.h"

namespace qtc {

bool namesMatch(std::string_view entry, std::string_view stored) {
    const std::string_view e = trimRight(entry);
    return !e.empty() && e == trimRight(stored);
}

bool namesMatchField(std::string_view entry, const char* field, std::size_t width) {
    if (entry.empty() || entry.size() > width) return false;
    if (field[0] != entry[0] || std::memcmp(field, entry.data(), entry.size()) != 0) return false;
    const std::string_view rest(field + entry.size(), width - entry.size());
    // What follows the entry must be padding: "Ann" does not match a field holding "Anna".
    return rest.find_first_not_of(' ') == std::string_view::npos;
}

}  // namespace qtc
