// PINs at the door and in the employee window, on real tables in a temporary folder, through
// the toolkit's test double; waits are noted, never slept.

#include "shifts/door_pin.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "personnel/employee_records.h"
#include "personnel/personnel_window.h"
#include "personnel/pin_dialog.h"
#include "shifts/end_shift.h"
#include "shifts/start_shift.h"
#include "store/dbf/pin_file.h"
#include "store/pins.h"
#include "support/case_name.h"
#include "support/program_rig.h"
#include "support/table_builder.h"
#include "support/temp_dir.h"

namespace qtc {
namespace {

using test::ShownBox;

constexpr const char* kBobsPin = "2468";

// Hashed once: each hash takes a good part of a second on purpose.
const std::string& bobsHash() {
    static const std::string hash = hashPin(kBobsPin);
    return hash;
}

class DoorPinTest : public ::testing::Test, protected test::ProgramRig<> {
  protected:
    DoorPinTest() : ProgramRig({2024, 3, 5, 9, 10, 7}) {}
    void SetUp() override {
        createTables();
        test::TableBuilder employees(clock, "employee.dbf");
        for (const char* name : {"Bob Stone", "Ann Lee"}) employees.row({{"NAME", name}});
        p.wait = [this](std::chrono::milliseconds d) { waits.push_back(d); };
        ASSERT_TRUE(storeOf(p).setPin("Bob Stone", bobsHash()).ok());
    }

    // The person types the name and presses the button, in the window left open by a refusal
    // or in a new one; the PIN box gets `pin` (nothing: Cancel).
    void clockIn(const char* window, const char* box, void (*open)(Program&),
                 const std::string& name, std::optional<std::string> pin) {
        if (pin) ui.answerPassphraseNext(pin);
        const auto typeAndPress = [=, this] {
            ui.type(window, box, name);
            ui.press(window, "Button_1");
        };
        if (ui.isDefined(window)) return typeAndPress();
        ui.onActivate(window, typeAndPress);
        open(p);
    }
    void start(const std::string& name, std::optional<std::string> pin = std::nullopt) {
        clockIn("startscr", "eName", &openStartShiftWindow, name, std::move(pin));
    }
    void end(const std::string& name, std::optional<std::string> pin = std::nullopt) {
        clockIn("endscr", "ename", &openEndShiftWindow, name, std::move(pin));
    }

    std::vector<Shift> shifts() {
        engine.closeAll();
        Outcome<StoreContents> c = storeOf(p).contents();
        EXPECT_TRUE(c.ok());
        return c.ok() ? c.value().shifts : std::vector<Shift>{};
    }
    std::vector<ShownBox> pinBoxes() const {
        std::vector<ShownBox> out;
        for (const ShownBox& b : ui.boxes)
            if (b.kind == ShownBox::Passphrase) out.push_back(b);
        return out;
    }
    // After a refusal: the warning shown, the window still open with the name selected.
    void expectStillAt(const std::string& window, const std::string& warning) {
        ASSERT_FALSE(ui.boxes.empty());
        EXPECT_EQ(ui.boxes.back().kind, ShownBox::Warning);
        EXPECT_EQ(ui.boxes.back().text, warning);
        EXPECT_EQ(ui.openWindows(), std::vector<std::string>{window});
        ASSERT_FALSE(ui.selections.empty());
        EXPECT_EQ(ui.selections.back().substr(0, window.size()), window);
    }

    std::vector<std::chrono::milliseconds> waits;
};

TEST_F(DoorPinTest, WithoutAPinNoBoxIsAskedAndWithTheRightOneTheShiftIsRecorded) {
    start("Ann Lee");
    EXPECT_TRUE(pinBoxes().empty());
    EXPECT_EQ(ui.infoTexts().back(), "Shift Started as Entered!\nAnn Lee, 03/05/24 at 09:10:07");

    // Three wrong ones earlier: the right one clears the count.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(storeOf(p).recordPinFailure("Bob Stone", clock.now()).ok());
    start("Bob Stone", kBobsPin);
    ASSERT_EQ(pinBoxes().size(), 1u);
    EXPECT_EQ(pinBoxes()[0].text, "PIN of \"Bob Stone\":");
    EXPECT_EQ(pinBoxes()[0].title, "PIN");
    EXPECT_EQ(ui.infoTexts().back(), "Shift Started as Entered!\nBob Stone, 03/05/24 at 09:10:07");
    EXPECT_EQ(storeOf(p).pinOf("Bob Stone").value().failures, 0);

    clock.advanceMinutes(60);
    end("Bob Stone", kBobsPin);
    ASSERT_EQ(pinBoxes().size(), 2u);
    EXPECT_EQ(pinBoxes()[1].text, "PIN of \"Bob Stone\":");
    EXPECT_EQ(ui.infoTexts().back(), "Process Completed!\nBob Stone, 03/05/24 at 10:10:07");
    const std::vector<Shift> s = shifts();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_TRUE(s[1].done);
    EXPECT_TRUE(waits.empty());
}

// A wrong PIN waits a second and is refused; Cancel says nothing. Either way nothing is
// recorded and the person stays at the window.
TEST_F(DoorPinTest, WrongPinOrCancelRecordsNothingAndKeepsTheWindow) {
    start("Bob Stone", "2469");
    expectStillAt("startscr", "That PIN is not right.\nNothing was recorded.");
    EXPECT_EQ(waits, std::vector<std::chrono::milliseconds>{kWrongPinWait});
    const std::size_t shown = ui.boxes.size();
    ui.answerPassphraseNext(std::nullopt);  // Cancel
    start("Bob Stone");
    EXPECT_EQ(ui.boxes.size(), shown + 1);  // only the PIN box
    EXPECT_EQ(ui.openWindows(), std::vector<std::string>{"startscr"});
    EXPECT_EQ(storeOf(p).pinOf("Bob Stone").value().failures, 1);
    EXPECT_TRUE(shifts().empty());
}

// The fifth wrong PIN in a row locks the name: the refusal gives the time it opens again, a
// locked name is refused without a PIN box (even at END SHIFT), the office finds the lock in
// the audit trail, and five minutes later the right PIN works again.
TEST_F(DoorPinTest, FiveWrongPinsLockTheNameForFiveMinutes) {
    for (int i = 0; i < 4; ++i) {
        start("Bob Stone", "0000");
        EXPECT_EQ(ui.boxes.back().text, "That PIN is not right.\nNothing was recorded.");
    }
    start("Bob Stone", "0000");
    const std::string locked =
        "Too many wrong PINs: \"Bob Stone\" is locked until 09:15:07.\nNothing was recorded.";
    expectStillAt("startscr", locked);
    EXPECT_EQ(waits.size(), 5u);

    const std::size_t asked = pinBoxes().size();
    clock.advanceMinutes(4);
    start("Bob Stone");  // no PIN box may be asked
    expectStillAt("startscr", locked);
    ui.closeWindow("startscr");
    end("Bob Stone");
    expectStillAt("endscr", locked);
    ui.closeWindow("endscr");
    EXPECT_EQ(pinBoxes().size(), asked);

    clock.advanceMinutes(1);
    start("Bob Stone", kBobsPin);
    EXPECT_EQ(ui.infoTexts().back(), "Shift Started as Entered!\nBob Stone, 03/05/24 at 09:15:07");
    engine.closeAll();
    int lockEntries = 0;
    const Outcome<StoreContents> held = storeOf(p).contents();
    ASSERT_TRUE(held.ok());
    for (const AuditEntry& a : held.value().audit) {
        if (a.command != "PIN LOCKED") continue;
        ++lockEntries;
        EXPECT_EQ(a.when, "2024-03-05 09:10:07");
        EXPECT_EQ(a.oldValue, "Bob Stone");
        EXPECT_EQ(a.newValue, "locked until 2024-03-05 09:15:07");
    }
    EXPECT_EQ(lockEntries, 1);
}

// "Did you mean" leads to the stored name, whose PIN is then asked.
TEST_F(DoorPinTest, TheNameMeantIsAskedForItsPin) {
    ui.answerNext(true);
    start("bob stone", kBobsPin);
    ASSERT_EQ(pinBoxes().size(), 1u);
    EXPECT_EQ(pinBoxes()[0].text, "PIN of \"Bob Stone\":");
    const std::vector<Shift> s = shifts();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].name, "Bob Stone");
}

// PINs that cannot be read stop the door for everyone rather than let a name with a PIN
// through without one.
TEST_F(DoorPinTest, ADamagedPinFileRecordsNothingForAnyone) {
    test::writeFile(dir.file(kPinFile), "not the program's\n");
    start("Ann Lee");
    ASSERT_FALSE(ui.boxes.empty());
    EXPECT_EQ(ui.boxes.back().kind, ShownBox::Warning);
    EXPECT_NE(ui.boxes.back().text.find("The PIN file pins.dat in the data folder cannot be used"),
              std::string::npos)
        << ui.boxes.back().text;
    std::filesystem::remove(dir.file(kPinFile));  // for the store to be read again
    EXPECT_TRUE(shifts().empty());
}

// ---------------------------------------------------------------------------------------------
// pins.dat on disk.

// The file holds hashes only, takes the tables' rights, and a failed write leaves it whole.
TEST_F(DoorPinTest, PinFileHoldsNoPinTakesTheTablesRightsAndSurvivesAFailedWrite) {
    ASSERT_EQ(::chmod(dir.file("employee.dbf").c_str(), 0640), 0);
    ASSERT_TRUE(storeOf(p).setPin("Ann Lee", hashPin("97531")).ok());
    const std::string text = test::readFile(dir.file(kPinFile));
    EXPECT_EQ(text.find("97531"), std::string::npos);
    EXPECT_EQ(text.find(kBobsPin), std::string::npos);
    EXPECT_NE(text.find("\tAnn Lee\n"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(dir.file(kPinFile).c_str(), &st), 0);
    // The first pins.dat took employee.dbf's rights then (0666 less the umask); this one the
    // rights of the pins.dat it replaced.
    const mode_t first = st.st_mode & 07777;
    ASSERT_EQ(::chmod(dir.file(kPinFile).c_str(), 0600), 0);
    ASSERT_TRUE(storeOf(p).recordPinFailure("Ann Lee", clock.now()).ok());
    ASSERT_EQ(::stat(dir.file(kPinFile).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_NE(first, 0u);

    const std::string before = test::readFile(dir.file(kPinFile));
    files.faults().writeBudget = 10;
    const Outcome<bool> failed = storeOf(p).clearPin("Ann Lee");
    files.reset();
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.refusal().kind, RefusalKind::Unavailable);
    EXPECT_EQ(test::readFile(dir.file(kPinFile)), before);
    EXPECT_FALSE(std::filesystem::exists(dir.file("pins.dat.new")));
    EXPECT_TRUE(storeOf(p).pinOf("Ann Lee").value().hasPin());
}

// Lines not in the program's form make the whole file unusable, never half read.
TEST(PinFile, DamagedLinesAreRefused) {
    test::TempDir dir;
    const std::string good = "$argon2id$x\t0\t-\tBob Stone\n";
    for (const char* bad : {
             "$argon2id$x\t0\tBob Stone\n",                       // a field missing
             "$argon2id$x\t0\t-\tBob Stone",                      // cut short
             "argon2id$x\t0\t-\tBob Stone\n",                     // not a hash
             "$argon2id$x\tone\t-\tBob Stone\n",                  // count not a number
             "$argon2id$x\t0\t2024-13-05 09:00:00\tBob Stone\n",  // no such time
             "$argon2id$x\t0\t-\tBob Stone \n",                   // trailing blank in the name
             "$argon2id$x\t0\t-\t\n",                             // no name
         }) {
        test::writeFile(dir.file(kPinFile), good + bad);
        const Outcome<PinTable> read = readPinFile(realFileSystem());
        ASSERT_FALSE(read.ok()) << bad;
        EXPECT_EQ(read.refusal().kind, RefusalKind::Unavailable);
    }
    test::writeFile(dir.file(kPinFile), "# a comment\n" + good);
    const Outcome<PinTable> read = readPinFile(realFileSystem());
    ASSERT_TRUE(read.ok()) << read.refusal().message;
    EXPECT_EQ(read.value().at("Bob Stone").hash, "$argon2id$x");
}

// Two terminals changing the PINs at once take turns: no change is lost.
TEST(PinFile, ChangesAtOnceAreAllKept) {
    test::TempDir dir;
    constexpr int kEach = 25;
    const auto addNames = [](char terminal) {
        for (int i = 0; i < kEach; ++i) {
            const std::string name = std::string(1, terminal) + std::to_string(i);
            const Outcome<bool> done = changePinFile(realFileSystem(), [&](PinTable& pins) {
                pins[name] = PinState{"$h", 0, std::nullopt};
                return true;
            });
            EXPECT_TRUE(done.ok()) << done.refusal().message;
        }
    };
    std::thread a(addNames, 'a'), b(addNames, 'b');
    a.join();
    b.join();
    const Outcome<PinTable> read = readPinFile(realFileSystem());
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read.value().size(), 2u * kEach);
}

// ---------------------------------------------------------------------------------------------
// The employee window's Door PIN button.

class EmployeePinTest : public DoorPinTest {
  protected:
    static constexpr const char* kWin = "personnel";
    void pressPinButton(std::vector<std::optional<std::string>> answers) {
        for (auto& a : answers) ui.answerPassphraseNext(std::move(a));
        ui.press(kWin, "Button_7");
    }
    std::string lastText() const { return ui.boxes.empty() ? "" : ui.boxes.back().text; }
};

TEST_F(EmployeePinTest, PinTypedTwiceIsSetAndAnEmptyOneClearsItAfterAQuestion) {
    openPersonnelWindow(p);
    ui.press(kWin, "Button_2");  // Ann Lee
    ASSERT_EQ(ui.getValue(kWin, "eName"), "Ann Lee");
    pressPinButton({"0815", "0815"});
    EXPECT_EQ(lastText(),
              "The door PIN of \"Ann Lee\" is set: START SHIFT and END SHIFT ask for it.");
    EXPECT_TRUE(pinMatches(storeOf(p).pinOf("Ann Lee").value().hash, "0815"));

    ui.answerNext(true);
    pressPinButton({""});
    EXPECT_EQ(ui.boxes.at(ui.boxes.size() - 2).text, "Clear the door PIN of \"Ann Lee\"?");
    EXPECT_EQ(lastText(), "The door PIN of \"Ann Lee\" is cleared: no PIN is asked at the door.");
    EXPECT_FALSE(storeOf(p).pinOf("Ann Lee").value().hasPin());
}

struct RefusedPin {
    const char* what;
    std::vector<std::optional<std::string>> answers;
    const char* warning;
};

class EmployeePinRefusalTest : public EmployeePinTest,
                               public ::testing::WithParamInterface<RefusedPin> {};

// A PIN not in its form is refused before the second box; two that differ after it; nothing
// changes and Bob keeps his PIN.
TEST_P(EmployeePinRefusalTest, LeavesThePinAsItWas) {
    openPersonnelWindow(p);
    ASSERT_EQ(ui.getValue(kWin, "eName"), "Bob Stone");
    pressPinButton(GetParam().answers);
    EXPECT_EQ(ui.boxes.back().kind, ShownBox::Warning);
    EXPECT_EQ(lastText(), GetParam().warning);
    EXPECT_TRUE(pinMatches(storeOf(p).pinOf("Bob Stone").value().hash, kBobsPin));
}

constexpr const char* kForm = "A PIN is 4 to 8 digits (0-9), nothing else.\nNothing was changed.";

INSTANTIATE_TEST_SUITE_P(Cases, EmployeePinRefusalTest,
                         ::testing::Values(RefusedPin{"three digits", {"123"}, kForm},
                                           RefusedPin{"nine digits", {"123456789"}, kForm},
                                           RefusedPin{"a letter", {"12a4"}, kForm},
                                           RefusedPin{"a blank", {" 1234"}, kForm},
                                           RefusedPin{
                                               "two that differ",
                                               {"1357", "1358"},
                                               "The two PINs typed differ.\nNothing was changed."}),
                         [](const auto& c) { return test::caseName(c.param.what); });

TEST_F(EmployeePinTest, ANameTheRecordsDoNotHoldGetsNoPin) {
    openPersonnelWindow(p);
    ui.type(kWin, "eName", "Bob Stane");
    pressPinButton({});
    EXPECT_EQ(ui.boxes.back().kind, ShownBox::Warning);
    EXPECT_NE(lastText().find("no one named \"Bob Stane\""), std::string::npos) << lastText();
    EXPECT_FALSE(storeOf(p).pinOf("Bob Stane").value().hasPin());
}

// The PIN follows the employee: Change Info to a new name carries it, Remove Employee drops it
// so a later employee of that name has none.
TEST_F(EmployeePinTest, RenameCarriesThePinAndRemovalDropsIt) {
    openPersonnelWindow(p);
    ui.type(kWin, "eName", "Bob Stone-Lee");
    ui.type(kWin, "ePayrate", "12.00");
    ui.press(kWin, "Button_4");  // Change Info; no shifts to move
    EXPECT_FALSE(storeOf(p).pinOf("Bob Stone").value().hasPin());
    EXPECT_TRUE(pinMatches(storeOf(p).pinOf("Bob Stone-Lee").value().hash, kBobsPin));

    ui.answerNext(true);
    ui.press(kWin, "Button_5");  // Remove Employee
    EXPECT_FALSE(storeOf(p).pinOf("Bob Stone-Lee").value().hasPin());
}

}  // namespace
}  // namespace qtc
