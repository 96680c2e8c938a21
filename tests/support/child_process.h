#pragma once
// Runs a piece of a test in a forked child, so that a test can check for real how a process
// ends (exit code, signal) and what it left on disk. The child inherits the working directory
// (a TempDir's folder). GoogleTest assertions made in the child do not reach the parent: the
// child reports through its exit code and through files, which the parent then checks.
// Call it before the parent has started any threads of its own (no QApplication in the parent).

#include <chrono>
#include <functional>
#include <string>

namespace qtc::test {

struct ChildResult {
    bool exited = false;    // ended through exit() or _exit()
    int exitCode = -1;      // when exited
    int signal = 0;         // the signal that ended it, 0 when none
    bool timedOut = false;  // still running at the deadline; killed by the helper
    std::string output;     // everything it wrote to stdout and stderr

    // "exit 0", "signal 6", "timed out", followed by the output, for test messages.
    std::string describe() const;
};

// Exit codes of a child whose body did not end the process itself.
constexpr int kChildReturned = 97;
constexpr int kChildThrew = 98;

// Forks, runs `body` in the child and waits at most `timeout` for it to end. When `body`
// returns, the child exits with kChildReturned; when it throws, with kChildThrew. Either way no
// exit handler, atexit function or static destructor of the test program runs in the child.
ChildResult runInChild(const std::function<void()>& body,
                       std::chrono::milliseconds timeout = std::chrono::seconds(30));

}  // namespace qtc::test
