#include "dbf/value.h"

#include <type_traits>

namespace qtc {

namespace {

// Integer digits shown for a number that came from no field.
constexpr int kFreeIntegerWidth = 10;

std::string numberText(const Decimal& d, bool twoDecimals) {
    int decimals = d.decimals();
    int intWidth =
        d.width() > 0 ? (decimals > 0 ? d.width() - decimals - 1 : d.width()) : kFreeIntegerWidth;
    if (intWidth < 0) intWidth = 0;
    if (twoDecimals) decimals = 2;
    const int width = decimals > 0 ? intWidth + 1 + decimals : intWidth;
    if (auto text = d.fieldText(width, decimals)) return *text;
    // Too wide for its field: shown as the field would store it.
    return std::string(static_cast<std::size_t>(width), '*');
}

}  // namespace

std::string displayText(const Value& value, bool twoDecimals) {
    return std::visit(
        [twoDecimals](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                return "NIL";
            } else if constexpr (std::is_same_v<T, std::string>) {
                return v;
            } else if constexpr (std::is_same_v<T, Decimal>) {
                return numberText(v, twoDecimals);
            } else if constexpr (std::is_same_v<T, Date>) {
                return v.displayText();
            } else if constexpr (std::is_same_v<T, bool>) {
                return v ? ".T." : ".F.";
            } else {
                // An exact quotient shows like a free number with two decimals.
                return numberText(Decimal::fromFraction(v.num, v.den == 0 ? 1 : v.den, 2),
                                  twoDecimals);
            }
        },
        value);
}

}  // namespace qtc
