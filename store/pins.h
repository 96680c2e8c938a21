#pragma once
// PINs at the door: what a store keeps for a name (a salted slow hash, never the PIN), the
// rule for the form of a PIN, the lock after wrong PINs, and the texts the door and the office
// show. The same whichever store keeps the PINs; only the hashing itself reaches libsodium.

#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "store/outcome.h"

namespace qtc {

// A PIN is 4 to 8 digits: short enough to type at a door, long enough that five tries before
// a lock rarely find it.
inline constexpr std::size_t kPinMinDigits = 4;
inline constexpr std::size_t kPinMaxDigits = 8;
// Wrong PINs in a row that lock a name, and for how long.
inline constexpr int kPinFailuresToLock = 5;
inline constexpr int kPinLockMinutes = 5;
// How the audit trail names what a PIN command changed (the same in every store).
inline constexpr const char* kPinAuditTable = "pins.dat";

// What a store keeps for one name.
struct PinState {
    std::string hash;  // hashPin's text; empty: the name clocks without a PIN
    int failures = 0;  // wrong PINs in a row since the last right one (or the last lock)
    std::optional<DateTime> lockedAt;  // when the last run of wrong PINs locked the name
    bool hasPin() const { return !hash.empty(); }
};

// When the lock of `state` opens, if it is locked at `now`: a lock lasts kPinLockMinutes of
// wall-clock time from lockedAt. A clock set back before lockedAt keeps it locked until then.
std::optional<DateTime> pinLockedUntil(const PinState& state, const DateTime& now);

// `state` after one more wrong PIN at `now`: an expired lock is forgotten first; the
// kPinFailuresToLock-th wrong PIN in a row locks the name from `now` and starts the count
// again. `locked` tells whether this one locked it.
PinState afterWrongPin(PinState state, const DateTime& now, bool* locked);

// The key a name's PIN is kept under: the name with trailing blanks removed.
std::string pinKey(std::string_view name);
// The refusal to keep a PIN under `key` (blank, or holding a control character, which the door
// never clocks either); nullopt when one can be kept.
std::optional<Refusal> pinNameRefusal(std::string_view key);

// The refusal of `typed` as a PIN (not 4 to 8 digits); nullopt when it can be one.
std::optional<Refusal> pinFormRefusal(std::string_view typed);

// The salted slow hash of `pin` (libsodium's crypto_pwhash_str, interactive limits); "" when
// the library cannot start or memory runs out.
std::string hashPin(std::string_view pin);
// True when `pin` is the PIN `hash` was made from.
bool pinMatches(const std::string& hash, std::string_view pin);
// Overwrites a typed PIN before it is let go.
void wipePin(std::string& pin);

// "YYYY-MM-DD HH:MM:SS" and back, as lockedAt is stored.
std::string pinTimeText(const DateTime& t);
std::optional<DateTime> pinTimeOf(std::string_view text);

// The texts of the door.
std::string pinQuestion(const std::string& name);
std::string wrongPinMessage();
std::string pinLockedMessage(const std::string& name, const DateTime& until);

}  // namespace qtc
