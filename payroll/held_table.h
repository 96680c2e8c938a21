#pragma once
// A table a payroll command works on. When this program already holds it in some work area
// the command uses it there and puts its record pointer back afterwards; otherwise the table
// is opened into the lowest empty work area and closed again afterwards. Either way no other
// command loses its table. The caller restores the current work area.

#include <cstdint>
#include <string>

#include "commands/program.h"

namespace qtc {

class HeldTable {
  public:
    explicit HeldTable(Program& p) : p_(p) {}
    HeldTable(const HeldTable&) = delete;
    HeldTable& operator=(const HeldTable&) = delete;

    // False when another program holds the file or access is denied; a message naming the
    // file has then been shown. A missing file goes to the failure handler. May change the
    // current work area.
    bool acquire(const std::string& fileName);
    int area() const { return area_; }
    bool openedHere() const { return openedHere_; }
    // Closes the table when acquire() opened it, else moves its pointer back to where it
    // stood. May change the current work area. Does nothing when not acquired.
    void release();

  private:
    Program& p_;
    int area_ = 0;
    bool openedHere_ = false;
    std::int64_t savedRecNo_ = 0;
};

// Closes the table open under `alias`, wherever it is; the current work area stays current.
void closeAlias(Engine& engine, const std::string& alias);

// True when another program holds `path` (or access is denied). A missing file is not held.
bool heldByAnotherProgram(const std::string& path);

}  // namespace qtc
