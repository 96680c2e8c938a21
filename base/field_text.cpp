#include "base/field_text.h"

namespace qtc {

std::size_t utf8Cut(std::string_view text, std::size_t width) {
    if (text.size() <= width) return text.size();
    const std::size_t cut = width;
    // Step back over continuation bytes to the lead byte of the sequence that straddles the cut.
    std::size_t lead = cut;
    while (lead > 0 && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80) --lead;
    if (lead == cut) return cut;  // the byte at the cut starts a new character
    const auto b = static_cast<unsigned char>(text[lead]);
    std::size_t len = 1;
    if ((b & 0xE0) == 0xC0) {
        len = 2;
    } else if ((b & 0xF0) == 0xE0) {
        len = 3;
    } else if ((b & 0xF8) == 0xF0) {
        len = 4;
    }
    return lead + len <= cut ? cut : lead;
}

}  // namespace qtc
