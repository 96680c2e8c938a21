#pragma once
// A calendar date as a date field holds it; year 0 is the empty date.

#include <optional>
#include <string>
#include <string_view>

namespace qtc {

struct Date {
    int year = 0, month = 0, day = 0;
    bool empty() const { return year == 0; }
    bool operator==(const Date&) const = default;

    std::string storageText() const;  // "YYYYMMDD", 8 blanks when empty
    std::string displayText() const;  // "MM/DD/YY", "  /  /  " when empty
    // Days since 1970-01-01 (proleptic Gregorian); only for non-empty dates.
    long long dayNumber() const;
    static Date fromDayNumber(long long days);
    bool valid() const;  // a real calendar day (or empty)

    // "YYYYMMDD" from a field; blanks give the empty date; nullopt for anything unreadable.
    static std::optional<Date> fromStorage(std::string_view text);
    // "MM/DD/YY" as typed in the browser; years 00-99 map to 19xx/20xx by the usual 50-year
    // window; "" or "  /  /  " gives the empty date.
    static std::optional<Date> fromDisplay(std::string_view text);
    // The same, but the two-digit year is read in the century that puts the date nearest to
    // `near` (a non-empty, valid date): 01/15/50 near 2050-01-15 is 2050-01-15.
    static std::optional<Date> fromDisplay(std::string_view text, const Date& near);
};

// "YYYY-MM-DD" for a date, and back (nullopt unless exactly that shape and a real day).
std::string isoDate(const Date& d);
std::optional<Date> parseIsoDate(const std::string& text);

}  // namespace qtc
