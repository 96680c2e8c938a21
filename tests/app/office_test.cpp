// The office lock (passphrase before EMPLOYEE and SHIFTS RECORDED), the door terminal without
// office buttons, F1's user guide, a data folder shared by several accounts, and the program's
// own command line: the passphrase set at a terminal and a second start.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sodium.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/error_log.h"
#include "app/instance_link.h"
#include "app/main_window.h"
#include "app/office_idle_close.h"
#include "app/office_lock.h"
#include "app/time_clock.h"
#include "office/period_clear.h"
#include "office/shift_records.h"
#include "payroll/payroll_list.h"
#include "store/dbf/standard_tables.h"
#include "support/case_name.h"
#include "support/program_rig.h"
#include "support/qt_test_helpers.h"
#include "support/temp_dir.h"
#include "testing/faulty_file_system.h"
#include "ui/qt/qt_toolkit.h"

namespace qtc {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr DateTime kNow{2026, 3, 16, 8, 55, 0};
constexpr const char* kPassphrase = "Grüne Uhr 7";

// The hash as stored, read back from office.conf.
std::string storedHash() {
    const std::string text = test::readFile(kOfficeSettingsFile);
    const std::string key = std::string(kOfficeHashKey) + "=";
    const auto at = text.find(key);
    if (at == std::string::npos) return {};
    const auto end = text.find('\n', at);
    return text.substr(at + key.size(), end - at - key.size());
}

bool hashAccepts(const std::string& hash, const std::string& passphrase) {
    return sodium_init() >= 0 &&
           crypto_pwhash_str_verify(hash.c_str(), passphrase.data(), passphrase.size()) == 0;
}

int modeOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return -1;
    return int(st.st_mode & 07777);
}

// --- the lock on the test double --------------------------------------------------------------

class OfficeLockTest : public ::testing::Test, protected test::ProgramRig<> {
  protected:
    OfficeLockTest() : ProgramRig(kNow) { createTables(); }

    // Presses `button` in the main window; records which windows opened.
    std::vector<std::string> pressInMain(const std::string& button, const MainOptions& options) {
        std::vector<std::string> opened;
        for (const char* w : {"personnel", kShiftRecordsWindow}) {
            ui.onActivate(w, [this, w, &opened] {
                opened.push_back(w);
                ui.closeWindow(w);
            });
        }
        ui.onActivate("Main", [&] {
            ui.press("Main", button);
            ui.closeWindow("Main");
        });
        runMainWindow(p, options);
        return opened;
    }
    MainOptions fast() const {
        MainOptions o;
        o.passphraseRefusalDelay = 0ms;
        return o;
    }
};

TEST_F(OfficeLockTest, StoredAsASaltedHashOwnerOnlyAndRemovedByAnEmptyOne) {
    ASSERT_EQ(storeOfficePassphrase(".", kPassphrase), "");
    const std::string first = storedHash();
    EXPECT_TRUE(hashAccepts(first, kPassphrase));
    EXPECT_FALSE(hashAccepts(first, "grüne uhr 7"));
    EXPECT_EQ(modeOf(kOfficeSettingsFile), 0600);
    EXPECT_EQ(test::readFile(kOfficeSettingsFile).find(kPassphrase), std::string::npos);
    // Setting the same one again gives a new salt; no working file stays behind.
    ASSERT_EQ(storeOfficePassphrase(".", kPassphrase), "");
    EXPECT_NE(storedHash(), first);
    EXPECT_TRUE(hashAccepts(storedHash(), kPassphrase));
    EXPECT_FALSE(fs::exists(std::string(kOfficeSettingsFile) + ".new"));

    ASSERT_EQ(storeOfficePassphrase(".", ""), "");
    EXPECT_FALSE(fs::exists(kOfficeSettingsFile));
    EXPECT_EQ(readOfficeSettings(".").state, OfficeSettings::State::Open);
}

TEST_F(OfficeLockTest, WithoutPassphraseBothOfficeWindowsOpenWithoutAQuestion) {
    EXPECT_EQ(pressInMain("Button_3", fast()), std::vector<std::string>{"personnel"});
    EXPECT_EQ(pressInMain("Button_5", fast()), std::vector<std::string>{kShiftRecordsWindow});
    EXPECT_TRUE(ui.boxes.empty());
}

// Each row: the answers to the passphrase box in turn, whether the window opens. A wrong answer
// brings the box back saying so; Cancel ends without a message.
struct AnswerCase {
    const char* what;
    std::vector<std::optional<std::string>> answers;
    bool opens;
};

void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.what; }

class OfficeAnswers : public OfficeLockTest, public ::testing::WithParamInterface<AnswerCase> {};

constexpr const char* kAgain =
    "The office passphrase is not correct. Try again.\nOffice passphrase:";

TEST_P(OfficeAnswers, DecideWhetherTheWindowOpens) {
    const AnswerCase& c = GetParam();
    ASSERT_EQ(storeOfficePassphrase(".", kPassphrase), "");
    for (const char* button : {"Button_3", "Button_5"}) {
        ui.boxes.clear();
        for (const auto& answer : c.answers) ui.answerPassphraseNext(answer);
        const auto opened = pressInMain(button, fast());
        EXPECT_EQ(opened.size(), c.opens ? 1u : 0u) << button;
        ASSERT_EQ(ui.boxes.size(), c.answers.size()) << button;
        for (std::size_t i = 0; i < ui.boxes.size(); ++i) {
            EXPECT_EQ(ui.boxes[i].kind, test::ShownBox::Passphrase);
            EXPECT_EQ(ui.boxes[i].text, i == 0 ? "Office passphrase:" : kAgain) << button << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Passphrase, OfficeAnswers,
    ::testing::Values(AnswerCase{"right", {std::string(kPassphrase)}, true},
                      AnswerCase{"wrong case then right",
                                 {std::string("grüne uhr 7"), std::string(kPassphrase)},
                                 true},
                      AnswerCase{"empty then a trailing blank then cancelled",
                                 {std::string(), std::string(kPassphrase) + " ", std::nullopt},
                                 false},
                      AnswerCase{"cancelled", {std::nullopt}, false}),
    [](const auto& c) { return test::caseName(c.param.what); });

// Pressing EMPLOYEE again while its window is open only brings it forward: no second question.
TEST_F(OfficeLockTest, OpenOfficeWindowComesForwardWithoutAskingAgain) {
    ASSERT_EQ(storeOfficePassphrase(".", kPassphrase), "");
    ui.answerPassphraseNext(std::string(kPassphrase));
    ui.onActivate("personnel", [&] {
        ui.press("Main", "Button_3");
        ui.closeWindow("personnel");
    });
    ui.onActivate("Main", [&] {
        ui.press("Main", "Button_3");
        ui.closeWindow("Main");
    });
    runMainWindow(p, fast());
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].kind, test::ShownBox::Passphrase);
}

TEST_F(OfficeLockTest, WrongPassphraseIsRefusedOnlyAfterAboutASecond) {
    ASSERT_EQ(storeOfficePassphrase(".", kPassphrase), "");
    ui.answerPassphraseNext(std::string("guess"));
    ui.answerPassphraseNext(std::nullopt);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(pressInMain("Button_3", MainOptions{}).empty());
    EXPECT_GE(std::chrono::steady_clock::now() - start, 900ms);
    ASSERT_EQ(ui.boxes.size(), 2u);
    EXPECT_EQ(ui.boxes[1].text, kAgain);
}

// Passphrases of fewer than eight characters (not bytes) are refused; the file is written through
// the file interface, so a full disk leaves the old one whole and no working file behind.
TEST_F(OfficeLockTest, ShortPassphrasesAreRefusedAndAFailedWriteKeepsTheOldFile) {
    for (const char* tooShort : {"1234567", "äöüäöüä"}) {
        EXPECT_NE(storeOfficePassphrase(".", tooShort).find("at least 8 characters"),
                  std::string::npos)
            << tooShort;
        EXPECT_FALSE(fs::exists(kOfficeSettingsFile));
    }
    ASSERT_EQ(storeOfficePassphrase(".", "Grüne U1"), "");  // 8 characters, 9 bytes
    const std::string before = test::readFile(kOfficeSettingsFile);

    FaultyFileSystem full;
    full.faults().writeBudget = 10;
    EXPECT_EQ(storeOfficePassphrase(".", kPassphrase, full), std::strerror(ENOSPC));
    EXPECT_EQ(test::readFile(kOfficeSettingsFile), before);
    EXPECT_FALSE(fs::exists(std::string(kOfficeSettingsFile) + ".new"));
}

// The computer's own file holds over the folder's, and is trusted only when its owner's alone.
TEST_F(OfficeLockTest, SystemFileHoldsOverTheFolderOnlyWhenItsOwnerAloneCanChangeIt) {
    const mode_t savedMask = ::umask(022);
    const SystemOfficeFile system{(dir.path() / "etc" / "office.conf").string(),
                                  unsigned(::geteuid())};
    ASSERT_EQ(storeOfficePassphrase(".", kPassphrase), "");
    ASSERT_EQ(storeSystemOfficePassphrase(system, "system passphrase"), "");
    EXPECT_EQ(modeOf(system.path), 0644);
    EXPECT_EQ(modeOf((dir.path() / "etc").string()), 0755);

    OfficeSettings s = readOfficeSettings(".", system);
    ASSERT_EQ(s.state, OfficeSettings::State::Locked);
    EXPECT_TRUE(s.system);
    EXPECT_TRUE(officePassphraseMatches(s.hash, "system passphrase"));
    // Removing the folder's file opens nothing.
    fs::remove(kOfficeSettingsFile);
    EXPECT_EQ(readOfficeSettings(".", system).state, OfficeSettings::State::Locked);

    struct Case {
        const char* what;
        std::function<void()> make;
        SystemOfficeFile file;
        const char* problem;
    };
    const std::string etc = (dir.path() / "etc").string();
    const std::vector<Case> cases{
        {"another owner", [] {}, SystemOfficeFile{system.path, unsigned(::geteuid()) + 1},
         "it does not belong to the account "},
        {"group-writable", [&] { ::chmod(system.path.c_str(), 0664); }, system,
         "accounts other than "},
        {"in a folder others can change", [&] { ::chmod(etc.c_str(), 0777); }, system,
         "can change its folder"},
    };
    for (const Case& c : cases) {
        ::chmod(system.path.c_str(), 0644);
        ::chmod(etc.c_str(), 0755);
        c.make();
        s = readOfficeSettings(".", c.file);
        EXPECT_EQ(s.state, OfficeSettings::State::Unreadable) << c.what;
        EXPECT_NE(s.problem.find(c.problem), std::string::npos) << c.what << ": " << s.problem;
    }

    // At the clock the office then stays locked, and the message names the file and the fix.
    ::chmod(etc.c_str(), 0755);
    ::chmod(system.path.c_str(), 0666);
    ::setenv(kSystemOfficeSettingsVariable, system.path.c_str(), 1);
    EXPECT_TRUE(pressInMain("Button_3", fast()).empty());
    ::unsetenv(kSystemOfficeSettingsVariable);
    ASSERT_EQ(ui.infoTexts().size(), 1u);
    EXPECT_EQ(ui.infoTexts()[0],
              "The office settings file " + system.path + " cannot be used (accounts other than " +
                  (::geteuid() == 0 ? std::string("root")
                                    : "the account " + std::to_string(::geteuid())) +
                  " can change it), so EMPLOYEE and SHIFTS RECORDED stay "
                  "locked.\nSet the office passphrase again with: sudo "
                  "quillex-timeclock --set-office-passphrase --system");
    ::umask(savedMask);
}

// A settings file the program cannot use keeps the office locked and says why; it never opens
// the office as if no passphrase were set.
TEST_F(OfficeLockTest, SettingsFileThatCannotBeUsedKeepsTheOfficeLocked) {
    struct Case {
        const char* what;
        std::function<void()> make;
        const char* why;
    };
    const std::vector<Case> cases{
        {"no hash in it", [] { test::writeFile(kOfficeSettingsFile, "# emptied by hand\n"); },
         "it holds no passphrase hash"},
        {"a folder", [] { fs::create_directory(kOfficeSettingsFile); }, "Is a directory"},
        {"a link", [] { fs::create_symlink("elsewhere.conf", kOfficeSettingsFile); },
         "Too many levels of symbolic links"},
    };
    for (const Case& c : cases) {
        fs::remove_all(kOfficeSettingsFile);
        c.make();
        ui.boxes.clear();
        EXPECT_TRUE(pressInMain("Button_5", fast()).empty()) << c.what;
        ASSERT_EQ(ui.infoTexts().size(), 1u) << c.what;
        EXPECT_NE(ui.infoTexts()[0].find(std::string("(") + c.why +
                                         "), so EMPLOYEE and SHIFTS "
                                         "RECORDED stay locked"),
                  std::string::npos)
            << ui.infoTexts()[0];
    }
}

TEST_F(OfficeLockTest, DoorTerminalHidesTheOfficeButtons) {
    MainOptions door;
    door.officeButtons = false;
    ui.onActivate("Main", [&] {
        for (const char* b : {"Button_3", "Button_5"}) EXPECT_TRUE(ui.control("Main", b).hidden);
        for (const char* b : {"Button_4", "Button_2"}) EXPECT_FALSE(ui.control("Main", b).hidden);
        ui.closeWindow("Main");
    });
    runMainWindow(p, door);
}

TEST_F(OfficeLockTest, F1OpensTheUserGuideOrSaysWhyNot) {
    const std::string guide = (dir.path() / "user-guide.html").string();
    MainOptions options;
    options.userGuide = guide;
    auto pressF1 = [&] {
        ui.onActivate("Main", [&] {
            ui.pressHelp("Main");
            ui.closeWindow("Main");
        });
        runMainWindow(p, options);
    };
    pressF1();  // not installed
    EXPECT_TRUE(ui.openedDocuments.empty());
    ASSERT_EQ(ui.infoTexts().size(), 1u);
    EXPECT_NE(ui.infoTexts()[0].find("The user guide is not installed (looked for " + guide),
              std::string::npos);

    test::writeFile(guide, "<html></html>");
    ui.boxes.clear();
    pressF1();
    EXPECT_EQ(ui.openedDocuments, std::vector<std::string>{guide});
    EXPECT_TRUE(ui.boxes.empty());

    ui.documentsOpen = false;  // no program for the file
    pressF1();
    ASSERT_EQ(ui.infoTexts().size(), 1u);
    EXPECT_NE(ui.infoTexts()[0].find("No program on this computer could open the user guide"),
              std::string::npos);
}

// --- a folder shared by several accounts ------------------------------------------------------

// Every file and folder the program creates in a group-writable setgid data folder is writable
// by the group; office.conf alone stays its owner's.
TEST_F(OfficeLockTest, SharedFolderGetsGroupWritableFilesButAPrivateOfficeFile) {
    const mode_t saved = ::umask(022);
    ASSERT_EQ(::chmod(dir.path().c_str(), 02770), 0);
    EXPECT_TRUE(adoptSharedFolderUmask("."));
    const mode_t adopted = ::umask(022);
    ::umask(adopted);
    EXPECT_EQ(adopted, mode_t(002));

    for (const char* made :
         {"employee.dbf", "employee.cpg", "shiftrecord.dbf", "shiftrecord.cpg"}) {
        fs::remove(made);  // made by the fixture before the folder was shared
    }
    createTables();
    {
        // One employee with a closed shift, so the list and the clear have work to do.
        engine.select(1);
        ASSERT_TRUE(engine.open("employee.dbf"));
        engine.appendBlank();
        engine.write("NAME", std::string("Ana"));
        engine.close();
        ASSERT_TRUE(engine.open("shiftrecord.dbf"));
        engine.appendBlank();
        engine.write("NAME", std::string("Ana"));
        engine.close();
    }
    writePayrollList(p);
    writePayrollList(p);  // the earlier list goes to archive/
    ui.answerNext(true);
    clearPayPeriod(p);
    ASSERT_TRUE(ErrorLog().append("entry"));
    ASSERT_EQ(storeOfficePassphrase(".", kPassphrase), "");
    ::umask(saved);

    std::vector<std::string> checked;
    for (const auto& e : fs::recursive_directory_iterator(".")) {
        const std::string path = e.path().lexically_normal().string();
        const int mode = modeOf(path);
        if (path == kOfficeSettingsFile) {
            EXPECT_EQ(mode, 0600) << path;
        } else if (e.is_directory()) {
            EXPECT_EQ(mode, 02775) << path;
        } else {
            EXPECT_EQ(mode, 0664) << path;
        }
        checked.push_back(path);
    }
    // What was checked: tables and their code page files, the list, the archive and its copies.
    for (const char* expected :
         {"employee.dbf", "shiftrecord.dbf", "ErrorLog.Htm", "archive", "office.conf"}) {
        EXPECT_NE(std::find(checked.begin(), checked.end(), expected), checked.end()) << expected;
    }
    EXPECT_GE(checked.size(), 8u) << ::testing::PrintToString(checked);
}

TEST_F(OfficeLockTest, PrivateFolderKeepsTheUmask) {
    ASSERT_EQ(::chmod(dir.path().c_str(), 0770), 0);  // group-writable but no setgid
    EXPECT_FALSE(adoptSharedFolderUmask("."));
    ASSERT_EQ(::chmod(dir.path().c_str(), 02750), 0);  // setgid but not group-writable
    EXPECT_FALSE(adoptSharedFolderUmask("."));
}

// --- the passphrase box and the door terminal on offscreen Qt ---------------------------------

class OfficeLockQt : public ::testing::Test,
                     protected test::QtAppReady,
                     protected test::ProgramRig<ui::QtToolkit> {
  protected:
    OfficeLockQt() : ProgramRig(kNow) {}
    void SetUp() override {
        dog_ = std::make_unique<test::Watchdog>(30);
        createTables();
        ui.setShutdownHook([this] { engine.closeAll(); });
        ui.setExitFunction([] {});
    }
    void TearDown() override {
        EXPECT_TRUE(test::leftoverWindows().empty())
            << "left behind: " << ::testing::PrintToString(test::leftoverWindows());
        dog_.reset();
    }
    // Types `text` into the open passphrase box whose text holds `saying`, and presses OK; with
    // no text, presses Cancel.
    static bool answerPassphraseBox(const std::optional<QString>& text,
                                    const QString& saying = QStringLiteral("Office passphrase")) {
        QDialog* box = nullptr;
        if (!test::waitUntil([&] {
                box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                if (box == nullptr || box->objectName() != "passphraseBox") return false;
                for (const QLabel* label : box->findChildren<QLabel*>())
                    if (label->text().contains(saying)) return true;
                return false;
            }))
            return false;
        auto* entry = box->findChild<QLineEdit*>("passphrase");
        if (entry == nullptr || entry->echoMode() != QLineEdit::Password) return false;
        auto* buttons = box->findChild<QDialogButtonBox*>();
        if (!text) {
            buttons->button(QDialogButtonBox::Cancel)->click();
            return true;
        }
        entry->setText(*text);
        buttons->button(QDialogButtonBox::Ok)->click();
        return true;
    }
    std::unique_ptr<test::Watchdog> dog_;
};

TEST_F(OfficeLockQt, WrongPassphraseKeepsTheBoxForAnotherTryThenTheRightOneOpensEmployee) {
    ASSERT_EQ(storeOfficePassphrase(".", kPassphrase), "");
    MainOptions options;
    options.passphraseRefusalDelay = 0ms;
    test::ModalCloser boxes;
    bool rightOpened = false;
    QTimer::singleShot(0, [&] {
        QWidget* main = test::findWindow("Main");
        ASSERT_NE(main, nullptr);
        auto* employee = test::findControl<QPushButton>(main, "Button_3");
        QTimer::singleShot(0, [&] {
            EXPECT_TRUE(answerPassphraseBox(QStringLiteral("guess")));
            QTimer::singleShot(0, [&] {
                EXPECT_TRUE(answerPassphraseBox(QString::fromUtf8(kPassphrase),
                                                QStringLiteral("not correct. Try again.")));
                QTimer::singleShot(0, [&] {
                    QWidget* personnel = nullptr;
                    rightOpened = test::waitUntil(
                        [&] { return (personnel = test::findWindow("personnel")) != nullptr; });
                    if (personnel != nullptr) personnel->close();
                });
            });
        });
        employee->click();  // returns once personnel has closed
        ui.closeWindow("Main");
    });
    runMainWindow(p, options);
    EXPECT_TRUE(boxes.texts().empty()) << ::testing::PrintToString(boxes.texts());
    EXPECT_TRUE(rightOpened);
}

// With a passphrase set, the close box (or the window manager's close key) at the door asks for
// it: Cancel or a wrong one keeps the clock open. (A termination request releases the window and
// is not asked: the test above ends that way with a passphrase set.)
TEST_F(OfficeLockQt, ClosingTheClockAsksForThePassphrase) {
    ASSERT_EQ(storeOfficePassphrase(".", kPassphrase), "");
    MainOptions options;
    options.passphraseRefusalDelay = 0ms;
    bool stayedOpen = false, askedAgain = false;
    QTimer::singleShot(0, [&] {
        QWidget* main = test::findWindow("Main");
        ASSERT_NE(main, nullptr);
        QTimer::singleShot(0, [&] {
            EXPECT_TRUE(
                answerPassphraseBox(std::nullopt, QStringLiteral("to close the time clock")));
        });
        main->close();
        stayedOpen = test::findWindow("Main") != nullptr && main->isVisible();
        QTimer::singleShot(0, [&] {
            EXPECT_TRUE(answerPassphraseBox(QStringLiteral("guess")));
            QTimer::singleShot(0, [&] {
                askedAgain = answerPassphraseBox(QString::fromUtf8(kPassphrase),
                                                 QStringLiteral("not correct"));
            });
        });
        main->close();
    });
    runMainWindow(p, options);
    EXPECT_TRUE(stayedOpen);
    EXPECT_TRUE(askedAgain);
}

// Office windows close on their own after the idle time without input, only with a passphrase
// set; a box open above one is answered No first. Input starts the wait again; the door windows
// stay.
TEST_F(OfficeLockQt, OfficeWindowsCloseWhenIdleOnlyWhileLocked) {
    auto define = [&](const char* name) {
        ui::WindowDefinition d;
        d.name = name;
        d.title = name;
        d.width = 300;
        d.height = 200;
        ui.defineWindow(d);
    };
    for (const bool locked : {true, false}) {
        const OfficeIdleClose idle(ui, 400ms, [locked] { return locked; });
        define("startscr");
        define("personnel");
        std::optional<bool> answer;
        ui.widget("startscr")->show();  // a door window: never closed by the idle time
        QTimer::singleShot(20, [&] {
            // A key at 250 ms starts the wait again: nothing closes before 650 ms.
            QTimer::singleShot(
                250, [&] { QTest::keyClick(test::findWindow("personnel"), Qt::Key_Shift); });
            answer = ui.askYesNo("Delete this shift?", "");
        });
        QElapsedTimer waited;
        waited.start();
        if (!locked) {
            QTimer::singleShot(1500, [&] {
                EXPECT_TRUE(ui.isDefined("personnel"));
                if (QWidget* box = QApplication::activeModalWidget()) box->close();
                ui.closeWindow("personnel");
            });
        }
        ui.showAndWait("personnel");  // returns once it has closed
        const qint64 took = waited.elapsed();
        if (locked) {
            EXPECT_GE(took, 600) << "closed before the wait after the key";
            EXPECT_LT(took, 5000);
            EXPECT_EQ(answer, std::optional<bool>(false));
        } else {
            EXPECT_GE(took, 1400);
        }
        EXPECT_TRUE(ui.isDefined("startscr")) << locked;
        ui.closeWindow("startscr");
        QApplication::processEvents();
    }
}

TEST_F(OfficeLockQt, DoorTerminalShowsOnlyTheClockButtons) {
    MainOptions door;
    door.officeButtons = false;
    QTimer::singleShot(0, [&] {
        QWidget* main = test::findWindow("Main");
        ASSERT_NE(main, nullptr);
        for (const char* b : {"Button_3", "Button_5"})
            EXPECT_FALSE(test::findControl<QPushButton>(main, b)->isVisible()) << b;
        for (const char* b : {"Button_4", "Button_2"})
            EXPECT_TRUE(test::findControl<QPushButton>(main, b)->isVisible()) << b;
        main->close();
    });
    runMainWindow(p, door);
}

// --- the program's command line, run as its own process --------------------------------------

const std::string kProgram = std::string(QTC_BUILD_DIR) + "/timeclock";

struct Finished {
    int exitCode = -1;
    std::string output;
};

// Waits for `pid`, at most `timeout`; -1 when it did not end (it is then killed).
int waitFor(pid_t pid, std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(20ms);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs `timeclock --set-office-passphrase WHERE` on a pseudo-terminal, typing `lines`.
Finished setPassphraseAtTerminal(const std::vector<std::string>& lines, const char* where = ".") {
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        ::execl(kProgram.c_str(), kProgram.c_str(), "--set-office-passphrase", where, nullptr);
        _exit(127);
    }
    Finished f;
    if (pid < 0) return f;
    // Reads for `ms`, or until the output holds `want` `times` times.
    auto readSome = [&](int ms, const std::string& want = {}, int times = 0) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        char buf[256];
        auto seen = [&] {
            int n = 0;
            for (auto at = f.output.find(want); at != std::string::npos;
                 at = f.output.find(want, at + 1))
                ++n;
            return n >= times;
        };
        while (std::chrono::steady_clock::now() < until && !(times > 0 && seen())) {
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n > 0) {
                f.output.append(buf, std::size_t(n));
                continue;
            }
            if (n < 0 && errno != EAGAIN) break;
            std::this_thread::sleep_for(10ms);
        }
    };
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    int prompts = 0;
    for (const std::string& line : lines) {
        // The program shows each prompt once echo is off; typing waits for it.
        readSome(15000, "passphrase", ++prompts);
        const std::string typed = line + "\n";
        if (::write(master, typed.data(), typed.size()) < 0) break;
    }
    f.exitCode = waitFor(pid, 60s);
    readSome(100);
    ::close(master);
    return f;
}

TEST(OfficePassphraseCommand, SetAtATerminalWithoutEchoTwiceAlikeOrNothingChanges) {
    test::TempDir dir;
    Finished set = setPassphraseAtTerminal({kPassphrase, kPassphrase});
    EXPECT_EQ(set.exitCode, 0) << set.output;
    EXPECT_EQ(set.output.find(kPassphrase), std::string::npos) << "echoed: " << set.output;
    EXPECT_NE(set.output.find("The office passphrase is set"), std::string::npos) << set.output;
    EXPECT_TRUE(hashAccepts(storedHash(), kPassphrase));
    EXPECT_EQ(modeOf(kOfficeSettingsFile), 0600);

    const std::string before = test::readFile(kOfficeSettingsFile);
    Finished differ = setPassphraseAtTerminal({"the new one", "the new 0ne"});
    EXPECT_EQ(differ.exitCode, 1);
    EXPECT_NE(differ.output.find("the two entries differ; nothing changed"), std::string::npos)
        << differ.output;
    EXPECT_EQ(test::readFile(kOfficeSettingsFile), before);
    // Too short: refused after the first entry.
    Finished shortOne = setPassphraseAtTerminal({"1234567"});
    EXPECT_EQ(shortOne.exitCode, 1);
    EXPECT_NE(shortOne.output.find("at least 8 characters; nothing changed"), std::string::npos)
        << shortOne.output;
    EXPECT_EQ(test::readFile(kOfficeSettingsFile), before);

    Finished removed = setPassphraseAtTerminal({"", ""});
    EXPECT_EQ(removed.exitCode, 0) << removed.output;
    EXPECT_NE(removed.output.find("The office passphrase is removed"), std::string::npos);
    EXPECT_FALSE(fs::exists(kOfficeSettingsFile));
}

// --system writes the computer's file (here the one the environment names), readable by all.
TEST(OfficePassphraseCommand, SystemWritesTheComputersFile) {
    test::TempDir dir;
    const std::string path = (dir.path() / "etc" / "office.conf").string();
    ::setenv(kSystemOfficeSettingsVariable, path.c_str(), 1);
    Finished set = setPassphraseAtTerminal({kPassphrase, kPassphrase}, "--system");
    ::unsetenv(kSystemOfficeSettingsVariable);
    EXPECT_EQ(set.exitCode, 0) << set.output;
    EXPECT_NE(set.output.find("It holds for every data folder on this computer"), std::string::npos)
        << set.output;
    EXPECT_EQ(modeOf(path), 0644);
    EXPECT_FALSE(fs::exists(kOfficeSettingsFile));
    const OfficeSettings s = readOfficeSettings(".", SystemOfficeFile{path, unsigned(::geteuid())});
    ASSERT_EQ(s.state, OfficeSettings::State::Locked);
    EXPECT_TRUE(officePassphraseMatches(s.hash, kPassphrase));
}

TEST(OfficePassphraseCommand, RefusedWithoutATerminal) {
    test::TempDir dir;
    const std::string cmd = kProgram + " --set-office-passphrase . </dev/null 2>&1";
    FILE* pipe = ::popen(cmd.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, pipe) != nullptr) out += buf;
    const int status = ::pclose(pipe);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(out.find("asks for the passphrase on a terminal"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(kOfficeSettingsFile));
}

pid_t spawnProgram(const std::vector<std::string>& args, const std::string& runtimeDir) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        std::vector<char*> argv{const_cast<char*>(kProgram.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(kProgram.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}

// A second start on the same folder reaches the running program, which brings its windows up
// and answers; with none running it ends with exit code 3 so that the launcher can say so.
TEST(SecondStart, ReachesTheRunningProgramOnTheSameFolderOnly) {
    test::TempDir dir;
    const SystemClock systemClock;
    ASSERT_TRUE(createTableFile("employee.dbf", employeeStructure(), systemClock).ok());
    ASSERT_TRUE(createTableFile("shiftrecord.dbf", shiftStructure(), systemClock).ok());
    const std::string runtime = (dir.path() / "run").string();
    fs::create_directory(runtime);
    ::chmod(runtime.c_str(), 0700);

    EXPECT_EQ(waitFor(spawnProgram({"--bring-to-front"}, runtime), 10s), 3) << "nobody runs";
    const pid_t first = spawnProgram({}, runtime);
    int answered = -1;
    for (int i = 0; i < 100 && answered != 0; ++i) {
        answered = waitFor(spawnProgram({"--bring-to-front"}, runtime), 10s);
        if (answered != 0) std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(answered, 0);
    // Another folder has no program running.
    fs::create_directory("other");
    ASSERT_EQ(::chdir("other"), 0);
    EXPECT_EQ(waitFor(spawnProgram({"--bring-to-front"}, runtime), 10s), 3);
    ASSERT_EQ(::chdir(".."), 0);

    ::kill(first, SIGTERM);
    EXPECT_EQ(waitFor(first, 10s), 0);
}

// Connections that ask nothing are dropped after a few seconds, and only a few are served at
// once: idle clients cannot tie up the running program.
TEST(SecondStart, IdleConnectionsAreDropped) {
    test::TempDir dir;
    const SystemClock systemClock;
    ASSERT_TRUE(createTableFile("employee.dbf", employeeStructure(), systemClock).ok());
    ASSERT_TRUE(createTableFile("shiftrecord.dbf", shiftStructure(), systemClock).ok());
    const std::string runtime = (dir.path() / "run").string();
    fs::create_directory(runtime);
    ::chmod(runtime.c_str(), 0700);
    const pid_t program = spawnProgram({}, runtime);
    int answered = -1;
    for (int i = 0; i < 100 && answered != 0; ++i) {
        answered = waitFor(spawnProgram({"--bring-to-front"}, runtime), 10s);
        if (answered != 0) std::this_thread::sleep_for(100ms);
    }
    ASSERT_EQ(answered, 0);

    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    const std::string path = instanceSocketName(QStringLiteral(".")).toStdString();
    ::unsetenv("XDG_RUNTIME_DIR");
    std::vector<int> idle;
    for (int i = 0; i < 20; ++i) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un to{};
        to.sun_family = AF_UNIX;
        std::strncpy(to.sun_path, path.c_str(), sizeof to.sun_path - 1);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0) << path;
        idle.push_back(fd);
    }
    // Each is closed by the program (end of file) within the idle time and some margin.
    int dropped = 0;
    for (int fd : idle) {
        pollfd wait{fd, POLLIN, 0};
        char byte = 0;
        if (::poll(&wait, 1, 8000) == 1 && ::read(fd, &byte, 1) <= 0) ++dropped;
        ::close(fd);
    }
    EXPECT_EQ(dropped, 20);
    EXPECT_EQ(waitFor(spawnProgram({"--bring-to-front"}, runtime), 10s), 0);
    ::kill(program, SIGTERM);
    EXPECT_EQ(waitFor(program, 10s), 0);
}

// The launcher's lock on the folder (descriptor 9, inherited) stays with the program but is not
// handed on to a browser or editor the program starts, which would hold the lock after it ends.
TEST(SecondStart, InheritedDescriptorsAreNotHandedOn) {
    test::TempDir dir;
    const SystemClock systemClock;
    ASSERT_TRUE(createTableFile("employee.dbf", employeeStructure(), systemClock).ok());
    ASSERT_TRUE(createTableFile("shiftrecord.dbf", shiftStructure(), systemClock).ok());
    const std::string runtime = (dir.path() / "run").string();
    fs::create_directory(runtime);
    ::chmod(runtime.c_str(), 0700);
    const int lock = ::open(".", O_RDONLY);  // inheritable, as the launcher's
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::dup2(lock, 9), 9);
    const pid_t program = spawnProgram({}, runtime);
    ::close(9);
    ::close(lock);
    int answered = -1;
    for (int i = 0; i < 100 && answered != 0; ++i) {
        answered = waitFor(spawnProgram({"--bring-to-front"}, runtime), 10s);
        if (answered != 0) std::this_thread::sleep_for(100ms);
    }
    ASSERT_EQ(answered, 0);
    const std::string info = test::readFile("/proc/" + std::to_string(program) + "/fdinfo/9");
    const auto at = info.find("flags:");
    ASSERT_NE(at, std::string::npos) << info;
    const unsigned long flags = std::stoul(info.substr(at + 6), nullptr, 8);
    EXPECT_NE(flags & O_CLOEXEC, 0u) << info;
    ::kill(program, SIGTERM);
    EXPECT_EQ(waitFor(program, 10s), 0);
}

// Without a runtime folder the socket lives in a folder of the user's own; one made by anybody
// else (or open to others) under that name is not used.
TEST(SecondStart, SocketFolderIsTheUsersOwn) {
    test::TempDir dir;
    fs::create_directories("tmp");
    fs::create_directories("home");
    const std::string tmp = (dir.path() / "tmp").string(), home = (dir.path() / "home").string();
    const char* oldHome = std::getenv("HOME");
    const std::string savedHome = oldHome != nullptr ? oldHome : "";
    const char* oldRuntime = std::getenv("XDG_RUNTIME_DIR");
    const std::string savedRuntime = oldRuntime != nullptr ? oldRuntime : "";
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("TMPDIR", tmp.c_str(), 1);
    ::setenv("HOME", home.c_str(), 1);

    const std::string own = tmp + "/quillex-timeclock-" + std::to_string(::getuid());
    const std::string first = instanceSocketName(QStringLiteral(".")).toStdString();
    EXPECT_EQ(first.rfind(own + "/", 0), 0u) << first;
    struct stat st {};
    ASSERT_EQ(::lstat(own.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    ::chmod(own.c_str(), 0777);  // opened to everybody: no longer private
    const std::string second = instanceSocketName(QStringLiteral(".")).toStdString();
    EXPECT_EQ(second.rfind(home + "/", 0), 0u) << second;

    ::unsetenv("TMPDIR");
    ::setenv("HOME", savedHome.c_str(), 1);
    if (!savedRuntime.empty()) ::setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
}

}  // namespace
}  // namespace qtc
