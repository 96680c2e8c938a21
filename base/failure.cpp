/*
 * Builds the failure records that the rest of the program raises, and turns a record into one line
 * of text. Each builder starts from the same private helper, which fills in subsystem, number and
 * description, then adds the file or operation concerned and the retry and default permissions.
 * The message formatter and the quiet-open test read only those fields, so a changed number or
 * flag here alters what they return.
 */
#include "base/failure.h"

namespace qtc {

std::string messageLine(const Failure& f) {
    std::string line = f.severity == Severity::Error ? "Error" : "Warning";
    line += ' ';
    line += f.subsystem.empty() ? "???" : f.subsystem;
    line += '/';
    line += f.subCode == 0 ? "???" : std::to_string(f.subCode);
    if (!f.description.empty()) line += "  " + f.description;
    // Only one of the two names is printed, and the file name wins when both are set.
    if (!f.fileName.empty()) {
        line += ": " + f.fileName;
    } else if (!f.operation.empty()) {
        line += ": " + f.operation;
    }
    if (f.osCode != 0) line += " (DOS Error " + std::to_string(f.osCode) + ")";
    return line;
}

// The subsystem and number must both match, so a create error (1004) with code 32 is not passed
// over, nor is an open error with code 2.
bool passesOver(const Failure& f) {
    // Operating-system codes: 32 the file is in use, 5 access to it is denied.
    return f.subsystem == "DBFNTX" && f.subCode == 1001 && (f.osCode == 32 || f.osCode == 5) &&
           f.canDefault;
}

namespace failures {
namespace {
// Severity stays Error, the system code 0 and both permissions false unless the builder sets them
// afterwards.
Failure make(const char* subsystem, int subCode, const char* description) {
    Failure f;
    f.subsystem = subsystem;
    f.subCode = subCode;
    f.description = description;
    return f;
}
}  // namespace

Failure openError(const std::string& fileName, int osCode) {
    Failure f = make("DBFNTX", 1001, "Open error");
    f.fileName = fileName;
    f.osCode = osCode;
    f.canRetry = f.canDefault = true;
    return f;
}
Failure createError(const std::string& fileName, int osCode) {
    Failure f = make("DBFNTX", 1004, "Create error");
    f.fileName = fileName;
    f.osCode = osCode;
    f.canRetry = f.canDefault = true;
    return f;
}
// Neither permission is granted, unlike for open and create errors. With code 0 the message leaves
// out the "(DOS Error ...)" part.
Failure readError(const std::string& fileName, int osCode) {
    Failure f = make("DBFNTX", 1010, "Read error");
    f.fileName = fileName;
    f.osCode = osCode;
    return f;
}
Failure writeError(const std::string& fileName, int osCode) {
    Failure f = make("DBFNTX", 1011, "Write error");
    f.fileName = fileName;
    f.osCode = osCode;
    return f;
}
Failure corruption(const std::string& fileName) {
    Failure f = make("DBFNTX", 1012, "Corruption detected");
    f.fileName = fileName;
    return f;
}
// The field name travels in the operation, so it ends the message: "Error DBFNTX/1020  Data type
// error: PAY".
Failure dataType(const std::string& field) {
    Failure f = make("DBFNTX", 1020, "Data type error");
    f.operation = field;
    f.canDefault = true;
    return f;
}
Failure dataWidth(const std::string& field) {
    Failure f = make("DBFNTX", 1021, "Data width error");
    f.operation = field;
    f.canDefault = true;
    return f;
}
Failure exclusiveRequired() { return make("DBFNTX", 1023, "Exclusive required"); }
Failure workareaNotInUse(const std::string& operation) {
    Failure f = make("DBCMD", 2001, "Workarea not in use");
    f.operation = operation;
    return f;
}
// Number 1010 is also the read error's under DBFNTX, so a number identifies a failure only
// together with its subsystem.
Failure illegalAlias(const std::string& alias) {
    Failure f = make("DBCMD", 1010, "Illegal characters in alias");
    f.operation = alias;
    f.canDefault = true;
    return f;
}
Failure aliasInUse(const std::string& alias) {
    Failure f = make("DBCMD", 1011, "Alias already in use");
    f.operation = alias;
    f.canDefault = true;
    return f;
}
// Retry is allowed but default is not, the reverse of the two alias failures above.
Failure aliasDoesNotExist(const std::string& alias) {
    Failure f = make("BASE", 1002, "Alias does not exist");
    f.operation = alias;
    f.canRetry = true;
    return f;
}
Failure variableDoesNotExist(const std::string& name) {
    Failure f = make("BASE", 1003, "Variable does not exist");
    f.operation = name;
    f.canRetry = true;
    return f;
}
// Shares its description with the DBFNTX create error; only subsystem and number tell them apart.
Failure termCreateError(const std::string& fileName, int osCode) {
    Failure f = make("TERM", 2014, "Create error");
    f.fileName = fileName;
    f.osCode = osCode;
    f.canRetry = f.canDefault = true;
    return f;
}
Failure outOfMemory(const std::string& operation) {
    Failure f = make("BASE", 0, "Not enough memory");
    f.operation = operation;
    return f;
}
Failure unexpected(const std::string& what) {
    Failure f = make("BASE", 0, "Unexpected error");
    f.operation = what;
    return f;
}
}  // namespace failures

}  // namespace qtc
