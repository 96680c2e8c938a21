#pragma once
// Selects a work area for a piece of work and makes the previously current area current again
// when it goes out of scope, also when a failure report unwinds through it.

#include "tables/engine.h"

namespace qtc {

class AreaSwitch {
  public:
    AreaSwitch(Engine& engine, int area) : engine_(engine), previous_(engine.currentArea()) {
        engine_.select(area);
    }
    ~AreaSwitch() { engine_.select(previous_); }
    AreaSwitch(const AreaSwitch&) = delete;
    AreaSwitch& operator=(const AreaSwitch&) = delete;
    int previous() const { return previous_; }

  private:
    Engine& engine_;
    int previous_;
};

}  // namespace qtc
