#pragma once
// The running program: the system clock, the routine stack, the failure reporter, the table
// engine and the Qt toolkit, wired together, then the main window. The data lives in the working
// directory; the launcher's settings come in as MainOptions.

#include <functional>
#include <string>

#include "app/main_window.h"
#include "commands/program.h"

namespace qtc {

// A data folder several accounts share is group-writable with the setgid bit (its files take
// its group). There the group's bits are taken out of the umask, so every table, list, archive
// folder and log the program creates can be written by the other accounts; office.conf keeps
// its own 0600. Elsewhere nothing changes. True when the umask was changed.
bool adoptSharedFolderUmask(const std::string& folder);

// The kind of network file system a folder is on, from its file-system type number (statfs):
// "SMB/CIFS", "NFS" or "FUSE" (network clients such as smbnetfs or sshfs), "" for any other.
std::string networkFileSystemKind(long fileSystemType);
// The same for the folder `folder`; "" when it is local or cannot be asked.
std::string networkFileSystemOf(const std::string& folder);
// What the office is told at start when the data folder is on a network file system.
std::string networkFolderWarning(const std::string& folder, const std::string& kind);

// Needs the QApplication. Ends the process with exit code 0 when the main window closes (after
// every table is closed) or after a fatal report; does not return. `beforeMain` runs once the
// program is built, just before the main window (tests use it to open tables or schedule a close).
// A second start on the same folder (see app/instance_link.h) brings the windows to the front.
[[noreturn]] void runTimeClock(const std::function<void(Program&)>& beforeMain = {},
                               const MainOptions& options = {});

}  // namespace qtc
