/*
 * Builds the shift records window and runs it over the shift table for as long as it is shown.
 * Opening goes in a fixed order: look for a window already open, open the table, give the browser
 * its source, bind the buttons, then define and show. The table handle and the window are locals
 * of the opening function, so both last until show() returns, and the table is closed on the way
 * out.
 */
#include "payroll/shift_records.h"

#include <memory>
#include <string>
#include <vector>

#include "commands/table_handle.h"
#include "payroll/add_shift.h"
#include "payroll/payroll_list.h"
#include "payroll/period_clear.h"
#include "payroll/report_window.h"
#include "payroll/shift_browse_source.h"
#include "payroll/who_is_in.h"
#include "tables/routine_stack.h"

namespace qtc {

namespace {

const char* const kShiftFile = "shiftrecord.dbf";
const char* const kShiftAlias = "SHIFTRECORD";

ui::ControlDefinition shiftBrowser() {
    ui::ControlDefinition browse = ui::makeControl(kShiftBrowser, 10, 20, 550, 280);
    // Each entry holds the heading, the width and the table field. The field names also tell the
    // browse source what to read, so a column added here needs no second list.
    browse.columns = {{"Name", 100, "NAME"},
                      {"Shift Date", 100, "SHIFTDATE"},
                      {"Start Time", 100, "START"},
                      {"End Time", 100, "END"},
                      {"Hours", 100, "HOURS"}};
    return browse;
}

}  // namespace

ShiftRecordsWindow::ShiftRecordsWindow(ui::Toolkit& toolkit)
    : ui::Window(toolkit, kShiftRecordsWindow, "Work Shifts Records", 615, 440),
      shifts(*this, shiftBrowser()),
      closeButton(*this, ui::makeButton("Button_2", 320, 450, 100, "Close Window")),
      payrollButton(*this, ui::makeButton("Button_1", 320, 270, 150, "Generate Payroll List")),
      clearButton(*this, ui::makeButton("Button_3", 320, 50, 190, "Clear Payroll for next period")),
      hoursReportButton(*this, ui::makeButton("Button_5", 360, 270, 150, "Hours Report")),
      addShiftButton(*this, ui::makeButton("Button_4", 360, 50, 190, "Add Shift")),
      whoIsInButton(*this, ui::makeButton("Button_6", 360, 450, 100, "Who Is In")) {}

void openShiftRecordsWindow(Program& p) {
    RoutineGuard guard(p.routines, "SHIFTRECORDS");
    ShiftRecordsWindow window(p.ui);
    // Asked before the table is touched, so a second call leaves the table of the open window as
    // it is.
    if (window.bringToFrontIfOpen()) return;
    // Open into the current area while the window is open. When it has closed, the table is
    // closed wherever it is then (another command may have moved it, the browser may have
    // opened it again); tables other commands opened meanwhile stay open.
    TableHandle table = TableHandle::open(p, kShiftFile, TableHandle::AtEnd::Close);
    if (!table) return;
    std::vector<std::string> fields;
    // The order must stay that of the columns, because the source finds a field by its column
    // number.
    for (const auto& column : window.shifts.columns()) fields.push_back(column.field);
    auto source = std::make_shared<ShiftBrowseSource>(p.engine, kShiftAlias, fields, kShiftFile);
    source->askThrough(p.ui);
    window.shifts.setSource(std::move(source));
    // The name is copied into the handler; the handlers below hold only a reference to p, which
    // outlives the window.
    window.closeButton.onPress([&ui = p.ui, name = window.name()] { ui.release(name); });
    window.payrollButton.onPress([&p] { writePayrollList(p); });
    window.clearButton.onPress([&p] { clearPayPeriod(p); });
    window.hoursReportButton.onPress([&p] { openHoursReportWindow(p); });
    window.addShiftButton.onPress([&p] { openAddShiftWindow(p); });
    window.whoIsInButton.onPress([&p] { openWhoIsInWindow(p); });
    window.define();
    window.show();
}

}  // namespace qtc
