#pragma once
// Hours Report: the window reportscr, reached from SHIFTS RECORDED, where the first and the last
// day of a range are chosen on two calendars, weekly overtime is set (kept in the settings file,
// see payroll/report_settings.h), the figures are shown in a table and the hours report is saved
// as a CSV file.

#include <memory>
#include <string>
#include <vector>

#include "commands/program.h"
#include "ui/window.h"

namespace qtc {

inline constexpr const char* kHoursReportWindow = "reportscr";

// The rows the window's table shows: the report's rows, with the regular and overtime columns
// blank when no overtime was asked for. Shown only; nothing in it is edited.
class ReportFigures : public ui::BrowseSource {
  public:
    void setRows(std::vector<std::vector<std::string>> rows) { rows_ = std::move(rows); }
    std::int64_t rowCount() override { return static_cast<std::int64_t>(rows_.size()); }
    std::string cell(std::int64_t row, int column) override;
    std::string editText(std::int64_t row, int column) override { return cell(row, column); }
    bool isDeleted(std::int64_t) override { return false; }
    std::string setCell(std::int64_t, int, const std::string&) override {
        return "The figures of the hours report cannot be changed here.";
    }
    void markDeleted(std::int64_t) override {}

  private:
    std::vector<std::vector<std::string>> rows_;
};

struct HoursReportWindow : ui::Window {
    explicit HoursReportWindow(ui::Toolkit& toolkit);
    ui::Label fromLabel;
    ui::MonthCalendar fromDay;
    ui::Label toLabel;
    ui::MonthCalendar toDay;
    ui::Label overtimeLabel;
    ui::TextBox eOvertimeAfter;  // weekly hours before overtime; empty: no overtime
    ui::Label weekLabel;
    ui::ComboBox cWeekStarts;
    ui::Label rateLabel;
    ui::TextBox eOvertimeRate;
    ui::Button showButton, saveButton, closeButton;
    ui::Browse figures;
    ui::Label note;  // what the table leaves out: the overtime rule, renames, shifts to check
};

// SHIFTS RECORDED's "Hours Report" button. Shows reportscr with the range from the first day
// of this month to today and the overtime settings of p.settingsFile, and returns once it has
// closed; a second call while it is open brings it to the front.
void openHoursReportWindow(Program& p);

// "Show Figures": computes the report of the days and the overtime settings chosen over the
// tables in the working folder (the program's own pending changes written first) and shows its
// rows in the table and its notes under it; keeps valid settings in p.settingsFile. False, with
// a message, when the choices cannot be used or the tables cannot be read.
bool showHoursFigures(Program& p, ReportFigures& figures);

// "Save CSV": shows the figures as "Show Figures" does, then asks where to save and writes the
// CSV; the message says where it went or why nothing was written.
void saveHoursReport(Program& p, ReportFigures& figures);

}  // namespace qtc
