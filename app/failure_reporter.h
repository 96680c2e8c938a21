#pragma once
// The program-wide failure handler. It passes over a table open refused with code 32 while
// "default" is allowed; every other failure takes the fatal report: the ErrorLog.Htm entry,
// every table closed, the "Program Error" box, then the end of the process with exit code 0.
// A failure raised while a report runs starts no second one: while the tables are being closed
// it gets a log entry of its own (a record may not have reached the disk) and the closing goes
// on; later it is ignored. A toolkit failure during the report ends the process at once.
// A warning told once (FailureHandler::tellOnce) is shown in a warning box; the command goes on.

#include <functional>
#include <string>

#include "base/clock.h"
#include "base/failure.h"
#include "base/routine_stack.h"

namespace qtc {
class Engine;
namespace ui {
class Toolkit;
}

class FailureReporter : public FailureHandler {
  public:
    // `exitProcess` ends the process (the program passes one that calls _exit(0)); tests may
    // pass one that throws. The log goes to ErrorLog.Htm in the working directory.
    FailureReporter(RoutineStack& routines, Clock& clock,
                    std::function<void()> exitProcess = nullptr);

    // Set once they exist; the report closes the engine's tables and shows its box through
    // the toolkit. Either may stay unset (nothing to close, no box).
    void setEngine(Engine* engine) { engine_ = engine; }
    void setToolkit(ui::Toolkit* toolkit) { toolkit_ = toolkit; }

    void raise(const Failure& failure) override;
    [[noreturn]] void raiseToolkit(const std::string& text) override;

  protected:
    void tell(const std::string& text) override;

  private:
    [[noreturn]] void report(const std::string& logEntry, const std::string& boxText);
    [[noreturn]] void endProcess();

    // Where a fatal report stands; a failure raised while one runs does not start another.
    enum class Phase { None, Logging, Closing, Box };

    RoutineStack& routines_;
    Clock& clock_;
    std::function<void()> exit_;
    Engine* engine_ = nullptr;
    ui::Toolkit* toolkit_ = nullptr;
    Phase reporting_ = Phase::None;
    bool exiting_ = false;  // the exit function has been called
};

}  // namespace qtc
