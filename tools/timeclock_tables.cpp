// timeclock-tables [--demo] FOLDER
// Creates employee.dbf and shiftrecord.dbf with the standard structure in FOLDER, which the
// time clock needs before it can run. Never overwrites: when either file exists nothing is
// created. --demo also adds a few employees with pay rates to try the program with.
//
// timeclock-tables --import FOLDER --database URL [--replace]
// timeclock-tables --export FOLDER --database URL [--replace]
// Copies the tables of a data folder (employees, shifts with their deleted marks, the archived
// periods of archive/ and the audit trail) into a PostgreSQL database, or back out of it into
// tables every dBase III tool reads. A database or folder that already holds records is left
// alone unless --replace. Exit status: 0 done, 2 bad arguments or nothing readable to copy,
// 1 nothing or not all written.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "dbf/engine.h"
#include "store/dbf/dbf_store.h"
#include "store/dbf/standard_tables.h"
#include "store/messages.h"
#include "store/postgres/pg_store.h"

namespace {

constexpr const char* kUsage =
    "usage: timeclock-tables [--demo] FOLDER\n"
    "       timeclock-tables --import FOLDER --database URL [--replace]\n"
    "       timeclock-tables --export FOLDER --database URL [--replace]\n";

// Exit statuses of the tool.
constexpr int kDone = 0;
constexpr int kNotWritten = 1;
constexpr int kBadArguments = 2;

struct DemoEmployee {
    const char* name;
    const char* city;
    const char* province;
    const char* country;
    const char* phone;
    const char* email;
    qtc::Decimal payRate;
};

// Any failure here ends the command with its message line and `exitCode`.
class ExitingFailureHandler : public qtc::FailureHandler {
  public:
    void raise(const qtc::Failure& failure) override {
        std::fprintf(stderr, "timeclock-tables: %s\n", qtc::messageLine(failure).c_str());
        std::exit(exitCode);
    }
    [[noreturn]] void raiseToolkit(const std::string& text) override {
        std::fprintf(stderr, "timeclock-tables: %s\n", text.c_str());
        std::exit(exitCode);
    }
    int exitCode = kNotWritten;
};

void printRefusal(const qtc::Refusal& refusal) {
    std::string text = refusal.message;
    std::replace(text.begin(), text.end(), '\n', ' ');
    std::fprintf(stderr, "timeclock-tables: %s\n", text.c_str());
}

// Finishes the work a kill left part done in the folder's tables before they are read or
// replaced, and says what was found.
void finishInterruptedWork(qtc::DbfStore& tables) {
    const qtc::Outcome<std::string> found = tables.finishInterruptedWork();
    if (found && !found.value().empty()) {
        printRefusal(
            qtc::Refusal{qtc::RefusalKind::Refused, qtc::interruptedWorkMessage(found.value())});
    }
}

// What was copied, in a line.
void printCopied(const qtc::StoreContents& c, const char* where) {
    std::printf("Copied %zu employees, %zu shifts, %zu archived periods and %zu audit entries %s\n",
                c.employees.size(), c.shifts.size(), c.periods.size(), c.audit.size(), where);
}

// The data folder's tables into the database at `url`.
int importFolder(const std::string& folder, const std::string& url, bool replace) {
    if (::chdir(folder.c_str()) != 0) {
        std::fprintf(stderr, "timeclock-tables: cannot open the folder %s: %s\n", folder.c_str(),
                     std::strerror(errno));
        return kBadArguments;
    }
    qtc::SystemClock clock;
    ExitingFailureHandler failures;
    failures.exitCode = kBadArguments;  // a table that cannot be read copies nothing
    qtc::Engine engine(clock, failures);
    qtc::DbfStore tables(engine);
    finishInterruptedWork(tables);
    const qtc::Outcome<qtc::StoreContents> read = tables.contents();
    if (!read) {
        printRefusal(read.refusal());
        return kBadArguments;
    }
    qtc::PgStore database(url, clock);
    const qtc::Outcome<bool> written = database.load(read.value(), replace);
    if (!written) {
        printRefusal(written.refusal());
        if (written.refusal().kind == qtc::RefusalKind::Refused && !replace) {
            std::fputs("timeclock-tables: --replace replaces what the database holds.\n", stderr);
        }
        return kNotWritten;
    }
    printCopied(read.value(), "into the database.");
    return kDone;
}

// The database at `url` into tables of `folder`, made when missing.
int exportFolder(const std::string& folder, const std::string& url, bool replace) {
    // Read first, so a database that cannot be reached leaves no folder behind.
    qtc::SystemClock clock;
    qtc::PgStore database(url, clock);
    const qtc::Outcome<qtc::StoreContents> read = database.contents();
    if (!read) {
        printRefusal(read.refusal());
        return kBadArguments;
    }
    if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "timeclock-tables: cannot make the folder %s: %s\n", folder.c_str(),
                     std::strerror(errno));
        return kNotWritten;
    }
    if (::chdir(folder.c_str()) != 0) {
        std::fprintf(stderr, "timeclock-tables: cannot open the folder %s: %s\n", folder.c_str(),
                     std::strerror(errno));
        return kNotWritten;
    }
    ExitingFailureHandler failures;
    qtc::Engine engine(clock, failures);
    qtc::DbfStore tables(engine);
    finishInterruptedWork(tables);
    const qtc::Outcome<bool> written = tables.load(read.value(), replace);
    if (!written) {
        printRefusal(written.refusal());
        if (written.refusal().kind == qtc::RefusalKind::Refused && !replace) {
            std::fputs("timeclock-tables: --replace replaces the tables of the folder.\n", stderr);
        }
        return kNotWritten;
    }
    printCopied(read.value(), ("into " + folder + ".").c_str());
    return kDone;
}

void addDemoEmployees(const std::string& path) {
    const std::vector<DemoEmployee> people = {
        {"Alice Martin", "Halifax", "NS", "Canada", "902-555-0142", "alice@example.com",
         qtc::Decimal(1875, 2)},
        {"Bob Okafor", "Moncton", "NB", "Canada", "506-555-0199", "bob@example.com",
         qtc::Decimal(1650, 2)},
        {"Chloé Tremblay", "Québec", "QC", "Canada", "418-555-0107", "chloe@example.com",
         qtc::Decimal(2200, 2)},
    };
    qtc::SystemClock clock;
    ExitingFailureHandler failures;
    qtc::Engine engine(clock, failures);
    if (!engine.open(path)) {
        std::fprintf(stderr, "timeclock-tables: %s is in use\n", path.c_str());
        std::exit(1);
    }
    for (const DemoEmployee& p : people) {
        engine.appendBlank();
        engine.write("NAME", std::string(p.name));
        engine.write("CITY", std::string(p.city));
        engine.write("PROVINCE", std::string(p.province));
        engine.write("COUNTRY", std::string(p.country));
        engine.write("PHONE1", std::string(p.phone));
        engine.write("EMAIL", std::string(p.email));
        engine.write("PAYRATE", p.payRate);
    }
    engine.close();
}

}  // namespace

static int run(int argc, char** argv) {
    bool demo = false;
    bool replace = false;
    std::string folder, importFrom, exportTo, url;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool takesValue = arg == "--import" || arg == "--export" || arg == "--database";
        if (takesValue && i + 1 >= argc) {
            std::fprintf(stderr, "timeclock-tables: %s needs a value\n%s", arg.c_str(), kUsage);
            return kBadArguments;
        }
        if (arg == "--demo") {
            demo = true;
        } else if (arg == "--replace") {
            replace = true;
        } else if (arg == "--import") {
            importFrom = argv[++i];
        } else if (arg == "--export") {
            exportTo = argv[++i];
        } else if (arg == "--database") {
            url = argv[++i];
        } else if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (!arg.empty() && arg[0] == '-') {
            std::fprintf(stderr, "timeclock-tables: unknown option %s\n%s", arg.c_str(), kUsage);
            return 2;
        } else if (folder.empty()) {
            folder = arg;
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    const bool copying = !importFrom.empty() || !exportTo.empty() || !url.empty();
    if (copying) {
        if (url.empty() || importFrom.empty() == exportTo.empty() || demo || !folder.empty()) {
            std::fputs(kUsage, stderr);
            return kBadArguments;
        }
        return !importFrom.empty() ? importFolder(importFrom, url, replace)
                                   : exportFolder(exportTo, url, replace);
    }
    if (folder.empty() || replace) {
        std::fputs(kUsage, stderr);
        return kBadArguments;
    }
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "timeclock-tables: %s is not a folder\n", folder.c_str());
        return 1;
    }
    const std::string employee = folder + "/employee.dbf";
    const std::string shifts = folder + "/shiftrecord.dbf";
    // Check both before creating either, so a refusal leaves the folder as it was.
    for (const std::string& path : {employee, shifts}) {
        if (::lstat(path.c_str(), &st) == 0) {
            std::fprintf(stderr,
                         "timeclock-tables: %s already exists; nothing was created or changed\n",
                         path.c_str());
            return 1;
        }
    }
    const qtc::SystemClock clock;
    if (const qtc::IoResult r = qtc::createTableFile(employee, qtc::employeeStructure(), clock);
        !r.ok()) {
        std::fprintf(stderr, "timeclock-tables: cannot create %s: %s\n", employee.c_str(),
                     std::strerror(r.error()));
        return 1;
    }
    if (const qtc::IoResult r = qtc::createTableFile(shifts, qtc::shiftStructure(), clock);
        !r.ok()) {
        std::fprintf(stderr, "timeclock-tables: cannot create %s: %s\n", shifts.c_str(),
                     std::strerror(r.error()));
        return 1;
    }
    if (demo) addDemoEmployees(employee);
    std::printf("Created %s and %s%s\n", employee.c_str(), shifts.c_str(),
                demo ? " with demo employees" : "");
    return 0;
}

int main(int argc, char** argv) {
    // Anything unforeseen (memory, the file system library) ends the command with a message.
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "timeclock-tables: %s\n", e.what());
        return 1;
    }
}
