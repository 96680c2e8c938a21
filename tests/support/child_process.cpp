/*
 * Runs a function in a forked child whose stdout and stderr share one pipe, and tells the parent
 * how the child ended. The parent first drains the pipe, then reaps the child, both under one
 * deadline, and kills the child when time is up. describe() turns the result into text for a test
 * message.
 */
#include "support/child_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <stdexcept>

namespace qtc::test {

std::string ChildResult::describe() const {
    std::string d;
    if (timedOut) {
        d = "timed out";
    } else if (exited) {
        d = "exit " + std::to_string(exitCode);
        if (exitCode == kChildReturned) d += " (body returned)";
        if (exitCode == kChildThrew) d += " (body threw)";
    } else {
        d = "signal " + std::to_string(signal);
    }
    if (!output.empty()) d += "; output:\n" + output;
    return d;
}

ChildResult runInChild(const std::function<void()>& body, std::chrono::milliseconds timeout) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) throw std::runtime_error("pipe failed");
    // Text still buffered here would be copied into the child by fork and flushed there into the
    // pipe, so it would turn up in the child's output as well as the parent's.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        ::close(pipeFds[0]);
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::dup2(pipeFds[1], STDERR_FILENO);
        ::close(pipeFds[1]);
        int code = kChildReturned;
        try {
            body();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "child threw: %s\n", e.what());
            code = kChildThrew;
        } catch (...) {
            std::fprintf(stderr, "child threw\n");
            code = kChildThrew;
        }
        // _exit does not flush stdio, so without these calls whatever the body printed but left
        // buffered would be lost.
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(code);
    }

    ::close(pipeFds[1]);
    ChildResult result;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Read until the child closes its end (it ended) or the deadline passes.
    for (;;) {
        // The cast drops fractions, so 0.6 ms left counts as 0 and ends the loop as timed out.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timedOut = true;
            break;
        }
        pollfd p{pipeFds[0], POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue;  // timeout is caught at the top of the loop
        char buf[4096];
        const ssize_t n = ::read(pipeFds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        // read gives 0 once every write end is closed, which is why the parent closed its own
        // before the loop.
        if (n <= 0) break;
        result.output.append(buf, static_cast<std::size_t>(n));
    }
    ::close(pipeFds[0]);

    // The output can end before the process does; the deadline holds for both.
    int status = 0;
    for (;;) {
        if (result.timedOut) {
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (done < 0 && errno != EINTR) throw std::runtime_error("waitpid failed");
        if (std::chrono::steady_clock::now() >= deadline) {
            result.timedOut = true;
            continue;
        }
        ::usleep(2000);
    }
    if (WIFEXITED(status)) {
        // A child that ended by itself just before the kill still gives its exit code here, but
        // timedOut keeps exited false.
        result.exited = !result.timedOut;
        result.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

}  // namespace qtc::test
