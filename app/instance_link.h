#pragma once
// One program per data folder: a second start asks the running one to bring its windows to the
// front instead of opening a second set of windows on the same tables. The running program
// listens on a local socket named for the user and the data folder; a second start
// (`timeclock --bring-to-front`, run by the launcher when the folder is already in use) connects
// to it and sends one request.

#include <QString>
#include <functional>
#include <memory>

class QLocalServer;

namespace qtc {

// The socket's path for `folder` (made canonical): in $XDG_RUNTIME_DIR when that is set, else
// in a folder of the user's own (mode 0700) in the temporary folder or the home folder; empty
// when no such folder can be had (then there is no second-start service).
QString instanceSocketName(const QString& folder);

// The running program's side. Listening fails quietly (no second-start service, the program
// runs on); a socket left behind by a program that ended without cleaning up is replaced.
class InstanceListener {
  public:
    InstanceListener(const QString& folder, std::function<void()> bringToFront);
    ~InstanceListener();
    InstanceListener(const InstanceListener&) = delete;
    InstanceListener& operator=(const InstanceListener&) = delete;
    bool listening() const;

  private:
    std::unique_ptr<QLocalServer> server_;
    std::function<void()> bringToFront_;
};

// The second start's side: true once the program running with `folder` has brought its windows
// to the front; false when none answered within `timeoutMs`.
bool askRunningProgramToFront(const QString& folder, int timeoutMs = 3000);

}  // namespace qtc
