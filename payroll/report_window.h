#pragma once
// Hours Report: the window reportscr, reached from SHIFTS RECORDED, where the first and the last
// day of a range are chosen on two calendars and the hours report is saved as a CSV file.

#include "commands/program.h"
#include "ui/window.h"

namespace qtc {

inline constexpr const char* kHoursReportWindow = "reportscr";

struct HoursReportWindow : ui::Window {
    explicit HoursReportWindow(ui::Toolkit& toolkit);
    ui::Label fromLabel;
    ui::MonthCalendar fromDay;
    ui::Label toLabel;
    ui::MonthCalendar toDay;
    ui::Label note;
    ui::Button saveButton, closeButton;
};

// SHIFTS RECORDED's "Hours Report" button. Shows reportscr with the range from the first day
// of this month to today and returns once it has closed; a second call while it is open brings
// it to the front.
void openHoursReportWindow(Program& p);

// "Save CSV": asks where to save, computes the report of the days chosen over the tables in
// the working folder (the program's own pending changes written first) and writes the CSV;
// the message says where it went or why nothing was written.
void saveHoursReport(Program& p);

}  // namespace qtc
