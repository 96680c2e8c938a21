/*
 * Lists the shifts open now in a read-only window and keeps the list current while it is shown.
 * One source object, shared by the browser, the line under it and the Refresh button, holds the
 * rows, the summary text and the time of the last read. A look at the row count or the summary
 * asks the store again once that read is too old, while cells come from the kept rows. A new read
 * raises a flag, and the summary line takes it to redraw the browser.
 */
#include "office/who_is_in.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include "base/routine_stack.h"
#include "store/time_clock_store.h"
#include "store/worked_time.h"

namespace qtc {
namespace {

ui::ControlDefinition listDefinition() {
    // openWhoIsInWindow redraws the list by this literal name, so the two must change together.
    ui::ControlDefinition browse = ui::makeControl("Browse_1", 10, 20, 400, 240);
    // The position here, from 0, is the column number cell() switches on; reordering one without
    // the other puts texts under the wrong titles.
    browse.columns = {{"Name", 150, "NAME"}, {"Started", 125, "START"}, {"Hours So Far", 95, ""}};
    return browse;
}

// The list as the store gives it, kept until it is older than kWhoIsInRefresh or asked afresh.
class PresentSource : public ui::BrowseSource {
  public:
    explicit PresentSource(Program& p) : p_(p) {}

    std::int64_t rowCount() override {
        readIfStale();
        return static_cast<std::int64_t>(rows_.size());
    }
    std::string cell(std::int64_t row, int column) override {
        // Rows count from 1: with 3 rows, row 3 is rows_[2], and rows 0 and 4 give an empty text,
        // as does a row asked for after the list shrank.
        if (row < 1 || row > static_cast<std::int64_t>(rows_.size())) return {};
        const PresentRow& r = rows_[static_cast<std::size_t>(row - 1)];
        switch (column) {
            case 0:
                return r.name;
            case 1:
                return r.started;
            default:
                return r.soFar;
        }
    }
    std::string editText(std::int64_t row, int column) override { return cell(row, column); }
    bool isDeleted(std::int64_t) override { return false; }
    std::string setCell(std::int64_t, int, const std::string&) override {
        return "This list only shows who is in; change shifts in SHIFTS RECORDED.";
    }
    void markDeleted(std::int64_t) override {}
    bool readOnly() const override { return true; }

    // The next look asks the store again.
    void forget() { readAt_.reset(); }
    const std::string& summary() {
        readIfStale();
        return summary_;
    }
    // True once after the rows were read again, so the window redraws them.
    bool takeChanged() { return std::exchange(changed_, false); }

  private:
    void readIfStale() {
        const DateTime now = p_.clock.now();
        // Read at 13:45:07, the rows still serve at 13:45:36 (29 s) and are read again at 13:45:37
        // (30 s). A negative age means the clock was set back; without that test the old rows
        // would stay until it caught up.
        if (readAt_ && secondsBetween(*readAt_, now) < kWhoIsInRefresh.count() &&
            secondsBetween(*readAt_, now) >= 0)
            return;
        // Noted before the store answers, so a refusal also stands for the full interval instead
        // of being asked for again at each look.
        readAt_ = now;
        changed_ = true;
        Outcome<std::vector<Shift>> open = storeOf(p_).openShifts();
        if (!open) {
            rows_.clear();
            summary_ = open.refusal().message;
            return;
        }
        rows_ = presentRows(std::move(open.value()), now);
        summary_ = presentSummary(rows_.size(), now);
    }
    static long long secondsBetween(const DateTime& a, const DateTime& b) {
        const auto at = [](const DateTime& t) {
            // Counting from the day number keeps the difference right over midnight: 23:59:50 to
            // 00:00:20 is 30 seconds.
            return Date{t.year, t.month, t.day}.dayNumber() * 86400LL + t.hour * 3600LL +
                   t.minute * 60LL + t.second;
        };
        return at(b) - at(a);
    }

    Program& p_;
    std::vector<PresentRow> rows_;
    std::string summary_;
    // Empty before the first read and after forget(); either way the next look reads.
    std::optional<DateTime> readAt_;
    bool changed_ = false;
};

}  // namespace

std::vector<PresentRow> presentRows(std::vector<Shift> open, const DateTime& now) {
    // Sorts its own copy; a name with several open shifts has them ordered by date text, then by
    // start.
    std::sort(open.begin(), open.end(), [](const Shift& a, const Shift& b) {
        if (a.name != b.name) return a.name < b.name;
        if (a.date.storageText() != b.date.storageText())
            return a.date.storageText() < b.date.storageText();
        return a.start < b.start;
    });
    const Date today{now.year, now.month, now.day};
    const std::string time = timeOfDayText(now);
    std::vector<PresentRow> rows;
    rows.reserve(open.size());
    for (const Shift& s : open) {
        const std::int64_t minutes = workedMinutes(s.date, s.start, today, time);
        // The minutes are padded by hand: 485 minutes become "8:05", not "8:5".
        rows.push_back({s.name, s.date.displayText() + " " + s.start,
                        std::to_string(minutes / 60) + ":" + (minutes % 60 < 10 ? "0" : "") +
                            std::to_string(minutes % 60)});
    }
    return rows;
}

std::string presentSummary(std::size_t count, const DateTime& asOf) {
    const std::string n = count == 0   ? std::string("No shift is")
                          : count == 1 ? std::string("1 shift is")
                                       : std::to_string(count) + " shifts are";
    return n + " open (as of " + timeOfDayText(asOf) + ").";
}

WhoIsInWindow::WhoIsInWindow(ui::Toolkit& toolkit)
    : ui::Window(toolkit, kWhoIsInWindow, "Who Is In Now", 440, 380),
      list(*this, listDefinition()),
      summary(*this, ui::makeControl("Label_1", 260, 20, 400, 20)),
      refreshButton(*this, ui::makeButton("Button_1", 290, 20, 100, "Refresh")),
      closeButton(*this, ui::makeButton("Button_2", 290, 310, 100, "Close Window")) {}

void openWhoIsInWindow(Program& p) {
    RoutineGuard guard(p.routines, "WHOISIN");
    WhoIsInWindow window(p.ui);
    if (window.bringToFrontIfOpen()) return;
    auto source = std::make_shared<PresentSource>(p);
    // Read once before the window is made, so it opens with the rows already there.
    source->summary();
    source->takeChanged();
    window.list.setSource(source);
    // The line under the list is looked at often; when the rows were read again meanwhile (half
    // a minute passed) the list is redrawn with them.
    window.summary.setLiveText([&p, source, name = window.name()] {
        // summary() must come before takeChanged(), since it is what may read and raise the flag.
        // The redraw finds the rows fresh, so it starts no further read.
        std::string text = source->summary();
        if (source->takeChanged() && p.ui.isDefined(name)) p.ui.refresh(name, "Browse_1");
        return text;
    });
    window.refreshButton.onPress([&p, source, name = window.name()] {
        source->forget();
        p.ui.refresh(name, "Browse_1");
    });
    window.closeButton.onPress([&ui = p.ui, name = window.name()] { ui.closeWindow(name); });
    window.define();
    window.show();
}

}  // namespace qtc
