/*
 * Reads the local wall clock, moves a held time by whole minutes, and formats the time of day.
 */
#include "tables/clock.h"

#include <cstdio>
#include <ctime>

#include "tables/date.h"

namespace qtc {

DateTime SystemClock::now() const {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

void FixedClock::advanceMinutes(int minutes) {
    // Work in minutes since 1970 so day, month and year carries come from the calendar.
    const Date d{t_.year, t_.month, t_.day};
    long long total = d.dayNumber() * 1440 + t_.hour * 60 + t_.minute + minutes;
    long long days = total / 1440;
    long long rest = total % 1440;
    // Division truncates toward zero, so times before 1970 need flooring: a total of -1 gives day
    // 0, rest -1, corrected to day -1 at 23:59.
    if (rest < 0) {
        rest += 1440;
        --days;
    }
    const Date nd = Date::fromDayNumber(days);
    t_.year = nd.year;
    t_.month = nd.month;
    t_.day = nd.day;
    t_.hour = static_cast<int>(rest / 60);
    t_.minute = static_cast<int>(rest % 60);
}

std::string timeOfDayText(const DateTime& t) {
    char buf[16];
    // The remainders keep each part within three characters, sign included, so the text always
    // fits buf.
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.hour % 100, t.minute % 100, t.second % 100);
    return buf;
}

}  // namespace qtc
