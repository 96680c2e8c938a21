#include "testing/fixed_clock.h"

#include "base/date.h"

namespace qtc {

void FixedClock::advanceMinutes(int minutes) {
    // Work in minutes since 1970 so day, month and year carries come from the calendar.
    const Date d{t_.year, t_.month, t_.day};
    long long total = d.dayNumber() * 1440 + t_.hour * 60 + t_.minute + minutes;
    long long days = total / 1440;
    long long rest = total % 1440;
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

}  // namespace qtc
