/*
 * Converts dates between calendar fields, three text forms and a linear day count. The parsing
 * code here checks shape and digits before converting, then asks valid() whether the day exists.
 * Failure is nullopt, while blank storage or display text succeeds as the empty date. Day counts
 * make dates subtractable, which the fromDisplay overload with a nearby date uses to pick a
 * century.
 */
#include "base/date.h"

#include <cstdio>
#include <cstdlib>

#include "base/field_text.h"

namespace qtc {

namespace {

bool allDigits(std::string_view s) {
    for (char c : s) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// Callers run allDigits first; at most four digits arrive, so the int cannot overflow.
int digitsValue(std::string_view s) {
    int v = 0;
    for (char c : s) v = v * 10 + (c - '0');
    return v;
}

}  // namespace

bool Date::valid() const {
    // An empty date passes whatever its month and day, so parsers that need a real day also test
    // empty().
    if (empty()) return true;
    return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
           day <= fieldtext::daysInMonth(year, month);
}

std::string Date::storageText() const {
    if (empty()) return std::string(8, ' ');
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", year % 10000, month % 100, day % 100);
    return buf;
}

std::string Date::displayText() const {
    if (empty()) return "  /  /  ";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d/%02d/%02d", month % 100, day % 100, year % 100);
    return buf;
}

// Days from civil date, after the well-known era-based method (400-year cycles).
long long Date::dayNumber() const {
    // Years start in March here, putting the leap day last: January and February belong to the
    // previous year, and mp runs from 0 for March to 11 for February. 1970-01-01 gives era 4, doe
    // 135080, and 584388 + 135080 - 719468 = 0.
    long long y = year - (month <= 2 ? 1 : 0);
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    const long long mp = (month + 9) % 12;
    const long long doy = (153 * mp + 2) / 5 + day - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

Date Date::fromDayNumber(long long days) {
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long doe = days - era * 146097;
    // The corrections take out leap days before dividing by 365. On an era's last day, 146096,
    // they leave 145999, so yoe is 399 and not 400.
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    const long long y = yoe + era * 400 + (m <= 2 ? 1 : 0);
    return Date{static_cast<int>(y), m, d};
}

std::optional<Date> Date::fromStorage(std::string_view text) {
    if (text.size() != 8) return std::nullopt;
    Date digits;
    switch (fieldtext::eightDigitDate(text.data(), &digits)) {
        case fieldtext::Decoded::Value:
            return digits;
        case fieldtext::Decoded::Unreadable:
            return std::nullopt;
        case fieldtext::Decoded::Undecided:
            break;
    }
    // Blanks are the empty date; some foreign writers leave zero bytes or "00000000".
    bool blank = true;
    for (char c : text) {
        if (c != ' ' && c != '\0') blank = false;
    }
    if (blank || text == "00000000") return Date{};
    if (!allDigits(text)) return std::nullopt;
    const Date d{digitsValue(text.substr(0, 4)), digitsValue(text.substr(4, 2)),
                 digitsValue(text.substr(6, 2))};
    // Year 0 with other digits, such as "00000115", would pass valid() as empty, so it is refused
    // here.
    if (d.empty() || !d.valid()) return std::nullopt;
    return d;
}

std::optional<Date> Date::fromDisplay(std::string_view text) {
    if (text.empty() || text == "  /  /  ") return Date{};
    if (text.size() != 8 || text[2] != '/' || text[5] != '/') return std::nullopt;
    const auto mm = text.substr(0, 2), dd = text.substr(3, 2), yy = text.substr(6, 2);
    if (!allDigits(mm) || !allDigits(dd) || !allDigits(yy)) return std::nullopt;
    const int y2 = digitsValue(yy);
    // Two-digit years: 00-49 are 2000-2049, 50-99 are 1950-1999.
    const Date d{y2 < 50 ? 2000 + y2 : 1900 + y2, digitsValue(mm), digitsValue(dd)};
    if (!d.valid()) return std::nullopt;
    return d;
}

std::optional<Date> Date::fromDisplay(std::string_view text, const Date& near) {
    const std::optional<Date> windowed = fromDisplay(text);
    if (!windowed || windowed->empty() || near.empty() || !near.valid()) return windowed;
    const int y2 = windowed->year % 100;
    std::optional<Date> best;
    long long bestDistance = 0;
    // Tries the centuries before, at and after near's: "01/01/00" near 1999-12-31 compares 1800,
    // 1900 and 2000, and 2000 wins at one day. On a tie the earlier century stays.
    for (int century = near.year / 100 - 1; century <= near.year / 100 + 1; ++century) {
        const Date d{century * 100 + y2, windowed->month, windowed->day};
        if (d.year < 1 || d.year > 9999 || !d.valid()) continue;
        const long long distance = std::llabs(d.dayNumber() - near.dayNumber());
        if (!best || distance < bestDistance) {
            best = d;
            bestDistance = distance;
        }
    }
    // No candidate may survive: "02/29/00" near 2250 meets only 2100, 2200 and 2300, none a leap
    // year, so the windowed 2000 stands.
    return best ? best : windowed;
}

std::string isoDate(const Date& d) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", d.year, d.month, d.day);
    return text;
}

std::optional<Date> parseIsoDate(const std::string& text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i != 4 && i != 7 && !isAsciiDigit(text[i])) return std::nullopt;
    }
    // The digit check above keeps std::stoi from throwing.
    const Date d{std::stoi(text.substr(0, 4)), std::stoi(text.substr(5, 2)),
                 std::stoi(text.substr(8, 2))};
    if (d.empty() || !d.valid()) return std::nullopt;
    return d;
}

}  // namespace qtc
