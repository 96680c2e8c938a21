// timeclock-tables [--demo] FOLDER
// Creates employee.dbf and shiftrecord.dbf with the standard structure in FOLDER, which the
// time clock needs before it can run. Never overwrites: when either file exists nothing is
// created. --demo also adds a few employees with pay rates to try the program with.

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commands/standard_tables.h"
#include "tables/engine.h"

namespace {

constexpr const char* kUsage = "usage: timeclock-tables [--demo] FOLDER\n";

struct DemoEmployee {
    const char* name;
    const char* city;
    const char* province;
    const char* country;
    const char* phone;
    const char* email;
    qtc::Decimal payRate;
};

// Any failure here ends the command with its message line.
class ExitingFailureHandler : public qtc::FailureHandler {
  public:
    void raise(const qtc::Failure& failure) override {
        std::fprintf(stderr, "timeclock-tables: %s\n", qtc::messageLine(failure).c_str());
        std::exit(1);
    }
    [[noreturn]] void raiseToolkit(const std::string& text) override {
        std::fprintf(stderr, "timeclock-tables: %s\n", text.c_str());
        std::exit(1);
    }
};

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

int main(int argc, char** argv) {
    bool demo = false;
    std::string folder;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--demo") {
            demo = true;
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
    if (folder.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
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
