// scan_run DIR COMMAND ARGS...
// Runs one store command in DIR (its employee.dbf, shiftrecord.dbf and archive/) as the program
// does, and prints the seconds the command took (the process start and the opening of the
// store left out) and how it ended. bench/compare runs it beside the C rivals.
//
//   start NAME            START SHIFT for NAME (the check for an open shift, then the shift)
//   overlap NAME          Add Shift for NAME on 01/02/1990, declined after the checks of the
//                         table and the archived periods
//   rename RECORD NAME    Change Info of employee RECORD to NAME, its shifts moved
//   clear                 the clear of the pay period (archive copy, open shifts kept)
//   names                 the employee names of the START SHIFT and END SHIFT list
//   addemp NAME           an employee added (set-up)

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/bench_toolkit.h"
#include "commands/program.h"
#include "store/time_clock_store.h"
#include "testing/throwing_failure_handler.h"

namespace {

template <typename T>
std::string outcomeText(const qtc::Outcome<T>& o) {
    return o ? std::string("done") : "refused: " + o.refusal().message;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: scan_run DIR start|overlap|rename|clear|addemp ARGS...\n");
        return 2;
    }
    if (::chdir(argv[1]) != 0) {
        std::perror(argv[1]);
        return 2;
    }
    const std::string command = argv[2];
    qtc::bench::Rig rig;
    qtc::TimeClockStore& store = qtc::storeOf(rig.p);
    const auto now = rig.p.clock.now();
    std::string result;
    const auto start = std::chrono::steady_clock::now();
    try {
        if (command == "start" && argc == 4) {
            result = outcomeText(store.startShift(argv[3], now));
        } else if (command == "overlap" && argc == 4) {
            qtc::Shift s;
            s.name = argv[3];
            s.date = qtc::Date{1990, 1, 2};
            s.start = "09:00:00";
            s.end = "10:00:00";
            result = outcomeText(
                store.addClosedShift(s, s.date, 60, [](const qtc::Decimal&) { return false; }));
        } else if (command == "rename" && argc == 5) {
            const auto at = store.employeeAt(std::atoll(argv[3]));
            if (!at || !at.value()) return 1;
            qtc::Employee e = *at.value();
            e.name = argv[4];
            qtc::EmployeeQuestions ask;
            ask.moveShifts = [](const std::string&, std::int64_t) { return true; };
            const auto changed = store.changeEmployee(e, ask);
            result = changed ? std::to_string(changed.value().shiftsUnderOldName) + " moved"
                             : outcomeText(changed);
        } else if (command == "clear" && argc == 3) {
            const auto counts = store.periodShifts();
            if (!counts) return 1;
            const auto begin = std::chrono::steady_clock::now();
            const auto cleared = store.clearPeriod(now, counts.value(), {});
            const double s =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
            std::printf("%.6f %s\n", s, outcomeText(cleared).c_str());
            return cleared ? 0 : 1;
        } else if (command == "names" && argc == 3) {
            result = std::to_string(store.employeeNames().size()) + " names";
        } else if (command == "addemp" && argc == 4) {
            qtc::Employee e;
            e.name = argv[3];
            e.payRate = qtc::Decimal::whole(10);
            result = outcomeText(store.addEmployee(e, {}));
        } else {
            std::fprintf(stderr, "scan_run: unknown command or arguments\n");
            return 2;
        }
    } catch (const qtc::FatalReport& report) {
        std::fprintf(stderr, "scan_run: %s\n", report.what());
        return 1;
    }
    const double s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.6f %s\n", s, result.c_str());
    return 0;
}
