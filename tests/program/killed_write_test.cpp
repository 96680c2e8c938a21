// Processes killed while they write. A forked child appends, rewrites fields, packs, zaps, sorts
// or clears the shift table with its archive copy, over and over; the parent kills it with
// SIGKILL at a random moment, many times, and then checks every table: it opens in the engine
// and in python3-dbfread (both reading the same records), it holds every record that had
// reached the file, and no record is altered. The child tells how far it got through memory
// shared with the parent.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "dbf/bulk.h"
#include "office/period_clear.h"
#include "robust_checks.h"
#include "store/dbf/standard_tables.h"
#include "support/temp_dir.h"
#include "testing/fake_toolkit.h"
#include "testing/faulty_file_system.h"
#include "testing/fixed_clock.h"
#include "testing/throwing_failure_handler.h"

namespace qtc {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::writeFile;

// Written by the child, read by the parent after the kill.
struct Progress {
    std::atomic<std::int64_t> done{0};     // operations completed (their data on disk)
    std::atomic<std::int64_t> started{0};  // operation in progress
};

// `prefix`, then n in at least `width` digits with leading zeros. Built by appending: GCC 12
// misjudges a literal + std::string as an overlapping copy (-Wrestrict) in Release builds.
std::string pad(const char* prefix, std::int64_t n, int width) {
    const std::string digits = std::to_string(n);
    std::string s(prefix);
    s.append(static_cast<std::size_t>(std::max<int>(0, width - int(digits.size()))), '0');
    s += digits;
    return s;
}
std::string pad(std::int64_t n, int width) { return pad("", n, width); }

std::string trimmed(std::string s) {
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

// The stored record bytes of a table file, split into records.
std::vector<std::string> recordsOf(const std::string& path) {
    const std::string all = readFile(path);
    std::vector<std::string> out;
    if (all.size() < 12) return out;
    const std::size_t hl = static_cast<unsigned char>(all[8]) | static_cast<unsigned char>(all[9])
                                                                    << 8;
    const std::size_t rl = static_cast<unsigned char>(all[10]) | static_cast<unsigned char>(all[11])
                                                                     << 8;
    for (std::size_t at = hl; rl > 0 && at + rl <= all.size(); at += rl) {
        out.push_back(all.substr(at, rl));
    }
    return out;
}

// NAME of a stored shift record (the first field of the standard structure).
std::string nameOf(const std::string& record) { return trimmed(record.substr(1, 30)); }

class KilledWhileWriting : public ::testing::Test {
  protected:
    void SetUp() override {
        void* mem = ::mmap(nullptr, sizeof(Progress), PROT_READ | PROT_WRITE,
                           MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(mem, MAP_FAILED);
        progress = new (mem) Progress;
        ASSERT_TRUE(createTableFile("shiftrecord.dbf", shiftStructure(), clock).ok());
    }
    void TearDown() override {
        ::munmap(progress, sizeof(Progress));
        std::printf("%d kills, %d of them after the child had begun its work\n", kills,
                    killedMidway);
        EXPECT_GT(killedMidway, kills * 3 / 4) << "the children hardly ever got to their work";
    }

    // Runs `work` (which never returns) in a child and kills it a random pause of up to
    // `maxPause` after it has begun. The child must have been ended by the kill, nothing else.
    void killDuring(const std::function<void()>& work, std::chrono::microseconds maxPause) {
        std::fflush(stdout);
        const std::int64_t before = progress->started + progress->done;
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            try {
                work();
            } catch (const std::exception& e) {
                std::fprintf(stderr, "child failed: %s\n", e.what());
                ::_exit(2);
            }
            ::_exit(0);
        }
        // The pause counts from the child's first step, so the kill lands in its work.
        for (int waited = 0; progress->started + progress->done == before && waited < 20000;
             ++waited) {
            ::usleep(100);
        }
        const auto pause = std::uniform_int_distribution<long>(0, maxPause.count())(rng);
        ::usleep(static_cast<useconds_t>(pause));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ++kills;
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "the child ended on its own, status " << status;
        if (progress->started + progress->done != before) ++killedMidway;
    }

    // Opens `path` in `e`: "" when it opened, else what went wrong.
    static std::string tryOpen(Engine& e, const std::string& path) {
        try {
            if (!e.open(path)) return "<refused>";
        } catch (const FatalReport& f) {
            return std::string("<") + f.what() + ">";
        }
        return {};
    }

    // Keeps a copy of `path` and the engine's reading of it for the peer check.
    void keepForPeer(const std::string& path, Engine& e) {
        const std::string copy = "peer/" + std::to_string(peerFiles.size()) + ".dbf";
        fs::create_directories("peer");
        fs::copy_file(path, copy);
        peerFiles.push_back({copy, test::engineDump(e)});
    }

    // python3-dbfread reads every kept copy as the engine did, in one run of the interpreter.
    void expectPeerAgrees() {
        if (peerFiles.empty()) return;
        std::string args;
        for (const auto& [path, dump] : peerFiles) args += " '" + path + "'";
        const std::string script = "import sys; sys.path.insert(0, '" +
                                   std::string(QTC_SOURCE_DIR) +
                                   "/tests/peers'); import dbf_peer\n"
                                   "for p in sys.argv[1:]:\n"
                                   "    print('=== ' + p, flush=True)\n"
                                   "    dbf_peer.dump_dbfread(p)\n"
                                   "    sys.stdout.flush()\n";
        writeFile("peer.py", script);
        const std::string out =
            test::runCommand(std::string(QTC_PEER_PYTHON) + " peer.py" + args + " 2>&1");
        std::map<std::string, std::string> read;
        std::string current;
        std::size_t at = 0;
        while (at < out.size()) {
            std::size_t end = out.find('\n', at);
            if (end == std::string::npos) end = out.size();
            const std::string line = out.substr(at, end - at);
            if (line.rfind("=== ", 0) == 0) {
                current = line.substr(4);
                read[current];
            } else {
                read[current] += line + "\n";
            }
            at = end + 1;
        }
        for (const auto& [path, dump] : peerFiles) {
            EXPECT_EQ(read[path], dump) << path;
        }
    }

    test::TempDir dir;
    FixedClock clock{DateTime{2026, 3, 16, 9, 0, 0}};
    ThrowingFailureHandler failures;
    Progress* progress = nullptr;
    std::mt19937 rng{20261214};
    int kills = 0;
    int killedMidway = 0;
    std::vector<std::pair<std::string, std::string>> peerFiles;
};

// ---- Appends --------------------------------------------------------------------------------

// Shift n of the append run: every field follows from n.
void writeShift(Engine& e, std::int64_t n) {
    e.write("NAME", pad("R", n, 6));
    e.write("SHIFTDATE", Date{2026, 1, 1 + static_cast<int>(n % 28)});
    e.write("START", pad(n, 8));
    e.write("DONE", n % 2 == 0);
    e.write("HOURS", Decimal(n % 10000, 2));
}

std::string textField(Engine& e, const char* field) {
    const Value v = e.read(field);
    const auto* s = std::get_if<std::string>(&v);
    return s != nullptr ? trimmed(*s) : "<not text>";
}
bool boolField(Engine& e, const char* field) {
    const Value v = e.read(field);
    const auto* b = std::get_if<bool>(&v);
    return b != nullptr && *b;
}
bool numberIs(Engine& e, const char* field, const Decimal& d) {
    const Value v = e.read(field);
    const auto* n = std::get_if<Decimal>(&v);
    return n != nullptr && *n == d;
}

bool isShift(Engine& e, std::int64_t n) {
    const Value date = e.read("SHIFTDATE");
    return textField(e, "NAME") == pad("R", n, 6) && std::get_if<Date>(&date) != nullptr &&
           *std::get_if<Date>(&date) == Date{2026, 1, 1 + static_cast<int>(n % 28)} &&
           textField(e, "START") == pad(n, 8) && boolField(e, "DONE") == (n % 2 == 0) &&
           numberIs(e, "HOURS", Decimal(n % 10000, 2)) && !e.isDeleted();
}

TEST_F(KilledWhileWriting, AppendsKeepEveryRecordThatReachedTheFile) {
    std::int64_t checked = 0;
    for (int round = 0; round < 70; ++round) {
        killDuring(
            [&] {
                Engine e(clock, failures);
                if (!e.open("shiftrecord.dbf")) ::_exit(3);
                // A record the last child was killed after writing counts as written.
                progress->done = e.recCount();
                for (;;) {
                    const std::int64_t n = e.recCount() + 1;
                    progress->started = n;
                    e.appendBlank();
                    writeShift(e, n);
                    // The ways a record reaches the file: a flush, a close, a pointer move.
                    switch (n % 3) {
                        case 0:
                            e.flush();
                            break;
                        case 1:
                            e.close();
                            if (!e.open("shiftrecord.dbf")) ::_exit(3);
                            break;
                        default:
                            e.goTop();
                            break;
                    }
                    progress->done = n;
                }
            },
            std::chrono::milliseconds(8));
        Engine e(clock, failures);
        ASSERT_EQ(tryOpen(e, "shiftrecord.dbf"), "") << "round " << round;
        const std::int64_t done = progress->done;
        ASSERT_GE(e.recCount(), done) << "round " << round;
        ASSERT_LE(e.recCount(), done + 1) << "round " << round;
        // The records this round could have touched, and a sample of the older ones.
        std::vector<std::int64_t> check;
        for (std::int64_t r = std::max<std::int64_t>(1, checked - 3); r <= e.recCount(); ++r)
            check.push_back(r);
        for (int k = 0; k < 40 && checked > 0; ++k)
            check.push_back(std::uniform_int_distribution<std::int64_t>(1, checked)(rng));
        for (std::int64_t r : check) {
            e.gotoRecord(r);
            ASSERT_TRUE(isShift(e, r)) << "record " << r << " altered, round " << round;
        }
        checked = e.recCount();
        if (round % 20 == 0) keepForPeer("shiftrecord.dbf", e);
    }
    expectPeerAgrees();
}

// ---- Field writes ---------------------------------------------------------------------------

constexpr int kRewritten = 20;

// Generation g of a record: NAME "G<g>", START g in 8 digits, HOURS g % 100, DONE g odd.
void writeGeneration(Engine& e, std::int64_t g) {
    e.write("NAME", pad("G", g, 0));
    e.write("START", pad(g, 8));
    e.write("HOURS", Decimal(g % 100, 0));
    e.write("DONE", g % 2 == 1);
}

// The generation a record holds, or -1 when its fields do not all belong to one generation.
std::int64_t generationOf(Engine& e) {
    const std::string name = textField(e, "NAME");
    if (name.size() < 2 || name[0] != 'G') return -1;
    const std::int64_t g = std::stoll(name.substr(1));
    const bool whole = textField(e, "START") == pad(g, 8) &&
                       numberIs(e, "HOURS", Decimal(g % 100, 0)) &&
                       boolField(e, "DONE") == (g % 2 == 1);
    return whole ? g : -1;
}

TEST_F(KilledWhileWriting, FieldWritesLeaveEachRecordWhole) {
    {
        Engine e(clock, failures);
        ASSERT_TRUE(e.open("shiftrecord.dbf"));
        for (int r = 0; r < kRewritten; ++r) {
            e.appendBlank();
            writeGeneration(e, 0);
        }
    }
    for (int round = 0; round < 60; ++round) {
        killDuring(
            [&] {
                Engine e(clock, failures);
                if (!e.open("shiftrecord.dbf")) ::_exit(3);
                for (std::int64_t g = progress->done + 1;; ++g) {
                    progress->started = g;
                    e.gotoRecord(g % kRewritten + 1);
                    writeGeneration(e, g);
                    switch (g % 3) {
                        case 0:
                            e.flush();
                            break;
                        case 1:
                            e.close();
                            if (!e.open("shiftrecord.dbf")) ::_exit(3);
                            break;
                        default:
                            e.gotoRecord((g + 1) % kRewritten + 1);
                            break;
                    }
                    progress->done = g;
                }
            },
            std::chrono::milliseconds(6));
        Engine e(clock, failures);
        ASSERT_EQ(tryOpen(e, "shiftrecord.dbf"), "") << "round " << round;
        ASSERT_EQ(e.recCount(), kRewritten);
        const std::int64_t done = progress->done;
        for (int r = 1; r <= kRewritten; ++r) {
            e.gotoRecord(r);
            const std::int64_t g = generationOf(e);
            ASSERT_GE(g, 0) << "record " << r << " holds parts of two writes, round " << round;
            ASSERT_TRUE(g == 0 || g % kRewritten + 1 == r) << "record " << r << " holds " << g;
            ASSERT_LE(g, done + 1) << "record " << r;
            // The last completed write is on disk.
            if (done > 0 && done % kRewritten + 1 == r) {
                EXPECT_EQ(g, done) << "round " << round;
            }
        }
        if (round % 6 == 0) keepForPeer("shiftrecord.dbf", e);
    }
    expectPeerAgrees();
}

// ---- Pack and zap ---------------------------------------------------------------------------

// A shift table of `n` records "P<i>" with every third record, and the first ten, marked
// deleted; returns its bytes.
std::string deletedTemplate(Clock& clock, FailureHandler& failures, int n) {
    fs::remove("template.dbf");
    EXPECT_TRUE(createTableFile("template.dbf", shiftStructure(), clock).ok());
    Engine e(clock, failures);
    EXPECT_TRUE(e.open("template.dbf"));
    for (int i = 1; i <= n; ++i) {
        e.appendBlank();
        e.write("NAME", pad("P", i, 6));
        e.write("HOURS", Decimal(i % 100, 0));
        if (i % 3 == 0 || i <= 10) e.markDeleted();
    }
    e.close();
    return readFile("template.dbf");
}

// Puts the template in place of shiftrecord.dbf at once: written aside, then renamed.
void resetFrom(const std::string& bytes) {
    writeFile("reset.tmp", bytes);
    fs::rename("reset.tmp", "shiftrecord.dbf");
}

TEST_F(KilledWhileWriting, PackLeavesTheTableAsItWasOrPacked) {
    // Over a mebibyte of records, so the pack moves them in more than one piece.
    constexpr int kRecords = 20000;
    const std::string bytes = deletedTemplate(clock, failures, kRecords);
    const std::vector<std::string> original = recordsOf("template.dbf");
    std::set<std::string> kept;
    std::vector<std::string> packed;
    for (const std::string& r : original) {
        if (r[0] != '*') {
            kept.insert(nameOf(r));
            packed.push_back(r);
        }
    }
    resetFrom(bytes);
    for (int round = 0; round < 35; ++round) {
        killDuring(
            [&] {
                for (;;) {
                    progress->started = progress->started + 1;
                    resetFrom(bytes);
                    Engine e(clock, failures);
                    if (!e.open("shiftrecord.dbf")) ::_exit(3);
                    e.pack();
                    e.close();
                    progress->done = progress->done + 1;
                }
            },
            std::chrono::milliseconds(25));
        Engine e(clock, failures);
        ASSERT_EQ(tryOpen(e, "shiftrecord.dbf"), "") << "round " << round;
        const std::vector<std::string> left = recordsOf("shiftrecord.dbf");
        ASSERT_EQ(static_cast<std::int64_t>(left.size()), e.recCount());
        std::set<std::string> live;
        for (const std::string& r : left) {
            const std::string name = nameOf(r);
            const int i = std::stoi(name.substr(1));
            ASSERT_TRUE(i >= 1 && i <= kRecords && r == original[static_cast<std::size_t>(i - 1)])
                << "a record was altered, round " << round;
            if (r[0] != '*') live.insert(name);
        }
        ASSERT_EQ(live, kept) << "a record was lost, round " << round;
        // The table as it was or as packed: never a record twice.
        ASSERT_TRUE(left == original || left == packed)
            << left.size() << " records, round " << round;
        if (round % 30 == 0) keepForPeer("shiftrecord.dbf", e);
    }
    expectPeerAgrees();
}

TEST_F(KilledWhileWriting, ZapLeavesTheWholeTableOrNone) {
    const std::string bytes = deletedTemplate(clock, failures, 500);
    const std::vector<std::string> original = recordsOf("template.dbf");
    resetFrom(bytes);
    for (int round = 0; round < 50; ++round) {
        killDuring(
            [&] {
                for (;;) {
                    resetFrom(bytes);
                    Engine e(clock, failures);
                    if (!e.open("shiftrecord.dbf")) ::_exit(3);
                    progress->started = progress->started + 1;
                    e.zap();
                    e.close();
                    progress->done = progress->done + 1;
                }
            },
            std::chrono::milliseconds(12));
        Engine e(clock, failures);
        ASSERT_EQ(tryOpen(e, "shiftrecord.dbf"), "") << "round " << round;
        const std::vector<std::string> left = recordsOf("shiftrecord.dbf");
        ASSERT_TRUE(left.empty() || left == original) << left.size() << " records, round " << round;
        ASSERT_EQ(e.recCount(), static_cast<std::int64_t>(left.size()));
        if (round % 5 == 0) keepForPeer("shiftrecord.dbf", e);
    }
    expectPeerAgrees();
}

// ---- The table sort -------------------------------------------------------------------------

TEST_F(KilledWhileWriting, SortLeavesItsSourceAloneAndATableThatOpens) {
    {
        Engine e(clock, failures);
        ASSERT_TRUE(e.open("shiftrecord.dbf"));
        std::mt19937 names(7);
        for (int i = 0; i < 8000; ++i) {
            e.appendBlank();
            e.write("NAME", pad("N", std::uniform_int_distribution<int>(0, 999)(names), 3));
            e.write("SHIFTDATE", Date{2026, 1 + i % 12, 1 + i % 28});
            e.write("HOURS", Decimal(i % 100, 0));
        }
    }
    const std::string source = readFile("shiftrecord.dbf");
    // The sorted table a whole run writes.
    {
        Engine e(clock, failures);
        ASSERT_TRUE(e.open("shiftrecord.dbf"));
        ASSERT_TRUE(sortTable(e, "sortedshiftrecord.dbf", {"NAME", "SHIFTDATE"}));
    }
    const std::vector<std::string> sorted = recordsOf("sortedshiftrecord.dbf");
    ASSERT_EQ(sorted.size(), 8000u);
    for (int round = 0; round < 45; ++round) {
        killDuring(
            [&] {
                Engine e(clock, failures);
                if (!e.open("shiftrecord.dbf")) ::_exit(3);
                for (;;) {
                    progress->started = progress->started + 1;
                    sortTable(e, "sortedshiftrecord.dbf", {"NAME", "SHIFTDATE"});
                    progress->done = progress->done + 1;
                }
            },
            std::chrono::milliseconds(15));
        ASSERT_EQ(readFile("shiftrecord.dbf"), source) << "the source changed, round " << round;
        Engine e(clock, failures);
        ASSERT_EQ(tryOpen(e, "sortedshiftrecord.dbf"), "") << "round " << round;
        // The whole sorted table of the last run that finished: never a cut one.
        const std::vector<std::string> left = recordsOf("sortedshiftrecord.dbf");
        ASSERT_EQ(e.recCount(), static_cast<std::int64_t>(left.size()));
        ASSERT_TRUE(left == sorted) << left.size() << " records, round " << round;
        if (round % 20 == 0) keepForPeer("sortedshiftrecord.dbf", e);
    }
    expectPeerAgrees();
}

// A sort whose writes fail part way (a full disk) reports it and leaves the earlier sorted
// table as it was, not emptied or cut.
TEST(SortTarget, CutShortByAFullDiskKeepsTheEarlierTable) {
    test::TempDir dir;
    FixedClock clock{DateTime{2026, 3, 16, 9, 0, 0}};
    ASSERT_TRUE(createTableFile("shiftrecord.dbf", shiftStructure(), clock).ok());
    ThrowingFailureHandler failures;
    {
        Engine e(clock, failures);
        ASSERT_TRUE(e.open("shiftrecord.dbf"));
        for (int i = 0; i < 50; ++i) {
            e.appendBlank();
            e.write("NAME", pad("N", 49 - i, 2));
        }
        ASSERT_TRUE(sortTable(e, "sortedshiftrecord.dbf", {"NAME"}));
    }
    const std::string earlier = readFile("sortedshiftrecord.dbf");
    for (std::uint64_t budget : {0u, 100u, 400u, 2000u}) {
        FaultyFileSystem disk;
        struct Recording : FailureHandler {
            void raise(const Failure& f) override { seen.push_back(f); }
            [[noreturn]] void raiseToolkit(const std::string& t) override { throw FatalReport(t); }
            std::vector<Failure> seen;
        } recording;
        Engine e(clock, recording, disk);
        ASSERT_TRUE(e.open("shiftrecord.dbf"));
        disk.faults().writeBudget = budget;
        EXPECT_TRUE(sortTable(e, "sortedshiftrecord.dbf", {"NAME"}));
        ASSERT_EQ(recording.seen.size(), 1u) << budget;
        EXPECT_EQ(recording.seen[0].description, "Write error");
        EXPECT_EQ(recording.seen[0].fileName, "sortedshiftrecord.dbf");
        EXPECT_EQ(readFile("sortedshiftrecord.dbf"), earlier) << budget;
    }
}

// A pack stopped after it moved the records down but before it cut the file (here its sync
// fails; a process killed there leaves the same bytes) must not leave a record twice: an
// employee listed twice would get two blocks in the payroll list.
TEST(PackInterrupted, BeforeItsCutLeavesNoRecordTwice) {
    test::TempDir dir;
    FixedClock clock{DateTime{2026, 3, 16, 9, 0, 0}};
    ASSERT_TRUE(createTableFile("employee.dbf", employeeStructure(), clock).ok());
    ThrowingFailureHandler failures;
    {
        Engine e(clock, failures);
        ASSERT_TRUE(e.open("employee.dbf"));
        for (const char* name : {"Ann", "Bob", "Cy", "Di", "Ed"}) {
            e.appendBlank();
            e.write("NAME", std::string(name));
        }
    }
    {
        FaultyFileSystem disk;
        struct Recording : FailureHandler {
            void raise(const Failure& f) override { seen.push_back(f); }
            [[noreturn]] void raiseToolkit(const std::string& t) override { throw FatalReport(t); }
            std::vector<Failure> seen;
        } recording;
        Engine e(clock, recording, disk);
        ASSERT_TRUE(e.open("employee.dbf"));
        e.gotoRecord(2);  // "Remove Employee" on Bob
        e.markDeleted();
        disk.faults().syncError = EIO;
        e.pack();
        ASSERT_FALSE(recording.seen.empty());
    }
    std::multiset<std::string> live;
    for (const std::string& r : recordsOf("employee.dbf")) {
        if (r[0] != '*') live.insert(trimmed(r.substr(1, 30)));
    }
    for (const char* name : {"Ann", "Cy", "Di", "Ed"}) {
        EXPECT_EQ(live.count(name), 1u) << name;
    }
    EXPECT_LE(live.count("Bob"), 0u);
}

// An append the file size limit cuts short leaves the file byte for byte as it was: no piece
// of the record over the end-of-file byte, which a reader stopping at that byte would take for
// one more record.
TEST(FileSizeLimit, AppendCutShortLeavesTheFileAsItWas) {
    test::TempDir dir;
    FixedClock clock{DateTime{2026, 3, 16, 9, 0, 0}};
    ASSERT_TRUE(createTableFile("shiftrecord.dbf", shiftStructure(), clock).ok());
    ThrowingFailureHandler failures;
    {
        Engine e(clock, failures);
        ASSERT_TRUE(e.open("shiftrecord.dbf"));
        e.appendBlank();
        e.write("NAME", std::string("Before"));
    }
    const std::string before = readFile("shiftrecord.dbf");
    std::fflush(stdout);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
        const rlimit limit{before.size(), before.size()};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(3);
        struct Recording : FailureHandler {
            void raise(const Failure& f) override { codes.push_back(f.subCode); }
            [[noreturn]] void raiseToolkit(const std::string& t) override { throw FatalReport(t); }
            std::vector<int> codes;
        } recording;
        {
            Engine e(clock, recording);
            if (!e.open("shiftrecord.dbf")) ::_exit(4);
            e.appendBlank();
            e.write("NAME", std::string("Cut"));
            // The close makes the one report of its failed write and rewrites no header, as
            // when START SHIFT closes the shift table right after its append.
            e.close();
        }
        ::_exit(!recording.codes.empty() && recording.codes[0] == 1011 ? 0 : 5);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    ASSERT_EQ(WEXITSTATUS(status), 0) << "no write error was reported";
    EXPECT_EQ(readFile("shiftrecord.dbf"), before);
}

// ---- Clearing with the archive copy ---------------------------------------------------------

constexpr int kPerPeriod = 40;

// A copy that is whole: the header's count of records all there, the end-of-file byte after.
bool isCompleteCopy(const std::string& path) {
    const std::string all = readFile(path);
    if (all.size() < 12) return false;
    const std::size_t count =
        static_cast<unsigned char>(all[4]) | static_cast<unsigned char>(all[5]) << 8;
    const std::size_t hl = static_cast<unsigned char>(all[8]) | static_cast<unsigned char>(all[9])
                                                                    << 8;
    const std::size_t rl = static_cast<unsigned char>(all[10]) | static_cast<unsigned char>(all[11])
                                                                     << 8;
    return all.size() == hl + count * rl + 1 && all.back() == '\x1a';
}

TEST_F(KilledWhileWriting, ClearKeepsEveryShiftInTheTableOrInACompleteArchiveCopy) {
    // progress->started: the last period whose shifts were written (all of them, then closed);
    // progress->done: the last period whose clear came back.
    int partialCopies = 0;
    for (int round = 0; round < 60; ++round) {
        killDuring(
            [&] {
                SystemClock now;
                RoutineStack routines;
                Engine engine(now, failures);
                test::FakeToolkit ui;
                Program p{engine, ui, now, routines};
                for (std::int64_t period = progress->started + 1;; ++period) {
                    engine.select(1);
                    if (!engine.open("shiftrecord.dbf")) ::_exit(3);
                    for (int k = 1; k <= kPerPeriod; ++k) {
                        engine.appendBlank();
                        engine.write("NAME", pad("C", period, 5) + pad("-", k, 2));
                        engine.write("DONE", true);  // closed: the clear removes it
                    }
                    engine.close();
                    progress->started = period;
                    ui.answerNext(true);
                    clearPayPeriod(p);
                    progress->done = period;
                }
            },
            std::chrono::milliseconds(15));
        Engine e(clock, failures);
        ASSERT_EQ(tryOpen(e, "shiftrecord.dbf"), "") << "round " << round;
        if (round % 6 == 0) keepForPeer("shiftrecord.dbf", e);
        e.close();

        // Where each shift is: still in the table, or in a whole archive copy.
        std::map<std::string, int> found;
        for (const std::string& r : recordsOf("shiftrecord.dbf")) ++found[nameOf(r)];
        if (fs::is_directory("archive")) {
            partialCopies = 0;
            for (const auto& entry : fs::directory_iterator("archive")) {
                // A working file a kill left behind is no copy; a copy under an archive name
                // is always whole.
                if (entry.path().extension() != ".dbf") {
                    ++partialCopies;
                    continue;
                }
                ASSERT_TRUE(isCompleteCopy(entry.path().string()))
                    << entry.path() << " is cut short, round " << round;
                for (const std::string& r : recordsOf(entry.path().string())) ++found[nameOf(r)];
            }
        }
        for (std::int64_t period = 1; period <= progress->started; ++period) {
            for (int k = 1; k <= kPerPeriod; ++k) {
                const std::string name = pad("C", period, 5) + pad("-", k, 2);
                ASSERT_GE(found[name], 1) << name << " lost, round " << round;
            }
        }
        // A period whose clear came back is out of the table.
        for (const std::string& r : recordsOf("shiftrecord.dbf")) {
            ASSERT_GT(std::stoll(nameOf(r).substr(1, 5)), progress->done)
                << nameOf(r) << " still in the table after its clear, round " << round;
        }
    }
    std::printf("%lld periods cleared; working files a kill left in the archive folder: %d\n",
                static_cast<long long>(progress->done.load()), partialCopies);
    // Every archive copy opens in the engine under its own name and reads alike in the peer.
    int n = 0;
    for (const auto& entry : fs::directory_iterator("archive")) {
        if (entry.path().extension() != ".dbf") continue;
        Engine e(clock, failures);
        ASSERT_EQ(tryOpen(e, entry.path().string()), "") << entry.path();
        if (++n % 4 == 0) keepForPeer(entry.path().string(), e);
    }
    expectPeerAgrees();
}

// ---- The archive copy on its own --------------------------------------------------------

class ArchiveCopy : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(createTableFile("shiftrecord.dbf", shiftStructure(), clock).ok());
        Engine e(clock, failures);
        ASSERT_TRUE(e.open("shiftrecord.dbf"));
        for (int k = 1; k <= 3; ++k) {
            e.appendBlank();
            e.write("NAME", "Worker " + std::to_string(k));
            e.write("DONE", true);  // closed shifts: the clear removes them
        }
    }
    // Clears the shift table as "Clear Payroll for next period" answered Yes does.
    void clear() {
        RoutineStack routines;
        Engine engine(clock, failures);
        test::FakeToolkit ui;
        Program p{engine, ui, clock, routines};
        ui.answerNext(true);
        clearPayPeriod(p);
    }
    std::vector<std::string> copies() const {
        std::vector<std::string> out;
        if (!fs::is_directory("archive")) return out;
        for (const auto& entry : fs::directory_iterator("archive"))
            if (entry.path().extension() == ".dbf") out.push_back(entry.path().string());
        return out;
    }

    test::TempDir dir;
    FixedClock clock{DateTime{2026, 3, 16, 17, 5, 0}};
    ThrowingFailureHandler failures;
};

// The copy of a cleared period is a table the program's own engine opens by its name (the
// alias it gives is made of letters, digits and "_" only).
TEST_F(ArchiveCopy, OpensInTheEngineUnderItsOwnName) {
    clear();
    ASSERT_EQ(copies().size(), 1u);
    Engine e(clock, failures);
    std::string failure;
    try {
        ASSERT_TRUE(e.open(copies()[0]));
        EXPECT_EQ(e.recCount(), 3);
    } catch (const FatalReport& f) {
        failure = f.what();
    }
    EXPECT_EQ(failure, "") << copies()[0];
}

// Ends the process at one step of the clear: before the archive copy gets its name, right
// after it has it (the table not yet replaced), or right after the table is replaced.
enum class ClearStep { BeforeCopyNamed, AfterCopyNamed, AfterTableReplaced };

class DyingFileSystem : public FaultyFileSystem {
  public:
    explicit DyingFileSystem(ClearStep at) : at_(at) {}
    IoResult renameNoReplace(const std::string& from, const std::string& to) override {
        // Other files named on the way (the audit trail made) are not the copy.
        if (to.find("archive/") == std::string::npos)
            return FaultyFileSystem::renameNoReplace(from, to);
        if (at_ == ClearStep::BeforeCopyNamed) ::_exit(9);
        const IoResult r = FaultyFileSystem::renameNoReplace(from, to);
        if (at_ == ClearStep::AfterCopyNamed) ::_exit(9);
        return r;
    }
    IoResult rename(const std::string& from, const std::string& to) override {
        const IoResult r = FaultyFileSystem::rename(from, to);
        if (at_ == ClearStep::AfterTableReplaced && to.ends_with("shiftrecord.dbf")) ::_exit(9);
        return r;
    }

  private:
    ClearStep at_;
};

// The copy is complete under its name before the table is replaced, and the table is the old
// one or the new one whole: never a table that lost shifts no named copy holds.
TEST_F(ArchiveCopy, KilledAtEachStepLeavesTheOldTableOrTheNewOneAfterACompleteCopy) {
    {
        Engine e(clock, failures);
        ASSERT_TRUE(e.open("shiftrecord.dbf"));
        e.appendBlank();
        e.write("NAME", "Worker 4");  // still open: the clear keeps it
        e.write("DONE", false);
    }
    const std::string before = readFile("shiftrecord.dbf");
    const auto names = [](const std::string& path) {
        std::vector<std::string> out;
        for (const std::string& r : recordsOf(path)) out.push_back(nameOf(r));
        return out;
    };
    const std::vector<std::string> removed{"Worker 1", "Worker 2", "Worker 3"};
    struct Case {
        ClearStep at;
        bool copyNamed;
        bool tableReplaced;
    };
    for (const Case k : {Case{ClearStep::BeforeCopyNamed, false, false},
                         Case{ClearStep::AfterCopyNamed, true, false},
                         Case{ClearStep::AfterTableReplaced, true, true}}) {
        SCOPED_TRACE(static_cast<int>(k.at));
        fs::remove_all("archive");
        writeFile("shiftrecord.dbf", before);
        std::fflush(stdout);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            DyingFileSystem files(k.at);
            RoutineStack routines;
            Engine engine(clock, failures, files);
            test::FakeToolkit ui;
            Program p{engine, ui, clock, routines};
            ui.answerNext(true);
            try {
                clearPayPeriod(p);
            } catch (...) {
                ::_exit(4);
            }
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9) << "status " << status;
        const std::vector<std::string> named = copies();
        ASSERT_EQ(named.size(), k.copyNamed ? 1u : 0u);
        if (k.copyNamed) {
            EXPECT_TRUE(isCompleteCopy(named[0]));
            EXPECT_EQ(names(named[0]), removed);
        }
        if (k.tableReplaced) {
            EXPECT_EQ(names("shiftrecord.dbf"), std::vector<std::string>{"Worker 4"});
        } else {
            EXPECT_EQ(readFile("shiftrecord.dbf"), before);
        }
    }
}

// A clear killed while it writes the copy (here by the file size limit, whose signal ends the
// process part way through a write) leaves the shift table whole and no cut file under an
// archive name.
TEST_F(ArchiveCopy, KilledWhileCopyingLeavesNoCutCopy) {
    const std::string before = readFile("shiftrecord.dbf");
    std::fflush(stdout);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Below the copy's size; the shift table itself is not written before the copy.
        const rlimit limit{100, 100};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(3);
        try {
            clear();
        } catch (...) {
            ::_exit(4);
        }
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "status " << status;
    EXPECT_EQ(readFile("shiftrecord.dbf"), before);
    for (const std::string& copy : copies()) {
        EXPECT_FALSE(copy.size() > 4 && copy.substr(copy.size() - 4) == ".dbf" &&
                     !isCompleteCopy(copy))
            << copy << " is cut short: " << readFile(copy).size() << " bytes";
    }
}

}  // namespace
}  // namespace qtc
