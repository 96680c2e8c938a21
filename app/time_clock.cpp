#include "app/time_clock.h"

#include <unistd.h>

#include <cstdio>

#include "app/app_icons.h"
#include "app/failure_reporter.h"
#include "app/main_window.h"
#include "tables/clock.h"
#include "tables/engine.h"
#include "tables/routine_stack.h"
#include "ui/qt/qt_toolkit.h"

namespace qtc {

void runTimeClock(const std::function<void(Program&)>& beforeMain) {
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

    Program program{engine, toolkit, clock, routines};
    if (beforeMain) beforeMain(program);
    MAIN(program);
    // The main Activate only comes back when its loop was ended from outside; end as a close.
    engine.closeAll();
    std::fflush(nullptr);
    _exit(0);
}

}  // namespace qtc
