#pragma once
// The failure handler of tests: a fatal report becomes an exception the test catches.

#include <stdexcept>
#include <string>
#include <vector>

#include "base/failure.h"

namespace qtc {

// Thrown by test handlers in place of ending the process.
class FatalReport : public std::runtime_error, public ReportUnwinding {
  public:
    explicit FatalReport(const Failure& f) : std::runtime_error(messageLine(f)), failure(f) {}
    explicit FatalReport(const std::string& toolkitText)
        : std::runtime_error(toolkitText), toolkit(true) {}
    Failure failure;
    bool toolkit = false;
};

// Passes over what the program passes over and throws FatalReport for the rest.
class ThrowingFailureHandler : public FailureHandler {
  public:
    void raise(const Failure& failure) override {
        if (!passesOver(failure)) throw FatalReport(failure);
    }
    [[noreturn]] void raiseToolkit(const std::string& text) override { throw FatalReport(text); }

    // The warnings told once, in order.
    std::vector<std::string> told;

  protected:
    void tell(const std::string& text) override { told.push_back(text); }
};

}  // namespace qtc
