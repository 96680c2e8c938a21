#pragma once
// The routines in progress, for the call lines of a fatal report. Procedures register
// themselves with a RoutineGuard; MAIN is the outermost.

#include <exception>
#include <string>
#include <vector>

namespace qtc {

class RoutineStack {
  public:
    struct Frame {
        std::string name;
        int line = 0;
    };
    void push(std::string name, int line) {
        unwound_.clear();
        frames_.push_back({std::move(name), line});
    }
    void pop() {
        if (!frames_.empty()) frames_.pop_back();
    }
    // Innermost first, as the call lines print them.
    std::vector<Frame> innermostFirst() const { return {frames_.rbegin(), frames_.rend()}; }
    bool empty() const { return frames_.empty(); }

    // The routines that were in progress when an exception last began to leave them, innermost
    // first, so a report made after the exception is caught still names where it came from.
    // Cleared when the next routine starts; empty when none left by an exception.
    std::vector<Frame> unwoundInnermostFirst() const {
        return {unwound_.rbegin(), unwound_.rend()};
    }
    // Called by a guard left by an exception: keeps the deepest stack seen.
    void noteUnwinding() {
        if (frames_.size() > unwound_.size()) unwound_ = frames_;
    }

  private:
    std::vector<Frame> frames_;
    std::vector<Frame> unwound_;
};

class RoutineGuard {
  public:
    RoutineGuard(RoutineStack& stack, std::string name, int line = 0)
        : stack_(stack), exceptions_(std::uncaught_exceptions()) {
        stack_.push(std::move(name), line);
    }
    ~RoutineGuard() {
        if (std::uncaught_exceptions() > exceptions_) stack_.noteUnwinding();
        stack_.pop();
    }
    RoutineGuard(const RoutineGuard&) = delete;
    RoutineGuard& operator=(const RoutineGuard&) = delete;

  private:
    RoutineStack& stack_;
    int exceptions_;
};

}  // namespace qtc
