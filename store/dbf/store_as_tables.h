#pragma once
// What any store holds, written as the dBase III tables of a folder of their own, so that
// readers made for the folder's tables (the hours report) give the same result for a database
// as for a data folder holding the same records.

#include <string>

#include "base/clock.h"
#include "store/time_clock_store.h"

namespace qtc {

// A temporary folder of this account's own (mode 0700, under $TMPDIR or /tmp), removed with
// everything in it when it goes. path() is empty when none could be made.
class PrivateFolder {
  public:
    PrivateFolder();
    ~PrivateFolder();
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// Reads `from` once (its contents) and writes employee.dbf, shiftrecord.dbf, archive/*.dbf and
// audit.dbf into `folder`, which holds no tables yet; PINs are left out. "" on success, else
// why not (the store's refusal, or the table that could not be written). The tables are written
// with the working directory moved to `folder` and moved back before it returns: the caller
// runs nothing else meanwhile that names files relative to it (no event loop turns here).
std::string writeStoreAsTables(TimeClockStore& from, Clock& clock, const std::string& folder);

}  // namespace qtc
