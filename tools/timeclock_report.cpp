// timeclock-report FOLDER --from YYYY-MM-DD --to YYYY-MM-DD [--csv FILE]
// The hours report of the data folder FOLDER for the days from..to (both included): a plain
// table on the terminal, or the CSV file FILE. Reads the tables without changing them and
// without locking them, so it runs beside an open time clock.
//
// Exit status: 0 done; 2 a bad argument (unknown option, bad date, from after to, no such
// folder) or a table that cannot be read; 1 the CSV file could not be written.

#include <sys/stat.h>

#include <cstdio>
#include <optional>
#include <string>

#include "payroll/hours_report.h"
#include "tables/file_io.h"

namespace {

constexpr const char* kUsage =
    "usage: timeclock-report FOLDER --from YYYY-MM-DD --to YYYY-MM-DD [--csv FILE]\n";

int refuse(const std::string& why) {
    std::fprintf(stderr, "timeclock-report: %s\n%s", why.c_str(), kUsage);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string folder;
    std::optional<std::string> fromText, toText, csv;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        std::optional<std::string>* option = arg == "--from"  ? &fromText
                                             : arg == "--to"  ? &toText
                                             : arg == "--csv" ? &csv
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
    if (folder.empty()) return refuse("no data folder given");
    if (!fromText || !toText) return refuse("both --from and --to are needed");
    const std::optional<qtc::Date> from = qtc::parseIsoDate(*fromText);
    if (!from) return refuse("--from " + *fromText + " is not a date written YYYY-MM-DD");
    const std::optional<qtc::Date> to = qtc::parseIsoDate(*toText);
    if (!to) return refuse("--to " + *toText + " is not a date written YYYY-MM-DD");
    if (to->dayNumber() < from->dayNumber())
        return refuse("the first day " + *fromText + " comes after the last day " + *toText);
    if (csv && csv->empty()) return refuse("--csv needs a file name");
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return refuse(folder + " is not a folder");

    qtc::FileSystem& files = qtc::realFileSystem();
    const qtc::HoursReportResult result = qtc::computeHoursReport(files, folder, *from, *to);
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
