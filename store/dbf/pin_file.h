#pragma once
// pins.dat, the folder store's PINs: a text file of its own beside the tables (never a field of
// employee.dbf, which other programs read), one line per name:
//
//     <hash> TAB <wrong PINs in a row> TAB <locked at "YYYY-MM-DD HH:MM:SS" or "-"> TAB <name>
//
// after comment lines starting with "#". It is only ever replaced whole: a working file is
// written, synced and renamed over it, with the rights of the pins.dat it replaces (or of
// employee.dbf for the first), so a process killed meanwhile leaves the old file or the new
// one. Changes take turns through pins.lck, a lock file beside it; reading needs no lock.

#include <functional>
#include <map>
#include <string>

#include "base/file_io.h"
#include "store/pins.h"
#include "store/time_clock_store.h"

namespace qtc {

// On-disk names: never change them.
inline constexpr const char* kPinFile = "pins.dat";
inline constexpr const char* kPinLockFile = "pins.lck";

// The PINs by name; names without a PIN are not held.
using PinTable = std::map<std::string, PinState>;

// The PINs of the data folder (the working folder) as they are now. No pins.dat holds none; a
// file that cannot be read or is not the program's own is refused as Unavailable.
Outcome<PinTable> readPinFile(FileSystem& files);

// Takes pins.lck (waiting up to about two seconds for another terminal's change), reads the
// PINs, lets `change` alter them and, when it returns true, writes them back before the lock is
// given up. False from `change`: nothing is written. A refusal when the lock, the reading or
// the writing fails (nothing changed then).
Outcome<bool> changePinFile(FileSystem& files, const std::function<bool(PinTable&)>& change);

}  // namespace qtc
