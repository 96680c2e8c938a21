#pragma once
// Reading engine values of a known field type; a value of another type reads as blank.

#include <string>
#include <variant>

#include "dbf/value.h"

namespace qtc {

inline std::string textOf(const Value& v) {
    const auto* s = std::get_if<std::string>(&v);
    return s != nullptr ? *s : std::string{};
}

inline bool isTrue(const Value& v) {
    const auto* b = std::get_if<bool>(&v);
    return b != nullptr && *b;
}

inline Date dateOf(const Value& v) {
    const auto* d = std::get_if<Date>(&v);
    return d != nullptr ? *d : Date{};
}

}  // namespace qtc
