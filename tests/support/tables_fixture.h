#pragma once
// Shared pieces of the table tests: a failure handler that records and returns ("default"),
// an engine on a temporary folder with a fixed clock, small table builders, raw byte access
// to a table file, and a forked child for what only another process can show.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dbf/engine.h"
#include "store/dbf/standard_tables.h"
#include "support/temp_dir.h"
#include "testing/fixed_clock.h"
#include "testing/throwing_failure_handler.h"

namespace qtc::test {

// Records every failure and lets the operation end as if done.
class RecordingHandler : public FailureHandler {
  public:
    void raise(const Failure& f) override { seen.push_back(f); }
    [[noreturn]] void raiseToolkit(const std::string& text) override { throw FatalReport(text); }
    // "DBFNTX/1001" of each failure, for compact expectations.
    std::vector<std::string> codes() const {
        std::vector<std::string> out;
        for (const Failure& f : seen) out.push_back(f.subsystem + "/" + std::to_string(f.subCode));
        return out;
    }
    std::vector<Failure> seen;
    std::vector<std::string> told;  // warnings told once

  protected:
    void tell(const std::string& text) override { told.push_back(text); }
};

// 5 March 2024, 08:30:00: header dates read 124, 3, 5.
inline DateTime testMoment() { return DateTime{2024, 3, 5, 8, 30, 0}; }

class EngineFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(createTableFile("shiftrecord.dbf", shiftStructure(), clock).ok());
        ASSERT_TRUE(createTableFile("employee.dbf", employeeStructure(), clock).ok());
    }

    // Appends `n` shift records named "S1".."Sn" with HOURS = i % 100 and closes nothing.
    void appendShifts(int n) {
        for (int i = 1; i <= n; ++i) {
            engine.appendBlank();
            std::string name = "S";
            name += std::to_string(i);
            engine.write("NAME", name);
            engine.write("HOURS", Decimal(i % 100, 0));
        }
    }
    // A shift table with `n` records, open in the current area, positioned on top.
    void openShifts(int n) {
        ASSERT_TRUE(engine.open("shiftrecord.dbf"));
        appendShifts(n);
        engine.goTop();
    }
    std::string text(std::string_view field) {
        const Value v = engine.read(field);
        const auto* s = std::get_if<std::string>(&v);
        return s ? *s : std::string("<not text>");
    }

    TempDir dir;
    FixedClock clock{testMoment()};
    RecordingHandler failures;
    Engine engine{clock, failures};
};

// Bytes of a file and little-endian fields in them.
inline unsigned le16At(const std::string& b, std::size_t at) {
    return static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8);
}
inline unsigned long le32At(const std::string& b, std::size_t at) {
    return le16At(b, at) | (static_cast<unsigned long>(le16At(b, at + 2)) << 16);
}

// Runs `body` in a forked child and returns its exit status as waitpid gives it. The body
// reports through its exit code; nothing of the test program's exit path runs in the child.
inline int runChild(const std::function<int()>& body) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        int code = 99;
        try {
            code = body();
        } catch (...) {
            code = 98;
        }
        _exit(code);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

}  // namespace qtc::test
