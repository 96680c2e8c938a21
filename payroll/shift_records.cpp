#include "payroll/shift_records.h"

#include <memory>

#include "commands/table_handle.h"
#include "payroll/payroll_list.h"
#include "payroll/period_clear.h"
#include "payroll/shift_browse_source.h"

namespace qtc {

namespace {

const char* const kShiftFile = "shiftrecord.dbf";
const char* const kShiftAlias = "SHIFTRECORD";

ui::WindowSpec shiftRecordsWindow(Program& p) {
    ui::WindowSpec w;
    w.name = kShiftRecordsWindow;
    w.title = "Work Shifts Records";
    w.width = 615;
    w.height = 399;

    ui::ControlSpec browse =
        ui::makeControl(ui::ControlKind::Browse, kShiftBrowser, 10, 20, 550, 280);
    browse.columns = {{"Name", 100, "NAME"},
                      {"Shift Date", 100, "SHIFTDATE"},
                      {"Start Time", 100, "START"},
                      {"End Time", 100, "END"},
                      {"Hours", 100, "HOURS"}};
    std::vector<std::string> fields;
    for (const auto& col : browse.columns) fields.push_back(col.field);
    browse.source = std::make_shared<ShiftBrowseSource>(p.engine, kShiftAlias, fields, kShiftFile);
    w.controls.push_back(std::move(browse));

    w.controls.push_back(ui::makeButton("Button_2", 320, 450, 100, "Close Window",
                                        [&p] { p.ui.release(kShiftRecordsWindow); }));
    w.controls.push_back(ui::makeButton("Button_1", 320, 270, 150, "Generate Payroll List",
                                        [&p] { PERSONNELPAYLIST(p); }));
    w.controls.push_back(ui::makeButton("Button_3", 320, 50, 190, "Clear Payroll for next period",
                                        [&p] { PAYROLLFILEWIPE(p); }));
    return w;
}

}  // namespace

void SHIFTRECORDS(Program& p) {
    RoutineGuard guard(p.routines, "SHIFTRECORDS");
    if (p.ui.isDefined(kShiftRecordsWindow)) {
        p.ui.bringToFront(kShiftRecordsWindow);
        return;
    }
    // Open into the current area while the window is open. When it has closed, the table is
    // closed wherever it is then (another command may have moved it, the browser may have
    // opened it again); tables other commands opened meanwhile stay open.
    TableHandle shifts = TableHandle::open(p, kShiftFile, TableHandle::AtEnd::Close);
    if (!shifts) return;
    p.ui.defineWindow(shiftRecordsWindow(p));
    p.ui.center(kShiftRecordsWindow);
    p.ui.activate(kShiftRecordsWindow);
}

}  // namespace qtc
