#include "app/office_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sodium.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <thread>

namespace qtc {
namespace {

constexpr const char* kBoxTitle = "Quillex Time Clock";
// Longer files are not the program's own: the one line it writes is about 130 bytes.
constexpr std::size_t kMaxSettingsSize = 4096;
// A passphrase typed at the terminal longer than this is refused rather than cut.
constexpr std::size_t kMaxPassphrase = 1024;

std::string pathIn(const std::string& folder, const char* name) {
    return folder.empty() || folder == "." ? std::string(name) : folder + "/" + name;
}

bool sodiumReady() { return sodium_init() >= 0; }

void wipe(std::string& text) {
    if (!text.empty()) sodium_memzero(text.data(), text.size());
    text.clear();
}

bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return true;
}

void syncFolder(const std::string& folder) {
    const int fd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

OfficeSettings readOfficeSettings(const std::string& folder) {
    OfficeSettings settings;
    const std::string path = pathIn(folder, kOfficeSettingsFile);
    // A link under the name is not followed: the file is the program's own.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return settings;
        settings.state = OfficeSettings::State::Unreadable;
        settings.problem = std::strerror(errno);
        return settings;
    }
    std::string text;
    char buf[1024];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            settings.state = OfficeSettings::State::Unreadable;
            settings.problem = std::strerror(errno);
            ::close(fd);
            return settings;
        }
        if (n == 0) break;
        text.append(buf, std::size_t(n));
        if (text.size() > kMaxSettingsSize) break;
    }
    ::close(fd);
    settings.state = OfficeSettings::State::Unreadable;
    settings.problem = "it holds no passphrase hash";
    if (text.size() > kMaxSettingsSize) {
        settings.problem = "it is too long to be the program's own";
        return settings;
    }
    const std::string key = std::string(kOfficeHashKey) + "=";
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind(key, 0) != 0) continue;
        std::string hash = line.substr(key.size());
        if (hash.empty() || hash.size() >= crypto_pwhash_STRBYTES) continue;
        settings.state = OfficeSettings::State::Locked;
        settings.hash = std::move(hash);
        settings.problem.clear();
    }
    return settings;
}

std::string storeOfficePassphrase(const std::string& folder, std::string_view passphrase) {
    const std::string path = pathIn(folder, kOfficeSettingsFile);
    if (passphrase.empty()) {
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) return std::strerror(errno);
        syncFolder(folder);
        return {};
    }
    if (!sodiumReady()) return "the cryptography library could not start";
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(hash, passphrase.data(), passphrase.size(),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
        return "not enough memory to compute the passphrase hash";
    }
    const std::string text =
        "# Office passphrase of Quillex Time Clock (a salted hash, not the "
        "passphrase).\n# Set, change or remove it with: quillex-timeclock "
        "--set-office-passphrase\n" +
        std::string(kOfficeHashKey) + "=" + hash + "\n";

    // A working file beside it, then a rename: a failure leaves the old file whole. Whatever has
    // the working name (a stale file, a link) is removed first; O_EXCL never follows a link.
    const std::string working = path + ".new";
    if (::unlink(working.c_str()) != 0 && errno != ENOENT) return std::strerror(errno);
    const int fd =
        ::open(working.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return std::strerror(errno);
    // The umask can only take bits away, but a shared folder's default ACL could add some.
    const bool written = ::fchmod(fd, 0600) == 0 && writeAll(fd, text) && ::fsync(fd) == 0;
    const int err = errno;
    if (::close(fd) != 0 || !written) {
        ::unlink(working.c_str());
        return std::strerror(written ? errno : err);
    }
    if (::rename(working.c_str(), path.c_str()) != 0) {
        const int renameErr = errno;
        ::unlink(working.c_str());
        return std::strerror(renameErr);
    }
    syncFolder(folder);
    return {};
}

bool officePassphraseMatches(const std::string& hash, std::string_view passphrase) {
    if (!sodiumReady()) return false;
    return crypto_pwhash_str_verify(hash.c_str(), passphrase.data(), passphrase.size()) == 0;
}

bool unlockOffice(Program& p, const std::string& folder, std::chrono::milliseconds refusalDelay) {
    const OfficeSettings settings = readOfficeSettings(folder);
    switch (settings.state) {
        case OfficeSettings::State::Open:
            return true;
        case OfficeSettings::State::Unreadable:
            p.ui.showWarning(
                "The office settings file " + std::string(kOfficeSettingsFile) +
                    " in the data folder cannot be used (" + settings.problem +
                    "), so EMPLOYEE and SHIFTS RECORDED stay locked.\r\nSet the office "
                    "passphrase again with: quillex-timeclock --set-office-passphrase",
                kBoxTitle);
            return false;
        case OfficeSettings::State::Locked:
            break;
    }
    std::optional<std::string> typed = p.ui.askPassphrase("Office passphrase:", kBoxTitle);
    if (!typed) return false;
    const bool matches = officePassphraseMatches(settings.hash, *typed);
    wipe(*typed);
    if (matches) return true;
    // The delay makes guessing at the clock slow; the hash makes guessing from a copy slow.
    std::this_thread::sleep_for(refusalDelay);
    p.ui.showWarning("The office passphrase is not correct.", kBoxTitle);
    return false;
}

namespace {

// The terminal's settings while echo is off, so that Ctrl+C or a hang-up gives the echo back.
termios gSavedTerminal{};

void restoreTerminalAndDie(int sig) {
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &gSavedTerminal);
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

// One line from the terminal with echo off; nothing when reading fails or the line is too long.
std::optional<std::string> readHidden(const char* prompt) {
    termios saved{};
    const bool haveTerminal = ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (haveTerminal) {
        gSavedTerminal = saved;
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::signal(sig, restoreTerminalAndDie);
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        quiet.c_lflag |= ECHONL;
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    // The prompt comes once echo is off: nothing typed after it can show.
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    std::string line;
    bool ok = false;
    for (;;) {
        char c;
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (c == '\n') {
            ok = true;
            break;
        }
        line.push_back(c);
        if (line.size() > kMaxPassphrase) break;
    }
    if (haveTerminal) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::signal(sig, SIG_DFL);
    }
    if (!ok) {
        wipe(line);
        return std::nullopt;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

}  // namespace

int setOfficePassphraseFromTerminal(const std::string& folder) {
    if (!::isatty(STDIN_FILENO)) {
        std::fputs(
            "timeclock: --set-office-passphrase asks for the passphrase on a terminal; run it in "
            "a terminal window\n",
            stderr);
        return 1;
    }
    const OfficeSettings before = readOfficeSettings(folder);
    std::optional<std::string> first =
        readHidden("New office passphrase (leave empty to remove the lock): ");
    if (!first) {
        std::fputs("timeclock: no passphrase was read (too long or input ended); nothing changed\n",
                   stderr);
        return 1;
    }
    std::optional<std::string> second = readHidden("The same passphrase again: ");
    const bool same = second && *first == *second;
    if (second) wipe(*second);
    if (!same) {
        wipe(*first);
        std::fputs("timeclock: the two entries differ; nothing changed\n", stderr);
        return 1;
    }
    const bool removing = first->empty();
    const std::string error = storeOfficePassphrase(folder, *first);
    wipe(*first);
    const std::string path = pathIn(folder, kOfficeSettingsFile);
    if (!error.empty()) {
        std::fprintf(stderr, "timeclock: could not write %s: %s; nothing changed\n", path.c_str(),
                     error.c_str());
        return 1;
    }
    if (!removing) {
        std::fprintf(stderr, "The office passphrase is set (%s).\n", path.c_str());
    } else if (before.state == OfficeSettings::State::Open) {
        std::fputs("No office passphrase was set; nothing changed.\n", stderr);
    } else {
        std::fputs(
            "The office passphrase is removed: EMPLOYEE and SHIFTS RECORDED open without it.\n",
            stderr);
    }
    return 0;
}

}  // namespace qtc
