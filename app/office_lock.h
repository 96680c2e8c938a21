#pragma once
// The office passphrase: an optional lock on the EMPLOYEE and SHIFTS RECORDED windows, so that
// whoever stands at the clock cannot change pay rates or hours.
//
// Only a salted slow hash of the passphrase is kept (libsodium's crypto_pwhash_str with its
// interactive limits), in office.conf in the data folder (mode 0600 whatever the umask) or in the
// computer's own /etc/quillex-timeclock/office.conf, which holds over it. No file means no lock.
// The passphrase is never written or logged, and every copy the program holds of it is wiped
// (sodium_memzero) once it has been checked.

#include <chrono>
#include <string>
#include <string_view>

#include "base/file_io.h"
#include "commands/program.h"

namespace qtc {

// The settings file, in the data folder. On-disk name: must not change.
inline constexpr const char* kOfficeSettingsFile = "office.conf";
// Its one setting: the hash in libsodium's own string form ($argon2id$...).
inline constexpr const char* kOfficeHashKey = "passphrase_hash";
// The computer's own settings file, written by root (`--set-office-passphrase --system`); when it
// is there it holds over every data folder's office.conf, so the accounts sharing a folder cannot
// open the office by removing the folder's file. On-disk path: must not change.
inline constexpr const char* kSystemOfficeSettings = "/etc/quillex-timeclock/office.conf";
// Names another file in its place (for tests, which cannot write /etc); that file must then
// belong to the account running the program instead of root.
inline constexpr const char* kSystemOfficeSettingsVariable = "QUILLEX_TIMECLOCK_SYSTEM_OFFICE_CONF";
// Shorter passphrases are refused: a few letters are guessed at the clock in minutes.
inline constexpr std::size_t kMinPassphraseCharacters = 8;

// Where the computer's settings file is and which account must own it (and its folder) for it
// to be trusted.
struct SystemOfficeFile {
    std::string path = kSystemOfficeSettings;
    unsigned trustedOwner = 0;  // root
};
// The one in use: kSystemOfficeSettings, or the file the environment variable names.
SystemOfficeFile systemOfficeFile();

struct OfficeSettings {
    enum class State {
        Open,        // no settings file: the office windows open as they always did
        Locked,      // a passphrase is set; `hash` holds its hash
        Unreadable,  // a settings file is there but cannot be read, holds no hash or is not
                     // trusted: the office stays locked
    };
    State state = State::Open;
    std::string hash;
    std::string problem;  // for Unreadable: what is wrong, in a few words
    bool system = false;  // the computer's file decided (not the data folder's)
    std::string path;     // the file that decided; empty when Open
};

// The computer's settings file when it is there (a file there that is not the trusted owner's,
// or that other accounts could change, is Unreadable), else the data folder's office.conf.
OfficeSettings readOfficeSettings(const std::string& folder,
                                  const SystemOfficeFile& system = systemOfficeFile());

// True when `passphrase` has fewer than kMinPassphraseCharacters characters (UTF-8).
bool passphraseTooShort(std::string_view passphrase);

// Stores the hash of `passphrase` in folder/office.conf (mode 0600) through the file interface's
// whole-file write (a working file synced, then renamed over the old one); an empty passphrase
// removes the file. Returns an empty string on success, else what went wrong (a passphrase too
// short is refused).
std::string storeOfficePassphrase(const std::string& folder, std::string_view passphrase,
                                  FileSystem& files = realFileSystem());
// The same for the computer's settings file (mode 0644: the clock's account reads it, only its
// owner writes it); its folder is made (0755) when missing.
std::string storeSystemOfficePassphrase(const SystemOfficeFile& system, std::string_view passphrase,
                                        FileSystem& files = realFileSystem());

// True when `passphrase` is the one whose hash is `hash`.
bool officePassphraseMatches(const std::string& hash, std::string_view passphrase);

// What the passphrase is asked for.
enum class OfficeAction { OpenOffice, CloseClock };

// Before an office window opens, or before the time clock closes at the user's request: true at
// once when no passphrase is set. Otherwise asks for it in a passphrase box; after a wrong one
// (and `refusalDelay`) the box comes back saying so, for another try; Cancel returns false
// quietly, and a settings file that cannot be used keeps the office closed with a message saying
// so.
bool unlockOffice(Program& p, const std::string& folder,
                  std::chrono::milliseconds refusalDelay = std::chrono::seconds(1),
                  OfficeAction action = OfficeAction::OpenOffice);

// The terminal command behind `timeclock --set-office-passphrase FOLDER` (or `--system`, for the
// computer's file): asks twice on the terminal (standard input) without echo and stores the
// result; empty input removes the lock. Refuses (exit code 1) when standard input is not a
// terminal, the passphrase is too short or the two entries differ.
int setOfficePassphraseFromTerminal(const std::string& folder, bool system = false);

}  // namespace qtc
