/*
 * Empties the shift table for a new pay period once the user agrees. The store is asked for its
 * counts first, and these decide whether there is anything to clear, word the question and size
 * the progress display. The store then does the copying and removing. Each way out is returned as
 * a ClearOutcome, and clearPayPeriod turns it into a browser refresh and at most one message.
 */
#include "office/period_clear.h"

#include <string>

#include "office/shift_records.h"
#include "ui/progress.h"

namespace qtc {

namespace {

std::string shifts(std::int64_t n) { return std::to_string(n) + (n == 1 ? " shift" : " shifts"); }

// The verb follows the count: 1 gives "1 shift still open is kept for the next period", 3 gives "3
// shifts still open are kept for the next period".
std::string openKept(std::int64_t open) {
    return shifts(open) + " still open " + (open == 1 ? "is" : "are") + " kept for the next period";
}

std::string clearQuestion(const PeriodShifts& counts) {
    std::string question = "Clear the shift table for the next pay period?\n\n" +
                           shifts(counts.removed) + " will be removed";
    if (counts.kept > 0) question += "; " + openKept(counts.kept);
    return question + ".\nA dated copy of the removed shifts is kept in " + counts.keptIn +
           " first.";
}

// What a clearing of the shift table came to, told once the store has done its work.
struct ClearOutcome {
    std::string message;  // empty: nothing more to say
    bool cleared = false;
    bool refused = false;  // the clear could not be done safely: told with the warning icon
};

// Asks, then has the store keep the archived copy and clear the period.
ClearOutcome clearShiftTable(Program& p) {
    TimeClockStore& store = storeOf(p);
    const Outcome<PeriodShifts> counted = store.periodShifts();
    if (!counted) return {counted.refusal().message, false, true};
    const PeriodShifts& counts = counted.value();
    // The empty table must be ruled out before the next test. With no shifts at all, removed is 0
    // too, and the message would then speak of 0 open shifts.
    if (counts.removed + counts.kept == 0)
        return {"The shift table holds no shifts. Nothing was cleared."};
    if (counts.removed == 0) {
        return {"Every shift in the shift table is still open (" + shifts(counts.kept) +
                "), so there is nothing to clear.\nNothing was changed."};
    }
    // A No gives the default outcome, whose empty message makes clearPayPeriod end silently.
    if (!p.ui.askYesNo(clearQuestion(counts), "Clear Payroll")) return {};

    const std::int64_t total = counts.removed + counts.kept;
    ui::Progress progress(p.ui, "Copying the shifts to " + counts.keptIn + "...", total);
    int stage = 0;
    const Outcome<ClearedPeriod> cleared = store.clearPeriod(
        p.clock.now(), counts, [&](int at, std::int64_t done, std::int64_t steps) {
            // The copying text stands while `at` is 0. The first call with another value switches
            // the text and restarts the count with that stage's own number of steps.
            if (at != stage) {
                stage = at;
                progress.stage("Removing the copied shifts from the shift table...", steps);
            }
            progress.step(done);
        });
    if (!cleared) return {cleared.refusal().message, false, true};
    const ClearedPeriod& c = cleared.value();
    // The message takes its numbers from what the store reports as done, not from the counts in
    // the question.
    std::string message = "The shift table is cleared for the next pay period.\nA copy of its " +
                          shifts(c.shifts.removed) + " is kept in " + c.copy + ".";
    if (c.shifts.kept > 0) message += "\n" + openKept(c.shifts.kept) + ".";
    return {message, true};
}

}  // namespace

void clearPayPeriod(Program& p) {
    RoutineGuard guard(p.routines, "PAYROLLFILEWIPE");
    const ClearOutcome outcome = clearShiftTable(p);
    const ShiftRecordsWindow window(p.ui);
    if (outcome.cleared && window.isOpen()) window.shifts.refresh();
    if (outcome.message.empty()) return;
    if (outcome.refused) {
        p.ui.showWarning(outcome.message);
    } else {
        p.ui.showInformation(outcome.message);
    }
}

}  // namespace qtc
