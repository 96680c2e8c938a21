#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "app/descriptors.h"
#include "app/instance_link.h"
#include "app/office_lock.h"
#include "app/time_clock.h"
#include "base/memory_reuse.h"

namespace {

void usage(std::FILE* to) {
    std::fputs(
        "usage: timeclock [--no-office] [--database URL] [--office-idle-minutes N]\n"
        "       timeclock --set-office-passphrase [FOLDER | --system]\n"
        "       timeclock --bring-to-front\n"
        "Works on the tables in its current folder, or with --database on a PostgreSQL\n"
        "database (payroll lists are then written to the current folder); the launcher\n"
        "quillex-timeclock chooses both.\n",
        to);
}

// The installed user guide, found from where the program is installed (bin/ beside share/):
// the HTML form, or the Markdown one of a build made without cmark.
std::string userGuidePath() {
    const QString doc = QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                        QStringLiteral("/../share/doc/quillex-timeclock/"));
    const QString markdown = doc + QStringLiteral("/user-guide.md");
    if (QFileInfo::exists(markdown)) return markdown.toStdString();
    return (doc + QStringLiteral("/user-guide.html")).toStdString();
}

// The launcher's settings file, found as the launcher finds it: under $XDG_CONFIG_HOME when that
// is an absolute path, else under ~/.config. Empty without a home folder.
std::string launcherSettingsFile() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    if (config != nullptr && config[0] == '/') {
        base = config;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        base = std::string(home) + "/.config";
    } else {
        return {};
    }
    return base + "/quillex-timeclock/launcher.conf";
}

// A count of minutes or seconds: digits only, at most a week's worth.
std::optional<long> wholeNumber(const char* text) {
    if (text[0] == '\0' || std::strspn(text, "0123456789") != std::strlen(text)) return {};
    if (std::strlen(text) > 6) return {};
    const long n = std::strtol(text, nullptr, 10);
    if (n > 7L * 24 * 60 * 60) return {};
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    qtc::keepFreedMemoryForReuse();
    qtc::closeInheritedOnExec();
    enum class Mode { Run, SetPassphrase, BringToFront } mode = Mode::Run;
    qtc::MainOptions options;
    std::string folder = ".";
    bool system = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--no-office") == 0 && mode == Mode::Run) {
            options.officeButtons = false;
        } else if (std::strcmp(arg, "--database") == 0 && mode == Mode::Run && i + 1 < argc &&
                   argv[i + 1][0] != '\0') {
            // Employees and shifts in a database; the office windows work on it too.
            options.database = argv[++i];
        } else if ((std::strcmp(arg, "--office-idle-minutes") == 0 ||
                    std::strcmp(arg, "--office-idle-seconds") == 0) &&
                   mode == Mode::Run && i + 1 < argc) {
            // Minutes from the launcher's settings; seconds only for tests. 0: never.
            const auto amount = wholeNumber(argv[++i]);
            if (!amount) {
                usage(stderr);
                return 2;
            }
            options.officeIdleClose = std::strcmp(arg, "--office-idle-minutes") == 0
                                          ? std::chrono::minutes(*amount)
                                          : std::chrono::seconds(*amount);
        } else if (std::strcmp(arg, "--set-office-passphrase") == 0 && argc <= 3 && i == 1) {
            mode = Mode::SetPassphrase;
            if (argc == 3) {
                folder = argv[++i];
                system = folder == "--system";
            }
        } else if (std::strcmp(arg, "--bring-to-front") == 0 && argc == 2) {
            mode = Mode::BringToFront;
        } else if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            usage(stdout);
            return 0;
        } else {
            usage(stderr);
            return 2;
        }
    }
    // Setting the passphrase is a terminal command: no display needed.
    if (mode == Mode::SetPassphrase)
        return qtc::setOfficePassphraseFromTerminal(system ? "." : folder, system);

    // The toolkit sees only the program's name.
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    if (mode == Mode::BringToFront) {
        // Only a message to the running program: no window, so no display needed. Exit code 3:
        // none answered on this folder (the launcher then says the folder is in use).
        const QCoreApplication app(qtArgc, qtArgv);
        return qtc::askRunningProgramToFront(QStringLiteral(".")) ? 0 : 3;
    }
    QApplication app(qtArgc, qtArgv);
    options.userGuide = userGuidePath();
    options.settingsFile = launcherSettingsFile();
    qtc::runTimeClock({}, options);
}
