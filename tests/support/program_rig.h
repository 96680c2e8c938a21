#pragma once
// The program on real tables, for command and window tests: a fresh temporary working folder,
// a fixed clock, a failure handler that throws, an engine over a file system that fails on
// demand (it passes everything through until a test sets a fault), a toolkit, the routine stack
// and the Program context over them. The toolkit is the test double unless a test names the Qt
// one; a Qt toolkit needs test::ensureApp() first (derive from test::QtAppReady before the rig).
//
//   class ShiftTest : public ::testing::Test, protected test::ProgramRig<> {
//     protected:
//       ShiftTest() : ProgramRig({2024, 3, 5, 9, 10, 7}) { createTables(); }
//   };

#include <gtest/gtest.h>

#include <type_traits>

#include "base/routine_stack.h"
#include "commands/program.h"
#include "dbf/engine.h"
#include "store/dbf/standard_tables.h"
#include "support/temp_dir.h"
#include "testing/fake_toolkit.h"
#include "testing/faulty_file_system.h"
#include "testing/fixed_clock.h"
#include "testing/throwing_failure_handler.h"

namespace qtc::test {

// The Qt toolkit takes the clock its date boxes show; the test double takes nothing.
template <class Toolkit>
Toolkit makeToolkit(const Clock& clock) {
    if constexpr (std::is_constructible_v<Toolkit, const Clock*>) {
        return Toolkit(&clock);
    } else {
        return Toolkit();
    }
}

template <class Toolkit = FakeToolkit>
class ProgramRig {
  public:
    explicit ProgramRig(DateTime now) : clock(now) { ui.setFailureHandler(&failures); }
    ProgramRig(const ProgramRig&) = delete;
    ProgramRig& operator=(const ProgramRig&) = delete;

    // employee.dbf and shiftrecord.dbf with the program's structures, empty.
    void createTables() {
        ASSERT_TRUE(createTableFile("employee.dbf", employeeStructure(), clock).ok());
        ASSERT_TRUE(createTableFile("shiftrecord.dbf", shiftStructure(), clock).ok());
    }

    // Declared in the order they must be built: the folder first, the Program last.
    TempDir dir;
    FixedClock clock;
    ThrowingFailureHandler failures;
    FaultyFileSystem files;
    Engine engine{clock, failures, files};
    Toolkit ui = makeToolkit<Toolkit>(clock);
    RoutineStack routines;
    Program p{engine, ui, clock, routines};
};

}  // namespace qtc::test
