// payroll_run DIR [--idle]
// Runs the payroll list once in DIR (its employee.dbf and shiftrecord.dbf), as the program's
// "Generate Payroll List" does, and prints the message it ended with. With --idle it builds
// the same context and stops before the run: bench/compare takes the difference of the two
// peak memory sizes as the payroll list's own.

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "bench/bench_toolkit.h"
#include "payroll/payroll_list.h"
#include "testing/throwing_failure_handler.h"

int main(int argc, char** argv) {
    if (argc < 2 || (argc == 3 && std::strcmp(argv[2], "--idle") != 0) || argc > 3) {
        std::fprintf(stderr, "usage: payroll_run DIR [--idle]\n");
        return 2;
    }
    if (::chdir(argv[1]) != 0) {
        std::perror(argv[1]);
        return 2;
    }
    qtc::bench::Rig rig;
    if (argc == 3) {
        std::printf("idle\n");
        return 0;
    }
    try {
        qtc::writePayrollList(rig.p);
    } catch (const qtc::FatalReport& report) {
        std::fprintf(stderr, "payroll_run: %s\n", report.what());
        return 1;
    }
    std::printf("%s\n", rig.toolkit.lastInfo.c_str());
    return 0;
}
