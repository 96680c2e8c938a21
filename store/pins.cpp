/*
 * Counts wrong PINs into a timed lock, checks names and typed PINs, and turns PINs into hashes and
 * lock times into text and back. The lock functions keep nothing themselves: afterWrongPin takes a
 * PinState and returns the changed one, which the caller must keep for the count to grow.
 * pinLockedUntil answers from that state and the time handed in. Hashing and checking both start
 * libsodium first.
 */
#include "store/pins.h"

#include <sodium.h>

#include <cstdio>

#include "base/date.h"
#include "base/field_text.h"
#include "store/messages.h"

namespace qtc {
namespace {

// Seconds since 1970-01-01 of a wall-clock time, read as if no clock change ever happened.
long long wallSeconds(const DateTime& t) {
    return Date{t.year, t.month, t.day}.dayNumber() * 86400LL + t.hour * 3600LL + t.minute * 60LL +
           t.second;
}

// Division truncates toward zero, so a time before 1970 needs its remainder moved up a day: -1
// gives day 0, rest -1, then day -1, rest 86399, which is 1969-12-31 23:59:59.
DateTime wallTime(long long seconds) {
    long long days = seconds / 86400;
    long long rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    const Date d = Date::fromDayNumber(days);
    return {d.year,
            d.month,
            d.day,
            static_cast<int>(rest / 3600),
            static_cast<int>(rest / 60 % 60),
            static_cast<int>(rest % 60)};
}

// sodium_init returns 1 when the library is already running, so calling this before each use is
// fine.
bool sodiumReady() { return sodium_init() >= 0; }

}  // namespace

std::optional<DateTime> pinLockedUntil(const PinState& state, const DateTime& now) {
    if (!state.lockedAt) return std::nullopt;
    // Going through seconds carries the lock over midnight: locked at 23:58:30, it opens at
    // 00:03:30 the next day. At that very second the name is open again.
    const long long until = wallSeconds(*state.lockedAt) + kPinLockMinutes * 60LL;
    if (wallSeconds(now) >= until) return std::nullopt;
    return wallTime(until);
}

PinState afterWrongPin(PinState state, const DateTime& now, bool* locked) {
    *locked = false;
    // Wrong PINs counted while the lock still held are dropped here too, so an expired lock leaves
    // a full set of tries.
    if (state.lockedAt && !pinLockedUntil(state, now)) {
        state.lockedAt.reset();
        state.failures = 0;
    }
    ++state.failures;
    if (state.failures >= kPinFailuresToLock) {
        state.failures = 0;
        state.lockedAt = now;
        *locked = true;
    }
    return state;
}

std::string pinKey(std::string_view name) { return std::string(trimRight(name)); }

std::optional<Refusal> pinNameRefusal(std::string_view key) {
    if (!key.empty() && !hasControlCharacter(key)) return std::nullopt;
    return Refusal{RefusalKind::Refused,
                   "No PIN can be kept for a blank name or one with a line break, tab or other "
                   "control character."};
}

std::optional<Refusal> pinFormRefusal(std::string_view typed) {
    // Starts false for empty input, which the loop would otherwise let through as all digits.
    bool digits = !typed.empty();
    for (const char c : typed) digits = digits && c >= '0' && c <= '9';
    if (digits && typed.size() >= kPinMinDigits && typed.size() <= kPinMaxDigits)
        return std::nullopt;
    return Refusal{RefusalKind::Refused, "A PIN is " + std::to_string(kPinMinDigits) + " to " +
                                             std::to_string(kPinMaxDigits) +
                                             " digits (0-9), nothing else.\nNothing was changed."};
}

// The text returned carries its own salt and limits, so pinMatches needs nothing else. Check for
// an empty result before storing it: an empty hash in PinState means no PIN is asked.
std::string hashPin(std::string_view pin) {
    if (!sodiumReady()) return {};
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(hash, pin.data(), pin.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
        return {};
    }
    return hash;
}

bool pinMatches(const std::string& hash, std::string_view pin) {
    // An empty hash matches no PIN, so a name without one has to be told apart by hasPin first.
    if (hash.empty() || !sodiumReady()) return false;
    return crypto_pwhash_str_verify(hash.c_str(), pin.data(), pin.size()) == 0;
}

void wipePin(std::string& pin) {
    // clear alone would leave the digits in the buffer; sodium_memzero is a write the compiler may
    // not drop.
    if (!pin.empty()) sodium_memzero(pin.data(), pin.size());
    pin.clear();
}

std::string pinTimeText(const DateTime& t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.year % 10000, t.month % 100,
                  t.day % 100, t.hour % 100, t.minute % 100, t.second % 100);
    return buf;
}

std::optional<DateTime> pinTimeOf(std::string_view text) {
    // The exact length makes every fixed index below valid.
    if (text.size() != 19 || text[10] != ' ') return std::nullopt;
    const std::optional<Date> d = parseIsoDate(std::string(text.substr(0, 10)));
    if (!d) return std::nullopt;
    const std::string_view time = text.substr(11);
    const auto two = [&](std::size_t at) -> int {
        const char a = time[at], b = time[at + 1];
        // -1 falls outside each range tested below, so a non-digit is refused along with an hour
        // of 24.
        if (a < '0' || a > '9' || b < '0' || b > '9') return -1;
        return (a - '0') * 10 + (b - '0');
    };
    const int h = two(0), m = two(3), s = two(6);
    if (time[2] != ':' || time[5] != ':' || h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59)
        return std::nullopt;
    return DateTime{d->year, d->month, d->day, h, m, s};
}

std::string pinQuestion(const std::string& name) { return "PIN of " + inQuotes(name) + ":"; }

std::string wrongPinMessage() { return "That PIN is not right.\nNothing was recorded."; }

std::string pinLockedMessage(const std::string& name, const DateTime& until) {
    return "Too many wrong PINs: " + inQuotes(name) + " is locked until " + timeOfDayText(until) +
           ".\nNothing was recorded.";
}

}  // namespace qtc
