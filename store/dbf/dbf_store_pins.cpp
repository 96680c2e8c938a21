// The folder store's PIN operations, on pins.dat (store/dbf/pin_file.h).

#include "base/field_text.h"
#include "store/dbf/audit_trail.h"
#include "store/dbf/dbf_store.h"
#include "store/dbf/pin_file.h"

namespace qtc {
namespace {

// Keeps each employee's PIN state in a table keyed by pinKey of the name, so lookups and changes
// must all go through that key. Changes run as callbacks inside changePinFile, which return false
// when they found nothing to alter. Audit entries are made only after the change has succeeded,
// and a successful login reset is not audited.
std::string keyOf(const std::string& name) { return pinKey(name); }

std::optional<Refusal> unusableName(const std::string& key) { return pinNameRefusal(key); }

// Callers pass keys or the time a lock ends as the values, so the hash itself stays out of the
// trail.
AuditChange pinChange(const char* command, std::string oldValue, std::string newValue) {
    return {command, kPinAuditTable, 0, "NAME", std::move(oldValue), std::move(newValue)};
}

}  // namespace

Outcome<PinState> DbfStore::pinOf(const std::string& name) {
    Outcome<PinTable> pins = readPinFile(engine_.fileSystem());
    if (!pins) return pins.refusal();
    const auto it = pins.value().find(keyOf(name));
    // A name without an entry gives a default PinState; only a failed read gives a refusal.
    return it != pins.value().end() ? it->second : PinState{};
}

Outcome<bool> DbfStore::setPin(const std::string& name, const std::string& hash) {
    const std::string key = keyOf(name);
    if (auto refusal = unusableName(key)) return *refusal;
    if (!hash.starts_with('$') || hasControlCharacter(hash))
        return Refusal{RefusalKind::Refused, "The PIN could not be made safe to keep."};
    Outcome<bool> done = changePinFile(engine_.fileSystem(), [&](PinTable& pins) {
        // Replacing the whole state also drops the failure count and any lock the old PIN had.
        pins[key] = PinState{hash, 0, std::nullopt};
        return true;
    });
    if (done) recordChange(engine_, pinChange("SET PIN", "", key));
    return done;
}

Outcome<bool> DbfStore::clearPin(const std::string& name) {
    const std::string key = keyOf(name);
    Outcome<bool> done =
        changePinFile(engine_.fileSystem(), [&](PinTable& pins) { return pins.erase(key) > 0; });
    if (done && done.value()) recordChange(engine_, pinChange("CLEAR PIN", key, ""));
    return done;
}

Outcome<bool> DbfStore::movePin(const std::string& from, const std::string& to) {
    const std::string fromKey = keyOf(from), toKey = keyOf(to);
    if (fromKey == toKey) return false;
    if (auto refusal = unusableName(toKey)) return *refusal;
    Outcome<bool> done = changePinFile(engine_.fileSystem(), [&](PinTable& pins) {
        const auto it = pins.find(fromKey);
        if (it == pins.end()) return false;
        // The state is taken out before erase, which invalidates the iterator. Failures and a lock
        // move with the PIN, and an entry already under toKey is overwritten.
        PinState state = std::move(it->second);
        pins.erase(it);
        pins[toKey] = std::move(state);
        return true;
    });
    if (done && done.value()) recordChange(engine_, pinChange("MOVE PIN", fromKey, toKey));
    return done;
}

Outcome<PinState> DbfStore::recordPinFailure(const std::string& name, const DateTime& now) {
    const std::string key = keyOf(name);
    PinState after;
    bool locked = false;
    Outcome<bool> done = changePinFile(engine_.fileSystem(), [&](PinTable& pins) {
        const auto it = pins.find(key);
        if (it == pins.end()) return false;  // cleared meanwhile: nothing to count
        // Counting starts from the entry handed to this callback, not from an earlier pinOf
        // result.
        it->second = afterWrongPin(it->second, now, &locked);
        after = it->second;
        return true;
    });
    if (!done) return done.refusal();
    if (locked) {
        recordChange(engine_,
                     pinChange("PIN LOCKED", key,
                               "locked until " + pinTimeText(*pinLockedUntil(after, now))));
    }
    return after;
}

Outcome<bool> DbfStore::recordPinSuccess(const std::string& name) {
    const std::string key = keyOf(name);
    return changePinFile(engine_.fileSystem(), [&](PinTable& pins) {
        const auto it = pins.find(key);
        // With 2 failures the first success resets them and gives true; the next finds 0 and no
        // lock, and gives false.
        if (it == pins.end() || (it->second.failures == 0 && !it->second.lockedAt)) return false;
        it->second.failures = 0;
        it->second.lockedAt.reset();
        return true;
    });
}

}  // namespace qtc
