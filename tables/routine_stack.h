#pragma once
// The routines in progress, for the call lines of a fatal report. Procedures register
// themselves with a RoutineGuard; MAIN is the outermost.

#include <string>
#include <vector>

namespace qtc {

class RoutineStack {
  public:
    struct Frame {
        std::string name;
        int line = 0;
    };
    void push(std::string name, int line) { frames_.push_back({std::move(name), line}); }
    void pop() {
        if (!frames_.empty()) frames_.pop_back();
    }
    // Innermost first, as the call lines print them.
    std::vector<Frame> innermostFirst() const { return {frames_.rbegin(), frames_.rend()}; }
    bool empty() const { return frames_.empty(); }

  private:
    std::vector<Frame> frames_;
};

class RoutineGuard {
  public:
    RoutineGuard(RoutineStack& stack, std::string name, int line = 0) : stack_(stack) {
        stack_.push(std::move(name), line);
    }
    ~RoutineGuard() { stack_.pop(); }
    RoutineGuard(const RoutineGuard&) = delete;
    RoutineGuard& operator=(const RoutineGuard&) = delete;

  private:
    RoutineStack& stack_;
};

}  // namespace qtc
