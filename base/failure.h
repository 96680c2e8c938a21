#pragma once
// A failure raised by the table engine, a field access, the list output or the window toolkit,
// and the one handler every failure goes to.

#include <set>
#include <string>

namespace qtc {

enum class Severity { Warning = 1, Error = 2 };

struct Failure {
    Severity severity = Severity::Error;
    std::string subsystem;    // "DBFNTX", "DBCMD", "BASE", "TERM"; empty prints "???"
    int subCode = 0;          // 0 prints "???"
    std::string description;  // "Open error"
    std::string fileName;     // as passed to the operation; may be empty
    std::string operation;    // operation, alias or field; may be empty
    int osCode = 0;           // operating-system code, 0 when none
    bool canRetry = false;
    bool canDefault = false;
};

// "Error DBFNTX/1001  Open error: employee.dbf (DOS Error 2)"
std::string messageLine(const Failure& failure);

// True for the one failure the program passes over quietly: a table open refused with
// operating-system code 32 (file in use) or 5 (no access) while "default" is allowed.
bool passesOver(const Failure& failure);

// Builders for every failure the system raises, so that each raiser composes them alike.
namespace failures {
Failure openError(const std::string& fileName, int osCode);        // DBFNTX/1001
Failure createError(const std::string& fileName, int osCode);      // DBFNTX/1004
Failure readError(const std::string& fileName, int osCode = 0);    // DBFNTX/1010
Failure writeError(const std::string& fileName, int osCode);       // DBFNTX/1011
Failure corruption(const std::string& fileName);                   // DBFNTX/1012
Failure dataType(const std::string& field);                        // DBFNTX/1020
Failure dataWidth(const std::string& field);                       // DBFNTX/1021
Failure exclusiveRequired();                                       // DBFNTX/1023
Failure workareaNotInUse(const std::string& operation);            // DBCMD/2001
Failure illegalAlias(const std::string& alias);                    // DBCMD/1010
Failure aliasInUse(const std::string& alias);                      // DBCMD/1011
Failure aliasDoesNotExist(const std::string& alias);               // BASE/1002
Failure variableDoesNotExist(const std::string& name);             // BASE/1003
Failure termCreateError(const std::string& fileName, int osCode);  // TERM/2014
// An exception that reached a command: out of memory, a size beyond what the program handles,
// or any other, with its text. `operation` names what ran out (may be empty).
Failure outOfMemory(const std::string& operation);  // BASE
Failure unexpected(const std::string& what);        // BASE
}  // namespace failures

// Base of what a test's handler throws in place of ending the process: the program's own
// catches let it pass, so the test sees the report.
class ReportUnwinding {
  public:
    virtual ~ReportUnwinding() = default;
};

// Receives every failure. Returning means "default": the failing operation ends as if done
// with its neutral result. A fatal report never returns (the program ends the process; tests
// throw FatalReport).
//
// Beside the failures, the storage layer tells the office of what it carried on without (the
// audit trail not being written, a rewritten table that lost its owner) through tellOnce:
// nothing fails and nothing ends.
class FailureHandler {
  public:
    virtual ~FailureHandler() = default;
    virtual void raise(const Failure& failure) = 0;
    // Toolkit failures carry only a text and always take the fatal report.
    [[noreturn]] virtual void raiseToolkit(const std::string& text) = 0;

    // Tells `text` (a warning the office should read) unless a text of the same `topic` was
    // told before by this handler, which lives as long as the program runs.
    void tellOnce(const std::string& topic, const std::string& text) {
        if (told_.insert(topic).second) tell(text);
    }

  protected:
    // Shows a warning told once; no one hears it unless a handler shows it.
    virtual void tell(const std::string& text) { static_cast<void>(text); }

  private:
    std::set<std::string> told_;
};

}  // namespace qtc
