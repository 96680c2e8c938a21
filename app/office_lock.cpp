/*
 * Keeps, reads and checks the office passphrase, and asks for it before an office window opens or
 * the clock closes. Reading goes through readSettingsFile, which turns a file into one of three
 * states: Open, Locked or Unreadable. readOfficeSettings tries the computer's file first and the
 * data folder's only when the first gives Open, and unlockOffice acts on the result. Writing goes
 * through storeSettingsFile, reached from the terminal command by way of the two store functions.
 * The hash text travels between the two sides as one key=value line, so the line written must stay
 * one that the reader accepts.
 */
#include "app/office_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sodium.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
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

// The folder "." gives the bare name "office.conf", while "/data" gives "/data/office.conf".
std::string pathIn(const std::string& folder, const char* name) {
    return folder.empty() || folder == "." ? std::string(name) : folder + "/" + name;
}

// sodium_init returns 0 the first time and 1 when it has already run, so calling this before each
// use is fine; only a negative result means failure.
bool sodiumReady() { return sodium_init() >= 0; }

// sodium_memzero is used because a compiler may drop a plain memset on memory that is not read
// again. The bytes go before clear(), which sets the size to 0 and would leave nothing to
// overwrite.
void wipe(std::string& text) {
    if (!text.empty()) sodium_memzero(text.data(), text.size());
    text.clear();
}

// Reads the settings file at `path` into `settings` (Open when there is none). A file of the
// trusted account: `trustedOwner` >= 0 asks that the file and its folder belong to that account
// and that no other account can change either.
void readSettingsFile(const std::string& path, long trustedOwner, OfficeSettings& settings) {
    // readOfficeSettings passes the same object for both files, so whatever an earlier read left
    // is dropped first.
    settings = OfficeSettings{};
    // A link under the name is not followed, and a FIFO does not hold the program up: the file
    // is the program's own, a regular file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Only a missing file means no lock. Any other failure, such as EACCES or the ELOOP that
        // O_NOFOLLOW gives for a link, ends as Unreadable and keeps the office shut.
        if (errno == ENOENT) return;
        settings.state = OfficeSettings::State::Unreadable;
        settings.path = path;
        settings.problem = std::strerror(errno);
        return;
    }
    // From here the state is Unreadable until a usable hash line is found, so each early return
    // below leaves the office locked without setting it again.
    settings.state = OfficeSettings::State::Unreadable;
    settings.path = path;
    struct stat st {};
    // The open descriptor is examined, not the path, so the file checked is the same one that is
    // read even if the name is replaced meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        settings.problem = S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "it is not a regular file";
        ::close(fd);
        return;
    }
    // A negative owner skips these checks; the data folder's file and the terminal command's first
    // look are read that way.
    if (trustedOwner >= 0) {
        const std::string owner =
            trustedOwner == 0 ? "root" : "the account " + std::to_string(trustedOwner);
        // "/etc/quillex-timeclock/office.conf" gives "/etc/quillex-timeclock/". Without a slash
        // find_last_of returns npos, npos + 1 wraps to 0, and the empty folder is looked up as "."
        // below.
        const std::string folder = path.substr(0, path.find_last_of('/') + 1);
        struct stat in {};
        // The folder matters as much as the file: an account that can write to it could rename
        // another file into place without touching this one.
        const bool folderKnown = ::stat(folder.empty() ? "." : folder.c_str(), &in) == 0;
        if (st.st_uid != uid_t(trustedOwner)) {
            settings.problem = "it does not belong to " + owner;
        } else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
            settings.problem = "accounts other than " + owner + " can change it";
        } else if (!folderKnown || in.st_uid != uid_t(trustedOwner) ||
                   (in.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
            settings.problem = "accounts other than " + owner + " can change its folder";
        }
        if (!settings.problem.empty()) {
            ::close(fd);
            return;
        }
    }
    std::string text;
    char buf[1024];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        // A signal that arrives before any byte is read is no error; the read is simply repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            settings.problem = std::strerror(errno);
            ::close(fd);
            return;
        }
        if (n == 0) break;
        text.append(buf, std::size_t(n));
        // At most 4096 bytes are held before a read adds up to 1024, so the text never grows
        // beyond 5120 bytes however large the file is.
        if (text.size() > kMaxSettingsSize) break;
    }
    ::close(fd);
    // Set in advance: it stays as the reason when the loop below finds no usable line, and is
    // cleared when one is found.
    settings.problem = "it holds no passphrase hash";
    if (text.size() > kMaxSettingsSize) {
        settings.problem = "it is too long to be the program's own";
        return;
    }
    const std::string key = std::string(kOfficeHashKey) + "=";
    std::size_t start = 0;
    // The loop does not stop at the first match, so the last usable hash line wins. A later line
    // with an empty or overlong hash is skipped and leaves the earlier one in force.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // rfind with position 0 tests for a prefix only, so the key must begin the line. For
        // "passphrase_hash=abc" the key with its "=" is 16 characters and the hash is "abc".
        if (line.rfind(key, 0) != 0) continue;
        std::string hash = line.substr(key.size());
        // crypto_pwhash_STRBYTES counts the terminating NUL, so a hash must be shorter than that.
        // Its form is not checked here; a malformed one fails later when a passphrase is compared
        // with it.
        if (hash.empty() || hash.size() >= crypto_pwhash_STRBYTES) continue;
        settings.state = OfficeSettings::State::Locked;
        settings.hash = std::move(hash);
        settings.problem.clear();
    }
}

// The umask in force while it lives; the one before comes back after.
class UmaskFor {
  public:
    // The umask belongs to the whole process, so files that other threads create meanwhile get it
    // too; keep these objects in short scopes.
    explicit UmaskFor(mode_t mask) : saved_(::umask(mask)) {}
    ~UmaskFor() { ::umask(saved_); }
    UmaskFor(const UmaskFor&) = delete;
    UmaskFor& operator=(const UmaskFor&) = delete;

  private:
    mode_t saved_;
};

// For system errors the text is exactly strerror's. setOfficePassphraseFromTerminal searches for
// that text to recognise a permission problem, so changing the wording here would lose its hint
// about root.
std::string describe(const IoResult& r) {
    if (r.isOsError()) return std::strerror(r.error());
    return r.isShortRead() ? "the file ended early" : "the file is damaged";
}

// Writes the settings file `path` in `folder` holding the hash of `passphrase`, with `mode`; an
// empty passphrase removes it.
std::string storeSettingsFile(FileSystem& files, const std::string& folder, const std::string& path,
                              std::string_view passphrase, unsigned mode, const char* setCommand) {
    if (passphrase.empty()) {
        if (const IoResult r = files.remove(path); !r.ok()) return describe(r);
        // The removal has already happened, so a failed sync is not reported as an error.
        static_cast<void>(files.syncFolder(folder.empty() ? "." : folder));
        return {};
    }
    // The terminal command checks this before asking a second time; the check here covers every
    // other way into the two store functions.
    if (passphraseTooShort(passphrase)) {
        return "the passphrase must have at least " + std::to_string(kMinPassphraseCharacters) +
               " characters";
    }
    if (!sodiumReady()) return "the cryptography library could not start";
    char hash[crypto_pwhash_STRBYTES];
    // The result is a NUL-terminated string that carries its own random salt and limits, so
    // checking needs nothing else, and storing the same passphrase twice gives different text.
    if (crypto_pwhash_str(hash, passphrase.data(), passphrase.size(),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
        return "not enough memory to compute the passphrase hash";
    }
    const std::string text =
        "# Office passphrase of Quillex Time Clock (a salted hash, not the "
        "passphrase).\n# Set, change or remove it with: " +
        std::string(setCommand) + "\n" + std::string(kOfficeHashKey) + "=" + hash + "\n";
    {
        // The working file is made with no more rights than it must end with, so the hash is
        // never readable by more accounts, not even for a moment.
        const UmaskFor mask(~mode_t(mode) & 0777);
        // The mask is the complement of the mode: 0600 gives 0177 and 0644 gives 0133. The working
        // file sits beside the final one, so the rename stays within one file system.
        if (const IoResult r = writeWholeFile(files, path + ".new", path, text, true); !r.ok())
            return describe(r);
    }
    // A shared folder's default ACL could have added rights: they are set exactly.
    Result<std::unique_ptr<File>> made = files.open(path, OpenMode::ReadShared);
    // The rights are read first and only the mode is replaced, so whatever else they hold is
    // handed back as it was read.
    FileRights rights;
    if (made.ok() && made.value->rights(&rights).ok()) {
        rights.mode = mode;
        static_cast<void>(made.value->setRights(rights));
    }
    return {};
}

}  // namespace

// A variable that is set but empty counts as not set. With another file named, the owner asked for
// becomes the effective account of this process, and the file and folder checks still apply.
SystemOfficeFile systemOfficeFile() {
    SystemOfficeFile system;
    if (const char* other = std::getenv(kSystemOfficeSettingsVariable);
        other != nullptr && other[0] != '\0') {
        system.path = other;
        system.trustedOwner = unsigned(::geteuid());
    }
    return system;
}

OfficeSettings readOfficeSettings(const std::string& folder, const SystemOfficeFile& system) {
    OfficeSettings settings;
    readSettingsFile(system.path, long(system.trustedOwner), settings);
    // Unreadable counts as decided too: a damaged computer file does not fall back to the data
    // folder's passphrase.
    if (settings.state != OfficeSettings::State::Open) {
        settings.system = true;
        return settings;
    }
    readSettingsFile(pathIn(folder, kOfficeSettingsFile), -1, settings);
    return settings;
}

// Counts code points, not bytes: "pässword" is 9 bytes in UTF-8, but the second byte of "ä" (0xA4)
// is skipped, which leaves 8 and is long enough.
bool passphraseTooShort(std::string_view passphrase) {
    std::size_t characters = 0;
    for (const char c : passphrase) {
        // Continuation bytes of a UTF-8 sequence are not characters of their own.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++characters;
    }
    return characters < kMinPassphraseCharacters;
}

std::string storeOfficePassphrase(const std::string& folder, std::string_view passphrase,
                                  FileSystem& files) {
    return storeSettingsFile(files, folder, pathIn(folder, kOfficeSettingsFile), passphrase, 0600,
                             "quillex-timeclock --set-office-passphrase");
}

std::string storeSystemOfficePassphrase(const SystemOfficeFile& system, std::string_view passphrase,
                                        FileSystem& files) {
    const std::string folder = system.path.substr(0, system.path.find_last_of('/'));
    // Removing a passphrase creates no folder. The mask 022 takes write permission from group and
    // others, which readSettingsFile demands of the folder before it accepts the file.
    if (!passphrase.empty() && !folder.empty()) {
        const UmaskFor mask(022);
        if (const IoResult r = files.makeFolder(folder); !r.ok())
            return folder + ": " + describe(r);
    }
    return storeSettingsFile(files, folder, system.path, passphrase, 0644,
                             "sudo quillex-timeclock --set-office-passphrase --system");
}

// A library that cannot start counts as a wrong passphrase, so the failure keeps the office
// locked. The salt and limits come from the hash string itself.
bool officePassphraseMatches(const std::string& hash, std::string_view passphrase) {
    if (!sodiumReady()) return false;
    return crypto_pwhash_str_verify(hash.c_str(), passphrase.data(), passphrase.size()) == 0;
}

bool unlockOffice(Program& p, const std::string& folder, std::chrono::milliseconds refusalDelay,
                  OfficeAction action) {
    // The settings are read once per request, so a passphrase changed while the box is open counts
    // from the next request on.
    const OfficeSettings settings = readOfficeSettings(folder);
    switch (settings.state) {
        case OfficeSettings::State::Open:
            return true;
        case OfficeSettings::State::Unreadable:
            // There is no hash to compare with, so no passphrase is asked for and the request is
            // refused, closing the clock included.
            p.ui.showWarning(
                "The office settings file " +
                    (settings.system ? settings.path
                                     : std::string(kOfficeSettingsFile) + " in the data folder") +
                    " cannot be used (" + settings.problem + "), so " +
                    (action == OfficeAction::OpenOffice ? "EMPLOYEE and SHIFTS RECORDED stay locked"
                                                        : "the time clock stays open") +
                    ".\nSet the office passphrase again with: " +
                    (settings.system ? "sudo quillex-timeclock --set-office-passphrase --system"
                                     : "quillex-timeclock --set-office-passphrase"),
                kBoxTitle);
            return false;
        case OfficeSettings::State::Locked:
            break;
    }
    const std::string ask = action == OfficeAction::OpenOffice
                                ? "Office passphrase:"
                                : "Office passphrase, to close the time clock:";
    std::string prompt = ask;
    for (;;) {
        std::optional<std::string> typed = p.ui.askPassphrase(prompt, kBoxTitle);
        if (!typed) return false;
        const bool matches = officePassphraseMatches(settings.hash, *typed);
        // Wiped before the result is looked at, so the typed text is gone on both paths and does
        // not linger through the delay. The delay itself blocks the calling thread.
        wipe(*typed);
        if (matches) return true;
        // The delay makes guessing at the clock slow; the hash makes guessing from a copy slow.
        std::this_thread::sleep_for(refusalDelay);
        // Built from the plain question each time, so the refusal line does not pile up after
        // several wrong tries.
        prompt = "The office passphrase is not correct. Try again.\n" + ask;
    }
}

namespace {

// The terminal's settings while echo is off, so that Ctrl+C or a hang-up gives the echo back.
termios gSavedTerminal{};

// A handler receives only the signal number, hence the global copy of the settings. Restoring the
// default action and raising the signal again makes the process end by that signal, as its parent
// expects.
void restoreTerminalAndDie(int sig) {
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &gSavedTerminal);
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

// One line from the terminal with echo off; nothing when reading fails or the line is too long.
std::optional<std::string> readHidden(const char* prompt) {
    termios saved{};
    // When the settings cannot be read, echo is left alone and the line is still read.
    const bool haveTerminal = ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (haveTerminal) {
        // The order matters: the copy is filled before the handlers that use it are installed, and
        // both come before echo goes off, so an interrupt at any point finds valid settings to
        // restore.
        gSavedTerminal = saved;
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::signal(sig, restoreTerminalAndDie);
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        // With echo off the Enter key would not show either; ECHONL still prints the newline, so
        // the next message starts on its own line.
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
        // Reading single bytes past stdio keeps the passphrase out of stdin's buffer and takes
        // nothing beyond the newline.
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        // Input that ends before a newline leaves ok false, so a half-typed line is never taken as
        // a passphrase.
        if (n <= 0) break;
        if (c == '\n') {
            ok = true;
            break;
        }
        line.push_back(c);
        // A line of 1024 bytes is accepted and the 1025th byte ends the reading with ok false.
        // Where echo was turned off, TCSAFLUSH then discards the unread rest, so it cannot spill
        // into the next prompt.
        if (line.size() > kMaxPassphrase) break;
    }
    if (haveTerminal) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        // The handlers stay until echo is back, so an interrupt just before this still restores
        // the terminal.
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

int setOfficePassphraseFromTerminal(const std::string& folder, bool system) {
    if (!::isatty(STDIN_FILENO)) {
        std::fputs(
            "timeclock: --set-office-passphrase asks for the passphrase on a terminal; run it in "
            "a terminal window\n",
            stderr);
        return 1;
    }
    const SystemOfficeFile systemFile = systemOfficeFile();
    const std::string path = system ? systemFile.path : pathIn(folder, kOfficeSettingsFile);
    OfficeSettings before;
    // Read without the ownership checks because only the presence of a file matters here: the
    // state tells at the end whether a removal had anything to remove.
    readSettingsFile(path, -1, before);
    std::optional<std::string> first =
        readHidden("New office passphrase (leave empty to remove the lock): ");
    if (!first) {
        std::fputs("timeclock: no passphrase was read (too long or input ended); nothing changed\n",
                   stderr);
        return 1;
    }
    // An empty entry is let through because it asks for removal; it must still be entered twice.
    if (!first->empty() && passphraseTooShort(*first)) {
        wipe(*first);
        std::fprintf(stderr,
                     "timeclock: the passphrase must have at least %zu characters; nothing "
                     "changed\n",
                     kMinPassphraseCharacters);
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
    // Taken before the wipe below, which empties the string and would make every run look like a
    // removal.
    const bool removing = first->empty();
    const std::string error = system ? storeSystemOfficePassphrase(systemFile, *first)
                                     : storeOfficePassphrase(folder, *first);
    wipe(*first);
    if (!error.empty()) {
        // The store functions return text only, so the cause is recognised by finding strerror's
        // wording for that error number in the message.
        const auto says = [&](int err) {
            return error.find(std::strerror(err)) != std::string::npos;
        };
        const bool refused = says(EACCES) || says(EPERM) || says(EROFS);
        std::fprintf(stderr, "timeclock: could not write %s: %s; nothing changed%s\n", path.c_str(),
                     error.c_str(),
                     system && refused ? " (run it as root: sudo quillex-timeclock "
                                         "--set-office-passphrase --system)"
                                       : "");
        return 1;
    }
    // After a data folder's passphrase is set, the settings are read again as the clock would read
    // them, because the computer's file may decide instead, even when it is unusable.
    if (!removing) {
        std::fprintf(stderr, "The office passphrase is set (%s).\n", path.c_str());
        if (system) {
            std::fputs("It holds for every data folder on this computer.\n", stderr);
        } else if (readOfficeSettings(folder).system) {
            std::fprintf(stderr,
                         "The computer's own office passphrase (%s) holds over this one while it "
                         "is set.\n",
                         systemFile.path.c_str());
        }
    } else if (before.state == OfficeSettings::State::Open) {
        std::fputs("No office passphrase was set; nothing changed.\n", stderr);
    } else {
        std::fputs(system ? "The computer's office passphrase is removed: each data folder's "
                            "own passphrase applies again.\n"
                          : "The office passphrase is removed: EMPLOYEE and SHIFTS RECORDED "
                            "open without it.\n",
                   stderr);
    }
    return 0;
}

}  // namespace qtc
