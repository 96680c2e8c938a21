#include "dbf/field_lookup.h"

#include <algorithm>

namespace qtc {

FieldLookup::FieldLookup(const std::vector<FieldDesc>& fields)
    : keys_(std::max<std::size_t>(1, fields.size())) {
    std::size_t size = 8;
    while (size < 2 * fields.size()) size *= 2;
    mask_ = size - 1;
    slots_.assign(size, -1);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        namekey::NameKey key;
        if (!namekey::nameKey(fields[i].name, &key)) continue;  // never: names are 1 to 10 bytes
        std::size_t s = namekey::keyHash(key) & mask_;
        while (slots_[s] >= 0 && !(keys_[static_cast<std::size_t>(slots_[s])] == key)) {
            s = (s + 1) & mask_;
        }
        // A repeated name keeps the key {0, 0}: the first field of that name answers.
        if (slots_[s] < 0) {
            slots_[s] = static_cast<int>(i);
            keys_[i] = key;
        }
    }
}

}  // namespace qtc
