/*
 * Runs the Hours Report window, from its choices to the table of figures and the CSV file.
 * openHoursReportWindow sets up the controls and ties the buttons to one shared ReportFigures,
 * which feeds the table. Show and Save both go through figuresOfWindow, which checks the choices,
 * keeps the overtime settings, makes the report and fills the table; Save then writes that same
 * report to a file. Pending table changes have to be flushed before the report is made, since it
 * is read from the files.
 */
#include "office/report_window.h"

#include <cctype>
#include <filesystem>
#include <optional>
#include <string>

#include "base/routine_stack.h"
#include "office/hours_report.h"
#include "office/report_settings.h"
#include "store/dbf/store_as_tables.h"
#include "store/dbf/table_handle.h"
#include "ui/progress.h"

namespace qtc {

namespace {

// The tables the report reads that this program may hold with changes not yet on disk.
constexpr const char* kHeldAliases[] = {"SHIFTRECORD", "EMPLOYEE"};

// The table's columns: the CSV's, with the regular and overtime hours always present.
constexpr int kRegularColumn = 3;
// Has to equal the number of columns in figuresTable, as ReportFigures::cell gives empty text for
// any column from this one on.
constexpr int kReportColumns = 7;

// Turns unreadable, empty and impossible dates alike into nullopt, so what gets through meets
// computeHoursReport's demand for valid, non-empty dates.
std::optional<Date> chosenDay(const ui::MonthCalendar& calendar) {
    const std::optional<Date> d = Date::fromStorage(calendar.value());
    if (!d || d->empty() || !d->valid()) return std::nullopt;
    return d;
}

ui::ControlDefinition heading(const char* name, int top, int left, int width, const char* text) {
    ui::ControlDefinition c = ui::makeControl(name, top, left, width, 20, text);
    c.bold = true;
    return c;
}

ui::ControlDefinition numberBox(const char* name, int top, int left) {
    ui::ControlDefinition c = ui::makeControl(ui::ControlKind::TextBox, name, top, left, 80, 24);
    c.numeric = true;
    c.maxLength = 8;
    return c;
}

ui::ControlDefinition figuresTable() {
    ui::ControlDefinition c =
        ui::makeControl(ui::ControlKind::Browse, "Browse_1", 300, 20, 720, 250);
    // The order is that of the cells from hoursReportRows with overtime, since cells are matched
    // to columns by position alone. Counting from 0, Regular Hours is column 3, which
    // kRegularColumn must follow.
    c.columns = {{"Employee", 200, "NAME"},
                 {"Shifts", 60, "SHIFTS"},
                 {"Hours", 75, "HOURS"},
                 {"Regular Hours", 100, "REGULAR"},
                 {"Overtime Hours", 105, "OVERTIME"},
                 {"Pay Rate", 75, "PAYRATE"},
                 {"Gross Pay", 85, "GROSSPAY"}};
    c.readOnly = true;
    return c;
}

// Listed from 0 to 6, so the choices run from Sunday to Saturday, and a chosen name can be turned
// back into its number by parseWeekday.
std::vector<std::string> weekdayNames() {
    std::vector<std::string> names;
    names.reserve(7);
    for (int d = 0; d < 7; ++d) names.emplace_back(weekdayName(d));
    return names;
}

// The settings as the window's boxes hold them.
ReportSettings settingsShown(const HoursReportWindow& window) {
    ReportSettings s;
    s.overtimeAfter = window.eOvertimeAfter.value();
    s.weekStarts = window.cWeekStarts.value();
    s.overtimeRate = window.eOvertimeRate.value();
    return s;
}

// The overtime rule of the boxes: nullopt for none (an empty hours box); "" in *refusal or why
// it cannot be used. An empty rate box is the usual 1.5.
std::optional<OvertimeRule> overtimeRuleOf(const ReportSettings& s, std::string* refusal) {
    // A box of blanks counts as empty. The week start and the rate are then not looked at, so an
    // unusable rate raises no message while overtime is off.
    if (s.overtimeAfter.find_first_not_of(' ') == std::string::npos) return std::nullopt;
    if (std::string why = overtimeHoursRefusal(s.overtimeAfter); !why.empty()) {
        *refusal = why;
        return std::nullopt;
    }
    OvertimeRule rule;
    // The result is dereferenced without a test because the refusal check above has already turned
    // away text that is not a usable number.
    rule.after = *Decimal::parseTyped(s.overtimeAfter);
    // A day name that cannot be read falls back to 0, Sunday, without a message.
    rule.weekStart = parseWeekday(s.weekStarts).value_or(0);
    if (s.overtimeRate.find_first_not_of(' ') != std::string::npos) {
        if (std::string why = overtimeRateRefusal(s.overtimeRate); !why.empty()) {
            *refusal = why;
            return std::nullopt;
        }
        rule.rate = *Decimal::parseTyped(s.overtimeRate);
    }
    return rule;
}

// The report of the window's choices, shown in its table; nullopt after a message saying why
// there is none. `doing` names what was asked in the message ("shown", "saved").
std::optional<HoursReport> figuresOfWindow(Program& p, ReportFigures& figures, const char* doing) {
    // This object is not defined or shown; it serves to reach the controls of the window that
    // openHoursReportWindow put up.
    HoursReportWindow window(p.ui);
    const std::optional<Date> from = chosenDay(window.fromDay);
    const std::optional<Date> to = chosenDay(window.toDay);
    if (!from || !to) {
        p.ui.showWarning("Choose the first and the last day of the report on the calendars.");
        return std::nullopt;
    }
    // Equal days pass, giving a report of a single day.
    if (to->dayNumber() < from->dayNumber()) {
        p.ui.showWarning("The first day, " + isoDate(*from) + ", comes after the last day, " +
                         isoDate(*to) + ".\nNothing was " + doing + ".");
        return std::nullopt;
    }
    const ReportSettings settings = settingsShown(window);
    std::string refusal;
    const std::optional<OvertimeRule> overtime = overtimeRuleOf(settings, &refusal);
    if (!refusal.empty()) {
        // Refusals are worded for the middle of a sentence, and here one opens the message. The
        // cast to unsigned char is needed because toupper is undefined for negative values other
        // than EOF.
        refusal[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(refusal[0])));
        p.ui.showWarning(refusal + ".\nNothing was " + doing + ".");
        return std::nullopt;
    }
    // Kept as soon as they are used, so the window opens with them next time.
    if (!p.settingsFile.empty() && readReportSettings(p.settingsFile) != settings) {
        if (const std::string why =
                saveReportSettings(p.settingsFile, settings, p.engine.fileSystem());
            !why.empty())
            p.ui.showWarning("The overtime settings could not be kept: " + why + ".");
    }

    // Without this, shifts or employees changed in this program but not yet written out would be
    // missing from the report. An alias that is not open is passed over.
    for (const char* alias : kHeldAliases) {
        if (TableHandle held = TableHandle::find(p.engine, alias)) held.flush();
    }
    // A store other than the data folder's tables (a database) is read once into tables of a
    // private folder, and the report made there follows the folder's rules to the byte.
    std::optional<PrivateFolder> copy;
    // The current folder, used when there is no separate store; saveHoursReport also suggests the
    // current folder for its file.
    std::string folder = ".";
    HoursReportResult result;
    if (p.store != nullptr) {
        copy.emplace();
        result.error = copy->path().empty() ? "no temporary folder could be made"
                                            : writeStoreAsTables(*p.store, p.clock, copy->path());
        folder = copy->path();
    }
    // The error text doubles as the state: it is still empty here unless making the copy failed,
    // and in that case the report is skipped and the copy's error is the one shown.
    if (result.ok()) {
        ui::Progress progress(p.ui, "Reading the shifts for the hours report...");
        result = computeHoursReport(p.engine.fileSystem(), folder, *from, *to, overtime,
                                    progress.callback());
    }
    if (!result.ok()) {
        // Old figures must not stay beside dates they do not belong to, so the table and the note
        // are emptied. The refusals further up return before this and leave the earlier figures in
        // place.
        figures.setRows({});
        window.figures.refresh();
        p.ui.setValue(kHoursReportWindow, window.note.name(), "");
        p.ui.showWarning("The hours report was not " + std::string(doing) + ": " + result.error +
                         ".");
        return std::nullopt;
    }
    std::vector<std::vector<std::string>> rows = hoursReportRows(result.report);
    if (!overtime) {
        // Rows without overtime have five cells, the table seven columns. Two empty cells put in
        // at index 3 move the pay rate from 3 to 5 and the gross pay from 4 to 6, under their own
        // headings.
        for (auto& cells : rows) cells.insert(cells.begin() + kRegularColumn, 2, std::string());
    }
    figures.setRows(std::move(rows));
    window.figures.refresh();
    std::string notes;
    // The line break goes before each line but the first, so the note neither starts nor ends with
    // an empty line.
    for (const std::string& line : hoursReportNotes(result.report))
        notes += (notes.empty() ? "" : "\n") + line;
    if (!result.report.unknownNames.empty()) {
        notes += std::string(notes.empty() ? "" : "\n") +
                 "The rows after Total are names without an employee record.";
    }
    // Set even when there are no notes, which clears the opening text or the notes of the report
    // before.
    p.ui.setValue(kHoursReportWindow, window.note.name(), notes);
    // The move is spelled out because a member of a local variable is not moved from by itself on
    // return; without it the whole report would be copied.
    return std::move(result.report);
}

}  // namespace

// Rows count from 1 and columns from 0, so row 1 is rows_[0]. Positions outside the table and
// cells a short row lacks give empty text instead of reading past the end.
std::string ReportFigures::cell(std::int64_t row, int column) {
    if (row < 1 || row > rowCount() || column < 0 || column >= kReportColumns) return {};
    const std::vector<std::string>& cells = rows_[static_cast<std::size_t>(row - 1)];
    return static_cast<std::size_t>(column) < cells.size() ? cells[static_cast<std::size_t>(column)]
                                                           : std::string();
}

// Positions are given as top, then left. The calendars span 20 to 280 and 300 to 560 across,
// leaving the settings the strip from 585. Downwards the calendars end at 230, the buttons start
// at 250, the table fills 300 to 550 and the note 560 to 640, within a height of 660. Moving one
// part means checking its neighbours.
HoursReportWindow::HoursReportWindow(ui::Toolkit& toolkit)
    : ui::Window(toolkit, kHoursReportWindow, "Hours Report", 760, 660),
      fromLabel(*this, heading("Label_1", 15, 20, 260, "From (first day)")),
      fromDay(*this, ui::makeControl("MonthCal_1", 40, 20, 260, 190)),
      toLabel(*this, heading("Label_2", 15, 300, 260, "To (last day)")),
      toDay(*this, ui::makeControl("MonthCal_2", 40, 300, 260, 190)),
      overtimeLabel(*this, ui::makeControl("Label_4", 40, 585, 160, 36,
                                           "Overtime after (hours a week; empty: none)")),
      eOvertimeAfter(*this, numberBox("eOvertimeAfter", 78, 585)),
      weekLabel(*this, ui::makeControl("Label_5", 112, 585, 160, 20, "Weeks start on")),
      cWeekStarts(*this,
                  ui::makeControl(ui::ControlKind::ComboBox, "cWeekStarts", 134, 585, 140, 26)),
      rateLabel(*this, ui::makeControl("Label_6", 170, 585, 160, 36,
                                       "Overtime paid at (times the pay rate)")),
      eOvertimeRate(*this, numberBox("eOvertimeRate", 208, 585)),
      showButton(*this, ui::makeButton("Button_3", 250, 20, 150, "Show Figures")),
      saveButton(*this, ui::makeButton("Button_1", 250, 185, 150, "Save CSV")),
      closeButton(*this, ui::makeButton("Button_2", 250, 640, 100, "Close")),
      figures(*this, figuresTable()),
      note(*this, ui::makeControl("Label_3", 560, 20, 720, 80,
                                  "Closed shifts of the shift table and of every earlier period "
                                  "in the archive folder, each shift counted once.")) {
    cWeekStarts.setChoices(weekdayNames());
}

// False means that a message has already told the user why there are no figures, so a caller need
// not show another.
bool showHoursFigures(Program& p, ReportFigures& figures) {
    RoutineGuard guard(p.routines, "SHOWHOURSREPORT");
    return figuresOfWindow(p, figures, "shown").has_value();
}

void saveHoursReport(Program& p, ReportFigures& figures) {
    RoutineGuard guard(p.routines, "SAVEHOURSREPORT");
    // The report is made afresh from the present choices, not taken from the table, so changes
    // made since the last Show are in the file. The table is filled again on the way and agrees
    // with it.
    const std::optional<HoursReport> report = figuresOfWindow(p, figures, "saved");
    if (!report) return;
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::current_path(ec);
    const std::string range = isoDate(report->from) + " to " + isoDate(report->to);
    const std::string suggested = (folder / ("Hours " + range + ".csv")).string();
    const std::string path =
        p.ui.askSaveFileName("Save the hours report", suggested, "CSV files (*.csv)");
    // Without a file name nothing is written or said, but the table keeps the new figures.
    if (path.empty()) return;
    if (const std::string why =
            writeReportFile(p.engine.fileSystem(), path, hoursReportCsv(*report));
        !why.empty()) {
        p.ui.showWarning("The hours report was not saved: " + why + ".");
        return;
    }
    p.ui.showInformation("The hours report from " + isoDate(report->from) + " to " +
                         isoDate(report->to) + " was saved as\n" + path);
}

void openHoursReportWindow(Program& p) {
    RoutineGuard guard(p.routines, "HOURSREPORT");
    HoursReportWindow window(p.ui);
    // A window already open keeps its dates and figures; everything below would set them anew.
    if (window.bringToFrontIfOpen()) return;
    // Shared because the table and both button handlers use it after this function has returned.
    // The handlers hold the program itself by reference, so it has to outlive the window.
    auto figures = std::make_shared<ReportFigures>();
    window.figures.setSource(figures);
    window.showButton.onPress([&p, figures] { showHoursFigures(p, *figures); });
    window.saveButton.onPress([&p, figures] { saveHoursReport(p, *figures); });
    // The name is copied into the handler because the local window object is gone by the time the
    // button is pressed.
    window.closeButton.onPress([&ui = p.ui, name = window.name()] { ui.closeWindow(name); });
    window.define();
    // The text given in the constructor speaks of the archive folder, which does not fit a
    // separate store, so it is replaced before the window is shown.
    if (p.store != nullptr) {
        p.ui.setValue(
            kHoursReportWindow, window.note.name(),
            "Closed shifts of the shift table and of every earlier period kept in the database, "
            "each shift counted once.");
    }
    const DateTime now = p.clock.now();
    const Date today{now.year, now.month, now.day};
    // The range offered is the current month up to today: on the 17th it runs from the 1st to the
    // 17th, and on the 1st both calendars show the same day.
    window.fromDay.setValue(Date{now.year, now.month, 1}.storageText());
    window.toDay.setValue(today.storageText());
    const ReportSettings kept =
        p.settingsFile.empty() ? ReportSettings{} : readReportSettings(p.settingsFile);
    window.eOvertimeAfter.setValue(kept.overtimeAfter);
    // Going through the weekday number turns a short form such as "sun" into "Sunday", spelled as
    // in the list of choices; an unreadable name shows as Sunday.
    window.cWeekStarts.setValue(weekdayName(parseWeekday(kept.weekStarts).value_or(0)));
    window.eOvertimeRate.setValue(kept.overtimeRate);
    window.show();
}

}  // namespace qtc
