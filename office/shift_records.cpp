#include "office/shift_records.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/routine_stack.h"
#include "office/add_shift.h"
#include "office/period_clear.h"
#include "office/report_window.h"
#include "office/shift_browse_source.h"
#include "office/who_is_in.h"
#include "payroll/payroll_list.h"

namespace qtc {

namespace {

// The browser's columns, left to right, and the member of the shift each shows.
const std::vector<std::pair<ui::BrowseColumn, ShiftColumn>>& browserColumns() {
    static const std::vector<std::pair<ui::BrowseColumn, ShiftColumn>> columns = {
        {{"Name", 100, {}}, ShiftColumn::Name},
        {{"Shift Date", 100, {}}, ShiftColumn::Date},
        {{"Start Time", 100, {}}, ShiftColumn::Start},
        {{"End Time", 100, {}}, ShiftColumn::End},
        {{"Hours", 100, {}}, ShiftColumn::Hours}};
    return columns;
}

ui::ControlDefinition shiftBrowser() {
    ui::ControlDefinition browse = ui::makeControl(kShiftBrowser, 10, 20, 550, 280);
    for (const auto& [column, member] : browserColumns()) browse.columns.push_back(column);
    return browse;
}

// A button of the row between the browser (which ends at 290) and the first row of buttons
// (which starts at 320).
ui::ControlDefinition smallButton(std::string name, int left, int width, std::string text) {
    ui::ControlDefinition c = ui::makeButton(std::move(name), 293, left, width, std::move(text));
    c.height = 24;
    return c;
}

}  // namespace

ShiftRecordsWindow::ShiftRecordsWindow(ui::Toolkit& toolkit)
    : ui::Window(toolkit, kShiftRecordsWindow, "Work Shifts Records", 615, 399),
      shifts(*this, shiftBrowser()),
      closeButton(*this, ui::makeButton("Button_2", 320, 450, 100, "Close Window")),
      payrollButton(*this, ui::makeButton("Button_1", 320, 270, 150, "Generate Payroll List")),
      clearButton(*this, ui::makeButton("Button_3", 320, 50, 190, "Clear Payroll for next period")),
      // The added commands stand in the gap between the browser and the first row, in its
      // columns, so the window keeps its first size.
      hoursReportButton(*this, smallButton("Button_5", 270, 150, "Hours Report")),
      addShiftButton(*this, smallButton("Button_4", 50, 190, "Add Shift")),
      whoIsInButton(*this, smallButton("Button_6", 450, 100, "Who Is In")) {}

void openShiftRecordsWindow(Program& p) {
    RoutineGuard guard(p.routines, "SHIFTRECORDS");
    ShiftRecordsWindow window(p.ui);
    if (window.bringToFrontIfOpen()) return;
    TimeClockStore& store = storeOf(p);
    // One look before the window opens: shifts that cannot be read get their message and no
    // window. The browser then takes the shifts at each call and holds nothing in between.
    if (const Outcome<std::int64_t> count = store.shiftCount(); !count) {
        showRefusal(p.ui, count.refusal());
        return;
    }
    std::vector<ShiftColumn> members;
    for (const auto& [column, member] : browserColumns()) members.push_back(member);
    auto source = std::make_shared<ShiftBrowseSource>(store, p.clock, std::move(members));
    source->askThrough(p.ui);
    window.shifts.setSource(std::move(source));
    window.closeButton.onPress([&ui = p.ui, name = window.name()] { ui.closeWindow(name); });
    window.payrollButton.onPress([&p] { writePayrollList(p); });
    window.clearButton.onPress([&p] { clearPayPeriod(p); });
    window.hoursReportButton.onPress([&p] { openHoursReportWindow(p); });
    window.addShiftButton.onPress([&p] { openAddShiftWindow(p); });
    window.whoIsInButton.onPress([&p] { openWhoIsInWindow(p); });
    window.define();
    window.show();
}

}  // namespace qtc
