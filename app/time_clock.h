#pragma once
// The running program: the system clock, the routine stack, the failure reporter, the table
// engine and the Qt toolkit, wired together, then the main window. The data lives in the working
// directory; the launcher's settings come in as MainOptions.

#include <functional>

#include "app/main_window.h"
#include "commands/program.h"

namespace qtc {

// A data folder several accounts share is group-writable with the setgid bit (its files take
// its group). There the group's bits are taken out of the umask, so every table, list, archive
// folder and log the program creates can be written by the other accounts; office.conf keeps
// its own 0600. Elsewhere nothing changes. True when the umask was changed.
bool adoptSharedFolderUmask(const std::string& folder);

// Needs the QApplication. Ends the process with exit code 0 when the main window closes (after
// every table is closed) or after a fatal report; does not return. `beforeMain` runs once the
// program is built, just before the main window (tests use it to open tables or schedule a close).
// A second start on the same folder (see app/instance_link.h) brings the windows to the front.
[[noreturn]] void runTimeClock(const std::function<void(Program&)>& beforeMain = {},
                               const MainOptions& options = {});

}  // namespace qtc
