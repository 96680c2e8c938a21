#pragma once
// A clock for tests: it gives the moment it was set to until a test moves it.

#include "base/clock.h"

namespace qtc {

// Returns the set moment; advanceMinutes() steps it, so successive readings can differ.
class FixedClock : public Clock {
  public:
    explicit FixedClock(DateTime t = {}) : t_(t) {}
    DateTime now() const override { return t_; }
    void set(DateTime t) { t_ = t; }
    void advanceMinutes(int minutes);  // keeps the calendar right across days and months

  private:
    DateTime t_;
};

}  // namespace qtc
