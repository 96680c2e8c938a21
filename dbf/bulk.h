#pragma once
// The bulk operations on the current area of an engine: scan, list and sort. They are built
// on the engine's positioning and field access, so they see exactly what a caller stepping
// through the table would see (the table's deleted-records filter included).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dbf/engine.h"

namespace qtc {

// Which records a scan, list or sort covers. With none of onlyRecord, countFromCurrent,
// continueWhile and fromCurrent the operation starts at the top; with any of them it starts
// where the area stands.
struct Scope {
    std::optional<std::int64_t> onlyRecord;        // the one record of this number
    std::optional<std::int64_t> countFromCurrent;  // at most this many records (none below 1)
    std::function<bool()> continueWhile;           // ends at the first record for which false
    bool fromCurrent = false;                      // every record to the end
    std::function<bool()> keepIf;  // records for which false are passed over; never ends it
};

// Where the lines of a list go.
class LineSink {
  public:
    virtual ~LineSink() = default;
    virtual void line(const std::string& text) = 0;
};

struct ListStyle {
    bool numbersOff = false;   // no record number at the start of a line
    bool twoDecimals = false;  // numbers shown with two decimals (see displayText)
};

// Runs `action` on each record of the scope, positioned on it. "Workarea not in use" on an
// empty current area.
void scanTable(Engine& engine, const Scope& scope, const std::function<void()>& action);

// One line per record to `out`: record number (unless style.numbersOff), deletion mark, each
// expression's display text and a blank. Without `all` and scope arguments only the current
// record's line.
void listTable(Engine& engine, LineSink& out,
               const std::vector<std::function<Value()>>& expressions, ListStyle style, bool all,
               const Scope& scope);

// A run of records in a sorted table whose first key holds the same stored bytes.
struct KeyRun {
    std::int64_t first = 0;  // record number of the run's first record in the sorted table
    std::int64_t count = 0;
};

// The runs of a sorted table, and the first key's stored bytes of each, `width` bytes a run one
// after another: a hundred thousand runs cost no allocation each.
struct KeyRuns {
    std::vector<KeyRun> runs;
    std::string values;
    std::size_t width = 0;
    std::string_view value(std::size_t run) const {
        return std::string_view(values).substr(run * width, width);
    }
};

struct SortOptions {
    // The sorted table is put in order through windows of this many bytes of records; a table
    // that fits one window is ordered in memory. 0: a quarter of the table, at least 16 MiB
    // and at most 256 MiB, so that the source is read a few times only (once per window).
    std::size_t windowBytes = 0;
    // When given, receives the runs of equal first-key bytes, in table order (with a caseless
    // key one value may appear in several runs). Empty without keys, and when the sorted
    // table was not written.
    KeyRuns* runs = nullptr;
    // When given, receives the order the sorted table was written in: element k is the place
    // in scope (from 0: the records the sort covers, in table order) of the record written as
    // record k + 1. Empty without keys, and when the sorted table was not written.
    std::vector<std::uint32_t>* order = nullptr;
    // About how many distinct values the first key holds, when the caller knows (0: not
    // known): the sort's table of them is made that large at once instead of growing to it.
    std::size_t firstKeyValues = 0;
    // The source is read in blocks of this many bytes of records; with more than one block,
    // a second thread reads half of them while the sorted table is put in order.
    std::size_t readBytes = std::size_t{1} << 20;
    // When given, told how far a sort is, in hundredths (done, 100), on the calling thread.
    std::function<void(std::int64_t done, std::int64_t total)> progress;
};

// Writes a sorted copy of the current area's table to the file `target` (".dbf" added when it
// has no extension), created anew and not opened in any work area; the source ends at its
// end-of-table position. Keys like "NAME" or "shiftdate /A" (/D descending, /C caseless);
// unknown fields are passed over, and without keys the copy keeps table order and deletion
// marks. False when the current area is empty; failures go to the failure handler.
bool sortTable(Engine& engine, const std::string& target, const std::vector<std::string>& keys,
               const Scope& scope = {}, const SortOptions& options = {});

}  // namespace qtc
