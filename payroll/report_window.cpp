/*
 * Lets the user pick two days on calendars and saves the hours worked between them as a CSV file.
 * Opening the window presets both calendars and ties the save button to the routine that does the
 * work. That routine reads the days back, asks for a file name, flushes held tables, computes the
 * report and writes it, in that order. Each check that fails ends it before a later step runs.
 */
#include "payroll/report_window.h"

#include <filesystem>
#include <optional>
#include <string>

#include "commands/table_handle.h"
#include "payroll/hours_report.h"
#include "tables/routine_stack.h"
#include "ui/progress.h"

namespace qtc {

namespace {

// The tables the report reads that this program may hold with changes not yet on disk.
constexpr const char* kHeldAliases[] = {"SHIFTRECORD", "EMPLOYEE"};

// Unreadable, empty and impossible dates all come back as nullopt, so the caller has one case to
// test.
std::optional<Date> chosenDay(const ui::MonthCalendar& calendar) {
    const std::optional<Date> d = Date::fromStorage(calendar.value());
    if (!d || d->empty() || !d->valid()) return std::nullopt;
    return d;
}

ui::ControlDefinition heading(const char* name, int left, const char* text) {
    ui::ControlDefinition c = ui::makeControl(name, 15, left, 260, 20, text);
    c.bold = true;
    return c;
}

}  // namespace

HoursReportWindow::HoursReportWindow(ui::Toolkit& toolkit)
    : ui::Window(toolkit, kHoursReportWindow, "Hours Report", 600, 370),
      fromLabel(*this, heading("Label_1", 20, "From (first day)")),
      fromDay(*this, ui::makeControl("MonthCal_1", 40, 20, 260, 190)),
      toLabel(*this, heading("Label_2", 310, "To (last day)")),
      toDay(*this, ui::makeControl("MonthCal_2", 40, 310, 260, 190)),
      note(*this, ui::makeControl("Label_3", 245, 20, 550, 40,
                                  "Closed shifts of the shift table and of every earlier period "
                                  "in the archive folder, each shift counted once.")),
      saveButton(*this, ui::makeButton("Button_1", 295, 20, 150, "Save CSV")),
      closeButton(*this, ui::makeButton("Button_2", 295, 470, 100, "Close")) {}

void saveHoursReport(Program& p) {
    RoutineGuard guard(p.routines, "SAVEHOURSREPORT");
    HoursReportWindow window(p.ui);
    const std::optional<Date> from = chosenDay(window.fromDay);
    const std::optional<Date> to = chosenDay(window.toDay);
    if (!from || !to) {
        p.ui.showWarning("Choose the first and the last day of the report on the calendars.");
        return;
    }
    // Equal days pass: 15 January to 15 January is a one-day report.
    if (to->dayNumber() < from->dayNumber()) {
        p.ui.showWarning("The first day, " + isoDate(*from) + ", comes after the last day, " +
                         isoDate(*to) + ".\r\nNothing was saved.");
        return;
    }
    std::error_code ec;
    // On failure the path is empty, and the suggestion is then the bare file name.
    const std::filesystem::path folder = std::filesystem::current_path(ec);
    const std::string suggested =
        (folder / ("Hours " + isoDate(*from) + " to " + isoDate(*to) + ".csv")).string();
    const std::string path =
        p.ui.askSaveFileName("Save the hours report", suggested, "CSV files (*.csv)");
    if (path.empty()) return;

    // The report is computed from the files in the folder, so changes still held in memory must
    // reach disk first or their hours would be missed. An alias that is not found is skipped.
    for (const char* alias : kHeldAliases) {
        if (TableHandle held = TableHandle::find(p.engine, alias)) held.flush();
    }
    FileSystem& files = p.engine.fileSystem();
    HoursReportResult result;
    {
        ui::Progress progress(p.ui, "Reading the shifts for the hours report...");
        result = computeHoursReport(files, ".", *from, *to, progress.callback());
    }
    std::string why = result.error;
    // Nothing is written once the computation has failed, and its error is the one shown.
    if (why.empty()) why = writeReportFile(files, path, hoursReportCsv(result.report));
    if (!why.empty()) {
        p.ui.showWarning("The hours report was not saved: " + why + ".");
        return;
    }
    p.ui.showInformation("The hours report from " + isoDate(*from) + " to " + isoDate(*to) +
                         " was saved as\r\n" + path);
}

void openHoursReportWindow(Program& p) {
    RoutineGuard guard(p.routines, "HOURSREPORT");
    HoursReportWindow window(p.ui);
    if (window.bringToFrontIfOpen()) return;
    window.saveButton.onPress([&p] { saveHoursReport(p); });
    // The name is captured by value because the local window object is gone once this function
    // returns; the program and its toolkit are held by reference and must outlive the handlers.
    window.closeButton.onPress([&ui = p.ui, name = window.name()] { ui.release(name); });
    window.define();
    const DateTime now = p.clock.now();
    const Date today{now.year, now.month, now.day};
    // On 15 January the calendars start at 1 and 15 January.
    window.fromDay.setValue(Date{now.year, now.month, 1}.storageText());
    window.toDay.setValue(today.storageText());
    window.show();
}

}  // namespace qtc
