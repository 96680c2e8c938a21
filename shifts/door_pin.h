#pragma once
// The PIN at the door: START SHIFT and END SHIFT ask for it after the name, only for an
// employee who has one. A wrong PIN is refused after a wait of kWrongPinWait (slow to guess
// at the door); kPinFailuresToLock wrong ones in a row lock the name for kPinLockMinutes, and
// a locked name is refused with the time it opens again, without asking. A right PIN starts
// the count again. The store keeps the count, so several doors count together.

#include <chrono>
#include <string>

#include "commands/program.h"

namespace qtc {

inline constexpr std::chrono::milliseconds kWrongPinWait{1000};

// The title of the PIN box.
inline constexpr const char* kPinBoxTitle = "PIN";

// Whether the door may record for `name` (as the store keeps it): true when it has no PIN or
// the right PIN was typed in the PIN box. False when the person cancelled the box or was told
// why not (a wrong PIN, a lock, PINs that cannot be read); nothing may be recorded then.
bool doorPinAccepted(Program& p, const std::string& name);

}  // namespace qtc
