#pragma once
// The rows of the shift records browser: the table open under an alias (SHIFTRECORD), wherever
// that alias is open at the moment of each call; the current work area is left as it is. When
// no area holds the alias the browser sees no rows and its edits are refused, until rowCount()
// (asked when the browser is refreshed or its window becomes active again) opens the table
// anew.

#include <optional>
#include <string>
#include <vector>

#include "commands/audit_trail.h"
#include "commands/table_handle.h"
#include "tables/engine.h"
#include "ui/window_definition.h"

namespace qtc {

class ShiftBrowseSource : public ui::BrowseSource {
  public:
    // `fields` names the field shown in each column, left to right. The engine must outlive
    // the source. With a `reopenFile`, rowCount() opens that file into the lowest empty work
    // area when no area holds the alias (another command closed it meanwhile); the owner
    // closes it again. A refused open, or a missing file, leaves the browser empty.
    ShiftBrowseSource(Engine& engine, std::string alias, std::vector<std::string> fields,
                      std::string reopenFile = {});

    std::int64_t rowCount() override;
    // Text without trailing blanks, dates as MM/DD/YY, numbers with the field's decimals and
    // no leading blanks, logicals as T or F.
    std::string cell(std::int64_t row, int column) override;
    std::string editText(std::int64_t row, int column) override;
    bool isDeleted(std::int64_t row) override;
    // Stores the value with the field's type and writes the record to disk at once. A value
    // that the field cannot hold exactly as typed (not a date, not a number, a number too
    // wide) is refused with a message and the record keeps its old value.
    std::string setCell(std::int64_t row, int column, const std::string& text) override;
    void markDeleted(std::int64_t row) override;
    void restoreDeleted(std::int64_t row) override;
    // After START or END of a closed shift was stored: when the new times give other hours
    // than HOURS holds, asks (through the toolkit given to askThrough) whether to store them.
    void cellStored(std::int64_t row, int column) override;

    // The toolkit that asks the questions of cellStored; without one nothing is offered.
    void askThrough(ui::Toolkit& toolkit) { questions_ = &toolkit; }

  private:
    // What setCell does after a stored edit: the audit record of the field, and the hours
    // offer when a time of a closed shift changed. `before` is the record before the edit.
    void noteStoredEdit(TableHandle& shifts, std::int64_t row, const RecordValues& before);
    // Audit trail record of a deletion mark set or cleared on the current record.
    void noteDeletionMark(TableHandle& shifts, std::int64_t row, bool deleted);
    std::string tableName(const TableHandle& shifts) const;

    int area() const;     // 0 when the alias is open nowhere
    TableHandle table();  // empty when the alias is open nowhere
    // The stored bytes of record `row` of the alias's table; empty when there is none.
    std::string recordBytes(int area, std::int64_t row);
    const FieldDesc* columnField(int area, int column) const;

    Engine& engine_;
    std::string alias_;
    std::vector<std::string> fields_;
    std::string reopenFile_;
    ui::Toolkit* questions_ = nullptr;
    // A closed shift whose START or END was just stored, and the day it ended.
    struct HoursOffer {
        std::int64_t row = 0;
        Date endDate;
    };
    std::optional<HoursOffer> hoursOffer_;
};

}  // namespace qtc
