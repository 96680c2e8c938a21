#include "app/time_clock.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <QWidget>
#include <cstdio>
#include <memory>

#include "app/app_icons.h"
#include "app/failure_reporter.h"
#include "app/instance_link.h"
#include "app/main_window.h"
#include "app/office_idle_close.h"
#include "app/office_lock.h"
#include "base/clock.h"
#include "base/routine_stack.h"
#include "dbf/engine.h"
#include "store/postgres/pg_store.h"
#include "ui/qt/qt_toolkit.h"

namespace qtc {
namespace {

// Write end of the pipe that turns SIGTERM and SIGHUP (logout, a package upgrade, a test)
// into an event of the main loop; a signal handler may do no more than write a byte.
int gTermPipe = -1;

void onTermSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = write(gTermPipe, &byte, 1);
}

// The running program's answer to a second start: the main window comes up, and whatever
// window is open above it comes up again above it.
void bringWindowsToFront(ui::Toolkit& toolkit) {
    if (!toolkit.isDefined("Main")) return;
    toolkit.bringToFront("Main");
    QWidget* top = QApplication::activeModalWidget();
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && w->objectName() != QLatin1String("Main") && w != top) {
            w->raise();
            if (top == nullptr) w->activateWindow();
        }
    }
    if (top != nullptr) {
        top->raise();
        top->activateWindow();
    }
}

}  // namespace

bool adoptSharedFolderUmask(const std::string& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    if ((st.st_mode & S_ISGID) == 0 || (st.st_mode & S_IWGRP) == 0) return false;
    const mode_t old = ::umask(0);
    ::umask(old & ~mode_t(S_IRWXG));
    return true;
}

std::string networkFileSystemKind(long fileSystemType) {
    // File-system type numbers as the kernel reports them; they never change.
    switch (static_cast<unsigned long>(fileSystemType) & 0xFFFFFFFFUL) {
        case 0xFF534D42UL:  // CIFS
        case 0xFE534D42UL:  // SMB2
        case 0x517BUL:      // SMB
            return "SMB/CIFS";
        case 0x6969UL:  // NFS
            return "NFS";
        case 0x65735546UL:  // FUSE
            return "FUSE";
        default:
            return {};
    }
}

std::string networkFileSystemOf(const std::string& folder) {
    struct statfs info {};
    if (::statfs(folder.empty() ? "." : folder.c_str(), &info) != 0) return {};
    return networkFileSystemKind(static_cast<long>(info.f_type));
}

std::string networkFolderWarning(const std::string& folder, const std::string& kind) {
    return "The data folder " + (folder.empty() ? std::string(".") : folder) +
           " is on a network file system (" + kind +
           ").\nOne time clock works there, but several terminals sharing this folder can "
           "lose or overwrite each other's shifts: their file locks do not reach each other. "
           "For several terminals keep the data in a PostgreSQL database (see \"Several "
           "terminals\" in the user guide).";
}

void runTimeClock(const std::function<void(Program&)>& beforeMain, const MainOptions& options) {
    adoptSharedFolderUmask(options.dataFolder);
    SystemClock clock;
    RoutineStack routines;
    // Both ways out end the process at once: the tables are closed by then and no window
    // code may run any more.
    auto endProcess = [] {
        std::fflush(nullptr);
        _exit(0);
    };
    FailureReporter reporter(routines, clock, endProcess);
    Engine engine(clock, reporter);
    ui::QtToolkit toolkit(&clock);
    // The failure handler is in place before the first window is defined.
    toolkit.setFailureHandler(&reporter);
    reporter.setEngine(&engine);
    reporter.setToolkit(&toolkit);
    toolkit.setShutdownHook([&engine] { engine.closeAll(); });
    toolkit.setExitFunction(endProcess);
    installAppIcons(toolkit);
    toolkit.setStandardTitle(kProgramName);

    // A termination request closes the main window as its close box would, once the command
    // at work (if any) has ended: every table is closed and the process ends with exit code 0.
    int fds[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> termNotifier;
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0) {
        gTermPipe = fds[0];
        termNotifier = std::make_unique<QSocketNotifier>(fds[1], QSocketNotifier::Read);
        QObject::connect(termNotifier.get(), &QSocketNotifier::activated, [&toolkit, fds] {
            char byte;
            [[maybe_unused]] const ssize_t n = read(fds[1], &byte, 1);
            // A command at work (a clear, the payroll list) finishes first.
            toolkit.requestClose();
        });
        struct sigaction action {};
        action.sa_handler = onTermSignal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGTERM, &action, nullptr);
        sigaction(SIGHUP, &action, nullptr);
    }

    const InstanceListener secondStarts(QString::fromStdString(options.dataFolder),
                                        [&toolkit] { bringWindowsToFront(toolkit); });

    Program program{engine, toolkit, clock, routines};
    program.settingsFile = options.settingsFile;
    std::unique_ptr<TimeClockStore> database;
    if (!options.database.empty()) {
        database = databaseStore(options.database, clock);
        program.store = database.get();
    } else if (const std::string kind = networkFileSystemOf(options.dataFolder); !kind.empty()) {
        toolkit.showWarning(networkFolderWarning(options.dataFolder, kind));
    }
    // Office windows left open close on their own once a passphrase protects them.
    const OfficeIdleClose idleClose(
        toolkit, options.officeIdleClose, [folder = options.dataFolder] {
            return readOfficeSettings(folder).state != OfficeSettings::State::Open;
        });
    if (beforeMain) beforeMain(program);
    // Work a kill left part done is finished (or found never begun) before any window opens.
    tellOfInterruptedWork(program);
    runMainWindow(program, options);
    // The main window's activation only comes back when its loop was ended from outside; end as a
    // close.
    engine.closeAll();
    std::fflush(nullptr);
    _exit(0);
}

}  // namespace qtc
