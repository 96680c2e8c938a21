// timeclock-report FOLDER --from YYYY-MM-DD --to YYYY-MM-DD [OVERTIME] [--csv FILE]
// timeclock-report --database URL --from YYYY-MM-DD --to YYYY-MM-DD [OVERTIME] [--csv FILE]
//   OVERTIME: --overtime-after HOURS [--week-starts DAY] [--overtime-rate R]
// The hours report of the data folder FOLDER, or of the PostgreSQL database at URL, for the days
// from..to (both included): a plain table on the terminal, or the CSV file FILE. With
// --overtime-after, the hours of a week (from DAY, Sunday by default) beyond HOURS are overtime,
// paid at R (1.5 by default) times the pay rate. Reads the tables
// without changing them and without locking them, so it runs beside an open time clock. The
// database's report is the folder's report of what the database holds: its tables are written
// into a private temporary folder (one reading of the database) and reported there, so both
// follow the same rules to the byte.
//
// Exit status: 0 done; 2 a bad argument (unknown option, bad date, from after to, no such
// folder, an overtime setting that cannot be used), a table that cannot be read or a database that
// cannot be reached; 1 the CSV file could not be written.

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/file_io.h"
#include "office/hours_report.h"
#include "store/dbf/store_as_tables.h"
#include "store/postgres/pg_store.h"

namespace {

constexpr const char* kUsage =
    "usage: timeclock-report FOLDER --from YYYY-MM-DD --to YYYY-MM-DD [OVERTIME] [--csv FILE]\n"
    "       timeclock-report --database URL --from YYYY-MM-DD --to YYYY-MM-DD [OVERTIME]\n"
    "                        [--csv FILE]\n"
    "OVERTIME: --overtime-after HOURS [--week-starts DAY] [--overtime-rate R]\n"
    "          weekly hours beyond HOURS are paid at R times the pay rate (R: 1.5 unless given);\n"
    "          weeks start on DAY (Sunday unless given)\n";

int refuse(const std::string& why) {
    std::fprintf(stderr, "timeclock-report: %s\n%s", why.c_str(), kUsage);
    return 2;
}

std::string oneLine(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

}  // namespace

static int run(int argc, char** argv) {
    std::string folder;
    std::optional<std::string> fromText, toText, csv, database, overtimeAfter, weekStarts,
        overtimeRate;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        std::optional<std::string>* option = arg == "--from"             ? &fromText
                                             : arg == "--to"             ? &toText
                                             : arg == "--csv"            ? &csv
                                             : arg == "--database"       ? &database
                                             : arg == "--overtime-after" ? &overtimeAfter
                                             : arg == "--week-starts"    ? &weekStarts
                                             : arg == "--overtime-rate"  ? &overtimeRate
                                                                         : nullptr;
        if (option != nullptr) {
            if (i + 1 >= argc) return refuse(arg + " needs a value");
            if (option->has_value()) return refuse(arg + " is given twice");
            *option = argv[++i];
        } else if (!arg.empty() && arg[0] == '-') {
            return refuse("unknown option " + arg);
        } else if (folder.empty()) {
            folder = arg;
        } else {
            std::string why = "more than one folder given: ";
            why.append(folder).append(" and ").append(arg);
            return refuse(why);
        }
    }
    if (database && !folder.empty()) return refuse("give a data folder or --database, not both");
    if (database && database->empty()) return refuse("--database needs a URL");
    if (!database && folder.empty()) return refuse("no data folder given");
    if (!fromText || !toText) return refuse("both --from and --to are needed");
    const std::optional<qtc::Date> from = qtc::parseIsoDate(*fromText);
    if (!from) return refuse("--from " + *fromText + " is not a date written YYYY-MM-DD");
    const std::optional<qtc::Date> to = qtc::parseIsoDate(*toText);
    if (!to) return refuse("--to " + *toText + " is not a date written YYYY-MM-DD");
    if (to->dayNumber() < from->dayNumber())
        return refuse("the first day " + *fromText + " comes after the last day " + *toText);
    if (csv && csv->empty()) return refuse("--csv needs a file name");
    std::optional<qtc::OvertimeRule> overtime;
    if (overtimeAfter) {
        if (const std::string why = qtc::overtimeHoursRefusal(*overtimeAfter); !why.empty())
            return refuse("--overtime-after: " + why);
        overtime.emplace();
        overtime->after = *qtc::Decimal::parseTyped(*overtimeAfter);
        if (weekStarts) {
            const std::optional<int> day = qtc::parseWeekday(*weekStarts);
            if (!day) {
                return refuse("--week-starts " + *weekStarts +
                              " is not a day of the week (Sunday, Monday, ... or Sun, Mon, ...)");
            }
            overtime->weekStart = *day;
        }
        if (overtimeRate) {
            if (const std::string why = qtc::overtimeRateRefusal(*overtimeRate); !why.empty())
                return refuse("--overtime-rate: " + why);
            overtime->rate = *qtc::Decimal::parseTyped(*overtimeRate);
        }
    } else if (weekStarts || overtimeRate) {
        return refuse(std::string(weekStarts ? "--week-starts" : "--overtime-rate") +
                      " needs --overtime-after HOURS");
    }
    struct stat st {};
    if (!database && (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)))
        return refuse(folder + " is not a folder");
    std::optional<qtc::PrivateFolder> copy;
    if (database) {
        copy.emplace();
        if (copy->path().empty()) {
            std::fprintf(stderr, "timeclock-report: no temporary folder could be made\n");
            return 2;
        }
        qtc::SystemClock clock;
        qtc::PgStore store(*database, clock);
        if (const std::string why = qtc::writeStoreAsTables(store, clock, copy->path());
            !why.empty()) {
            std::fprintf(stderr, "timeclock-report: %s\n", oneLine(why).c_str());
            return 2;
        }
        folder = copy->path();
    }

    qtc::FileSystem& files = qtc::realFileSystem();
    const qtc::HoursReportResult result =
        qtc::computeHoursReport(files, folder, *from, *to, overtime);
    if (!result.ok()) {
        std::fprintf(stderr, "timeclock-report: %s\n", result.error.c_str());
        return 2;
    }
    if (!csv) {
        const std::string text = qtc::hoursReportText(result.report);
        std::fwrite(text.data(), 1, text.size(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (const std::string why =
            qtc::writeReportFile(files, *csv, qtc::hoursReportCsv(result.report));
        !why.empty()) {
        std::fprintf(stderr, "timeclock-report: %s\n", why.c_str());
        return 1;
    }
    return 0;
}

int main(int argc, char** argv) {
    // Anything unforeseen (memory, the file system library) ends the command with a message.
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "timeclock-report: %s\n", e.what());
        return 1;
    }
}
