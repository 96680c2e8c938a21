#pragma once
// The rules about shifts that every store and command share: where a shift lies on the wall
// clock and whether two shifts of one person overlap.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "store/records.h"
#include "store/time_clock_store.h"

namespace qtc {

// A stretch of wall-clock time in minutes (days since 1970 x 1440 + minute of the day); `to`
// is kOpenEnd for a shift still open.
struct WallSpan {
    static constexpr std::int64_t kOpenEnd = INT64_MAX;
    std::int64_t from = 0;
    std::int64_t to = kOpenEnd;
};

// Where `s` lies: a closed one from its start to its end (the end day found from its stored
// hours), an open one from its start onwards. nullopt for a shift whose date or times do not
// read (edited by hand): it cannot be placed.
std::optional<WallSpan> wallSpanOf(const Shift& s);

// A new shift from `date` at `start` to `endDate` at `end` (both "HH:MM:SS" that read).
WallSpan wallSpanOf(const Date& date, const std::string& start, const Date& endDate,
                    const std::string& end);

// The text naming `other` when it overlaps `span`: "the shift of "Bob" on 01/14/16 from
// 09:00:00 to 17:00:00" or "the open shift of "Bob" that started on ..."; nullopt when it does
// not overlap or cannot be placed. `other` must be a shift of the same person, not deleted.
std::optional<std::string> overlapWith(const Shift& other, const WallSpan& span);

// A closed shift whose HOURS hold 0 though its start and end times (on one day, or over
// midnight when the end is earlier) give hours that show at the field's `decimals`: END SHIFT
// found its hours too large for the field and left them to the office, or someone set them to 0
// by hand. Either way the office must look. The end day is not stored, so a shift left open for
// whole days to the minute is not told apart from one of no time.
bool hoursLeftToOffice(const Decimal& hours, int decimals, std::string_view start,
                       std::string_view end);

}  // namespace qtc

namespace qtc {

// How Add Shift refuses, the same for every store.
inline constexpr const char* kNoShiftAdded = "\nNo shift was added.";
std::string nameTooLongToAdd(const std::string& name);
std::string overlapsRefusal(const std::string& overlap);

}  // namespace qtc

// ---------------------------------------------------------------------------------------------
// Corrections: a shift added, changed in the browser or restored is checked as START SHIFT
// checks a shift, against the shift table and every archived period, by these rules. A backend
// reads what it holds and asks them; it writes nothing they refuse.

namespace qtc {

// "HH:MM" or "HH:MM:SS" on the 24-hour clock (a single hour digit is taken as "0H") as the
// "HH:MM:SS" a shift stores; nullopt for anything else ("4:30pm", "25:00", "").
std::optional<std::string> timeToStore(std::string_view typed);
// Why a typed time is refused, ending with `outcome` ("\nNo shift was added.").
std::string notATimeOfDay(std::string_view typed, std::string_view outcome);

// The question as the office reads it: `headline`, then the shift's day and times ("01/14/16
// from 22:00:00 to 06:30:00, ends the next day") and "8 Hours and 30 Minutes: 8.50 hours will
// be stored." Add Shift and the browser ask it in this one form.
std::string hoursQuestionText(const std::string& headline, const Shift& s, bool endsNextDay,
                              std::int64_t minutes);
// The browser's question for `q`: closing a shift, or its new hours.
std::string changeQuestionText(const HoursQuestion& q, const Decimal& oldHours);

// What a backend must do for one change of a stored shift.
struct ShiftChangePlan {
    Shift after;  // the shift as it will be stored
    std::optional<std::int64_t>
        workedMinutes;                      // HOURS from the times: stored exactly, rounded once
    std::optional<HoursQuestion> question;  // asked before anything is stored
    // The checks against the other shifts of after.name: where `after` lies (nullopt: it
    // cannot be placed, or nothing that places it changed), and whether its being open counts.
    std::optional<WallSpan> span;
    bool openCounts = false;
};

// Plans `change` of `before` (a stored shift, record number set) with the store's `limits` at
// `now`; the refusal (ending "\nThe shift keeps its old value.") when the change itself is
// wrong: a name too long, hours typed into a shift still open, times whose hours do not fit, a
// shift that would start after now. A shift marked deleted counts nowhere: its change is
// stored as asked, unchecked.
Outcome<ShiftChangePlan> planShiftChange(const Shift& before, const ShiftChange& change,
                                         const StoreLimits& limits, const DateTime& now);

// Plans the restore of `deleted` at `now`: the shift unmarked, checked as a new one. The
// refusal ends "\nThe shift stays marked deleted."
Outcome<ShiftChangePlan> planRestore(const Shift& deleted, const DateTime& now);

// Whether `s` starts after `now` (to the minute): a shift not yet worked cannot be added,
// restored or moved there. The refusal, ending with `outcome`; nullopt when it does not.
std::optional<Refusal> startsAfterNow(const Shift& s, const DateTime& now,
                                      std::string_view outcome);

// Why `plan` cannot be stored beside `other`, a shift of the same name in the shift table (not
// `plan.after` itself, not deleted): it overlaps it, or both would be open. The refusal ends
// with `outcome`; nullopt when they stand together.
std::optional<Refusal> conflictInTable(const ShiftChangePlan& plan, const Shift& other,
                                       std::string_view outcome);
// The same for `other`, a shift of the same name kept in the archived period `period` (the
// archive copy's file name). Only its closed shifts count.
std::optional<Refusal> conflictInArchive(const WallSpan& span, const Shift& other,
                                         const std::string& period, std::string_view outcome);

// A deleted or restored shift in a few words for the audit trail: name, date, times, hours
// ("Ann 2016-01-12 09:00:00-17:00:00 7.50"); `hoursStored` false for a blank HOURS.
std::string shiftSummary(const Shift& s, bool hoursStored);

inline constexpr const char* kKeepsOldValue = "\nThe shift keeps its old value.";
inline constexpr const char* kStaysDeleted = "\nThe shift stays marked deleted.";
// The record asked for is beyond the table (a clear or another terminal took it away).
inline constexpr const char* kNoSuchShift =
    "This shift is no longer in the table, so nothing was changed.";

}  // namespace qtc
