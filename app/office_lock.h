#pragma once
// The office passphrase: an optional lock on the EMPLOYEE and SHIFTS RECORDED windows, so that
// whoever stands at the clock cannot change pay rates or hours.
//
// Only a salted slow hash of the passphrase is kept (libsodium's crypto_pwhash_str with its
// interactive limits), in office.conf in the data folder, created with mode 0600 whatever the
// umask. No file means no lock. The passphrase is never written or logged, and every copy the
// program holds of it is wiped (sodium_memzero) once it has been checked.

#include <chrono>
#include <string>
#include <string_view>

#include "commands/program.h"

namespace qtc {

// The settings file, in the data folder. On-disk name: must not change.
inline constexpr const char* kOfficeSettingsFile = "office.conf";
// Its one setting: the hash in libsodium's own string form ($argon2id$...).
inline constexpr const char* kOfficeHashKey = "passphrase_hash";

struct OfficeSettings {
    enum class State {
        Open,        // no office.conf: the office windows open as they always did
        Locked,      // a passphrase is set; `hash` holds its hash
        Unreadable,  // office.conf is there but cannot be read or holds no hash: stays locked
    };
    State state = State::Open;
    std::string hash;
    std::string problem;  // for Unreadable: what is wrong, in a few words
};

OfficeSettings readOfficeSettings(const std::string& folder);

// Stores the hash of `passphrase` in folder/office.conf through a working file renamed over the
// old one; an empty passphrase removes the file. Returns an empty string on success, else what
// went wrong.
std::string storeOfficePassphrase(const std::string& folder, std::string_view passphrase);

// True when `passphrase` is the one whose hash is `hash`.
bool officePassphraseMatches(const std::string& hash, std::string_view passphrase);

// Before an office window opens: true at once when no passphrase is set. Otherwise asks for it
// in a passphrase box; a wrong one is refused after `refusalDelay` with a message, Cancel
// returns false quietly, and a settings file that cannot be read keeps the office closed with a
// message saying so.
bool unlockOffice(Program& p, const std::string& folder,
                  std::chrono::milliseconds refusalDelay = std::chrono::seconds(1));

// The terminal command behind `timeclock --set-office-passphrase FOLDER`: asks twice on the
// terminal (standard input) without echo and stores the result; empty input removes the lock.
// Refuses (exit code 1) when standard input is not a terminal or the two entries differ.
int setOfficePassphraseFromTerminal(const std::string& folder);

}  // namespace qtc
