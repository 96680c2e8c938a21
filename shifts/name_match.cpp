#include "shifts/name_match.h"

namespace qtc {

std::string_view trimRight(std::string_view text) {
    const auto end = text.find_last_not_of(' ');
    return end == std::string_view::npos ? std::string_view{} : text.substr(0, end + 1);
}

bool namesMatch(std::string_view entry, std::string_view stored) {
    const std::string_view e = trimRight(entry);
    return !e.empty() && e == trimRight(stored);
}

}  // namespace qtc
