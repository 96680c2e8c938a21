#pragma once
// Today's date and the time of day. The program passes a SystemClock; tests pass a
// FixedClock (testing/fixed_clock.h). Nothing else reads the time.

#include <string>

namespace qtc {

struct DateTime {
    int year = 2000, month = 1, day = 1;
    int hour = 0, minute = 0, second = 0;
};

class Clock {
  public:
    virtual ~Clock() = default;
    virtual DateTime now() const = 0;
};

class SystemClock : public Clock {
  public:
    DateTime now() const override;  // local time
};

// "HH:MM:SS", the time-of-day text shifts store.
std::string timeOfDayText(const DateTime& t);

}  // namespace qtc
