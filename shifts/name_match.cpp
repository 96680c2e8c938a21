/*
 * Compares names exactly, trailing blanks aside; a blank entry matches no name.
 */
#include "shifts/name_match.h"

#include "tables/field_text.h"

namespace qtc {

bool namesMatch(std::string_view entry, std::string_view stored) {
    const std::string_view e = trimRight(entry);
    return !e.empty() && e == trimRight(stored);
}

}  // namespace qtc
