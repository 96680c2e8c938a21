#include "app/failure_reporter.h"

#include <cerrno>
#include <cstdlib>
#include <utility>
#include <vector>

#include "app/error_log.h"
#include "dbf/engine.h"
#include "ui/toolkit.h"

namespace qtc {
namespace {

constexpr const char* kCrLf = "\r\n";
constexpr const char* kBoxTitle = "Program Error";

// "HMG 3.3.0 Stable (32 bits)": the toolkit's version text in toolkit reports.
std::string toolkitVersionText() {
    const int digits[] = {3, 3, 0};
    std::string version;
    for (int d : digits) {
        if (!version.empty()) version += '.';
        version += std::to_string(d);
    }
    return "HMG " + version + " " + "Stable" + " (32 bits)";
}

std::vector<std::string> callLines(const RoutineStack& routines) {
    std::vector<std::string> lines;
    // After an exception left the routines, the report names where it was thrown.
    std::vector<RoutineStack::Frame> frames = routines.unwoundInnermostFirst();
    if (frames.empty()) frames = routines.innermostFirst();
    lines.reserve(frames.size());
    for (const auto& frame : frames)
        lines.push_back("Called from " + frame.name + "(" + std::to_string(frame.line) + ")" +
                        kCrLf);
    return lines;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const auto& l : lines) all += l;
    return all;
}

// Said under the report when the log's name is a link, which is never written through.
std::string linkedLogNote() {
    std::string note = kCrLf;
    note += kCrLf;
    note += ErrorLog::kFileName;
    note += " is a link to another file; nothing was written to it. Remove the link.";
    return note;
}

}  // namespace

FailureReporter::FailureReporter(RoutineStack& routines, Clock& clock,
                                 std::function<void()> exitProcess)
    : routines_(routines), clock_(clock), exit_(std::move(exitProcess)) {
    if (!exit_) exit_ = [] { std::_Exit(0); };
}

void FailureReporter::raise(const Failure& failure) {
    if (passesOver(failure)) return;
    const std::vector<std::string> calls = callLines(routines_);
    const std::string message = messageLine(failure);
    if (reporting_ != Phase::None) {
        // A failure met while the report runs (closing the tables may fail to write) must not
        // start a second report. While tables are being closed it is logged, since it may mean
        // a record did not reach the disk; then the report carries on as after "default".
        if (reporting_ == Phase::Closing) {
            try {
                ErrorLog().append(ErrorLog::failureEntry(clock_.now(), message, calls));
            } catch (...) {
            }
        }
        return;
    }
    report(ErrorLog::failureEntry(clock_.now(), message, calls),
           message + kCrLf + kCrLf + joined(calls));
}

void FailureReporter::raiseToolkit(const std::string& text) {
    if (reporting_ != Phase::None) endProcess();  // the report itself cannot go on
    const std::vector<std::string> calls = callLines(routines_);
    const std::string version = toolkitVersionText();
    report(ErrorLog::toolkitEntry(clock_.now(), version, text, calls),
           version + kCrLf + text + kCrLf + kCrLf + joined(calls));
}

void FailureReporter::tell(const std::string& text) {
    // A report on its way ends the program anyway: its box is the one that counts.
    if (toolkit_ != nullptr && reporting_ == Phase::None) toolkit_->showWarning(text);
}

void FailureReporter::report(const std::string& logEntry, const std::string& boxText) {
    // Set back when a test's exit function throws, so the reporter can be used again.
    struct Reset {
        explicit Reset(FailureReporter& owner) : r(owner) {}
        Reset(const Reset&) = delete;
        Reset& operator=(const Reset&) = delete;
        ~Reset() {
            r.reporting_ = Phase::None;
            r.exiting_ = false;
        }
        FailureReporter& r;
    } reset{*this};

    // Each step is fenced on its own: whatever one of them meets, the next still runs and the
    // process still ends. Only the exit function's own throw (a test's) passes the fence.
    const auto fenced = [this](const std::function<void()>& step) {
        try {
            step();
        } catch (...) {
            if (exiting_) throw;
        }
    };
    reporting_ = Phase::Logging;
    IoResult logged = IoResult::fromErrno(EIO);
    fenced([&] { logged = ErrorLog().write(logEntry); });
    reporting_ = Phase::Closing;
    if (engine_ != nullptr) {
        fenced([&] { engine_->closeAll(); });
        fenced([&] { engine_->fileSystem().discardWorkingFiles(); });
    }
    reporting_ = Phase::Box;
    // The box says so when the log was a planted link; other log failures pass unsaid, as
    // they always have.
    const bool linked = logged.isOsError() && logged.error() == ELOOP;
    const std::string box = linked ? boxText + linkedLogNote() : boxText;
    if (toolkit_ != nullptr) fenced([&] { toolkit_->showError(box, kBoxTitle); });
    endProcess();
}

void FailureReporter::endProcess() {
    exiting_ = true;
    exit_();
    // The exit function returned: the process must still end, with the same code.
    std::_Exit(0);
}

}  // namespace qtc
