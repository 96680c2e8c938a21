#pragma once
// The rows of the shift records browser: the shifts of the store by record number, records
// marked deleted included. Every call takes what it needs from the store and gives it back, so
// nothing is held while the window waits for a person. What is shown is read again whenever the
// browser counts its rows (a refresh, the window made active again) and after every change.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "store/shift_rules.h"
#include "store/time_clock_store.h"
#include "ui/toolkit.h"
#include "ui/window_definition.h"

namespace qtc {

// What a column of the browser shows: one member of the shift.
enum class ShiftColumn { Name, Date, Start, End, Hours };

class ShiftBrowseSource : public ui::BrowseSource {
  public:
    // `columns`: the member shown in each column, left to right. The store and the clock (which
    // places a typed two-digit year near today when the shift has no date) must outlive the
    // source.
    ShiftBrowseSource(TimeClockStore& store, const Clock& clock, std::vector<ShiftColumn> columns);

    // The store's count; 0 when the shifts cannot be read now (no message: the browser is
    // empty until the next refresh).
    std::int64_t rowCount() override;
    // The name, start and end as stored without trailing blanks, the date as MM/DD/YY, the
    // hours with the store's decimals.
    std::string cell(std::int64_t row, int column) override;
    std::string editText(std::int64_t row, int column) override;
    bool isDeleted(std::int64_t row) override;
    // Reads the shift afresh and stores the change as the store's checks allow. A cell left as
    // it was is never written. A value the shift cannot take is refused with a message and the
    // shift keeps its old value: a date that is not MM/DD/YY, a time not on the 24-hour clock
    // as HH:MM or HH:MM:SS, hours that are not a number or too large, and whatever the store
    // refuses (an overlap with another shift of the name, in the table or an archived period;
    // a second open shift; a start after now). A change the office must agree to (new hours
    // from new times, an open shift closed) is stored by cellStored after its question.
    std::string setCell(std::int64_t row, int column, const std::string& text) override;
    // Delete and restore through the store; a refusal is shown as a warning.
    void markDeleted(std::int64_t row) override;
    void restoreDeleted(std::int64_t row) override;
    // Asks the question of a change setCell left waiting and, on Yes, stores it.
    void cellStored(std::int64_t row, int column) override;

    // The toolkit that asks the questions and shows the refusals of delete and restore;
    // without one a change that needs a question is not stored.
    void askThrough(ui::Toolkit& toolkit) { boxes_ = &toolkit; }

  private:
    // The shift of record `row` as last read; nullptr when it cannot be read.
    const Shift* shiftAt(std::int64_t row);
    std::string display(const Shift& s, int column) const;
    void forget();
    void warn(const Refusal& refusal);

    TimeClockStore& store_;
    const Clock& clock_;
    std::vector<ShiftColumn> columns_;
    StoreLimits limits_;
    ui::Toolkit* boxes_ = nullptr;
    // Records first_ .. first_ + window_.size() - 1 as last read; `failedAt_` the first record
    // of a window that could not be read, not tried again until the next count.
    std::int64_t first_ = 0;
    std::vector<Shift> window_;
    std::int64_t failedAt_ = 0;
    // A change checked by setCell that waits for its question.
    struct Waiting {
        std::int64_t row = 0;
        ShiftChange change;
        HoursQuestion question;
        Decimal oldHours;
    };
    std::optional<Waiting> waiting_;
};

}  // namespace qtc
