#include "office/shift_browse_source.h"

#include <algorithm>
#include <utility>

#include "base/field_text.h"
#include "commands/program.h"
#include "store/messages.h"
#include "store/shift_rules.h"

namespace qtc {

namespace {

// Records read at once around the one asked for: a screenful and the rows either side of it.
constexpr std::int64_t kWindowRecords = 128;
constexpr std::int64_t kWindowLead = 32;

struct Typed {
    ShiftChange change;
    std::string refusal;  // empty when `change` is to be stored
};

Typed refuse(std::string message) { return {{}, std::move(message) + kKeepsOldValue}; }

// A decimal comma is the decimal point: "8,5" is 8.5 (only when no point was typed).
std::string withDecimalPoint(std::string text) {
    if (text.find('.') == std::string::npos) {
        const auto comma = text.find(',');
        if (comma != std::string::npos) text[comma] = '.';
    }
    return text;
}

// The change `text` typed into `column` asks for, or the message refusing it. A date's
// two-digit year is read nearest to `near`.
Typed changeFor(ShiftColumn column, const std::string& text, const Date& near,
                const StoreLimits& limits) {
    if (hasControlCharacter(text))
        return refuse("A line break, tab or other control character cannot be stored.");
    Typed t;
    switch (column) {
        case ShiftColumn::Name: {
            std::string name(trimRight(text));
            if (name.empty()) return refuse("A shift without a name is never paid.");
            t.change.name = std::move(name);
            return t;
        }
        case ShiftColumn::Date: {
            auto d = Date::fromDisplay(text, near);
            if (!d || !d->valid())
                return refuse(inQuotes(text) +
                              " is not a date. Type it as MM/DD/YY, for example 01/15/16.");
            t.change.date = *d;
            return t;
        }
        case ShiftColumn::Start:
        case ShiftColumn::End: {
            const auto time = timeToStore(text);
            if (!time) return {{}, notATimeOfDay(text, kKeepsOldValue)};
            (column == ShiftColumn::Start ? t.change.start : t.change.end) = *time;
            return t;
        }
        case ShiftColumn::Hours: {
            bool tooLong = false;
            auto d = Decimal::parseTyped(withDecimalPoint(text), &tooLong);
            if (!d && !tooLong) return refuse(inQuotes(text) + " is not a number.");
            if (!d || !d->fieldText(limits.hoursWidth, limits.hoursDecimals))
                return refuse(inQuotes(text) +
                              " does not fit the HOURS field, which holds at most " +
                              Decimal::largestText(limits.hoursWidth, limits.hoursDecimals) + ".");
            t.change.hours = *d;
            return t;
        }
    }
    return refuse("This field cannot be edited.");
}

bool sameQuestion(const HoursQuestion& a, const HoursQuestion& b) {
    const Shift& x = a.after;
    const Shift& y = b.after;
    return a.endsNextDay == b.endsNextDay && a.minutes == b.minutes && a.closes == b.closes &&
           x.record == y.record && x.name == y.name && x.date == y.date && x.start == y.start &&
           x.end == y.end && x.done == y.done && x.hours == y.hours && x.deleted == y.deleted;
}

}  // namespace

ShiftBrowseSource::ShiftBrowseSource(TimeClockStore& store, const Clock& clock,
                                     std::vector<ShiftColumn> columns)
    : store_(store), clock_(clock), columns_(std::move(columns)), limits_(store.limits()) {}

void ShiftBrowseSource::forget() {
    window_.clear();
    first_ = 0;
    failedAt_ = 0;
}

std::int64_t ShiftBrowseSource::rowCount() {
    forget();
    const Outcome<std::int64_t> count = store_.shiftCount();
    return count ? count.value() : 0;
}

const Shift* ShiftBrowseSource::shiftAt(std::int64_t row) {
    if (row < 1) return nullptr;
    if (row >= first_ && row < first_ + static_cast<std::int64_t>(window_.size()))
        return &window_[static_cast<std::size_t>(row - first_)];
    const std::int64_t first = std::max<std::int64_t>(1, row - kWindowLead);
    // A window that could not be read is not asked for again at every paint.
    if (failedAt_ == first) return nullptr;
    Outcome<std::vector<Shift>> read = store_.shiftsFrom(first, kWindowRecords);
    if (!read) {
        window_.clear();
        failedAt_ = first;
        return nullptr;
    }
    first_ = first;
    window_ = std::move(read.value());
    failedAt_ = 0;
    if (row >= first_ + static_cast<std::int64_t>(window_.size())) return nullptr;
    return &window_[static_cast<std::size_t>(row - first_)];
}

std::string ShiftBrowseSource::display(const Shift& s, int column) const {
    if (column < 0 || column >= static_cast<int>(columns_.size())) return {};
    switch (columns_[static_cast<std::size_t>(column)]) {
        case ShiftColumn::Name:
            return s.name;
        case ShiftColumn::Date:
            return s.date.displayText();
        case ShiftColumn::Start:
            return s.start;
        case ShiftColumn::End:
            return s.end;
        case ShiftColumn::Hours:
            return s.hours.rounded(limits_.hoursDecimals).trimmedText();
    }
    return {};
}

std::string ShiftBrowseSource::cell(std::int64_t row, int column) {
    const Shift* s = shiftAt(row);
    return s != nullptr ? display(*s, column) : std::string{};
}

std::string ShiftBrowseSource::editText(std::int64_t row, int column) {
    // The editor starts with what the cell shows; every display form reads back unchanged.
    return cell(row, column);
}

bool ShiftBrowseSource::isDeleted(std::int64_t row) {
    const Shift* s = shiftAt(row);
    return s != nullptr && s->deleted;
}

std::string ShiftBrowseSource::setCell(std::int64_t row, int column, const std::string& text) {
    waiting_.reset();
    if (column < 0 || column >= static_cast<int>(columns_.size())) return {};
    // What the shift holds now, whatever this browser showed.
    const Outcome<std::vector<Shift>> fresh = store_.shiftsFrom(row, 1);
    if (!fresh) return fresh.refusal().message;
    if (fresh.value().empty()) return kNoSuchShift;
    const Shift& before = fresh.value().front();
    // A cell left as it was is never written: what it shows may not read back as the stored
    // bytes (a date of another century, a number with more decimals).
    if (text == display(before, column)) return {};
    Date near = before.date;
    if (near.empty() || !near.valid()) {
        const DateTime now = clock_.now();
        near = Date{now.year, now.month, now.day};
    }
    const Typed typed = changeFor(columns_[static_cast<std::size_t>(column)], text, near, limits_);
    if (!typed.refusal.empty()) return typed.refusal;
    // Checked and, when no question is needed, stored; a question is noted here and asked by
    // cellStored once the editor has closed.
    std::optional<HoursQuestion> question;
    const Outcome<Shift> changed =
        store_.changeShift(row, typed.change, [&](const HoursQuestion& q) {
            question = q;
            return false;
        });
    forget();
    if (changed) return {};
    if (changed.refusal().kind == RefusalKind::Declined && question) {
        waiting_ = Waiting{row, typed.change, *question, before.hours};
        return {};
    }
    return changed.refusal().message;
}

void ShiftBrowseSource::cellStored(std::int64_t row, int /*column*/) {
    std::optional<Waiting> w = std::exchange(waiting_, std::nullopt);
    if (!w || w->row != row || boxes_ == nullptr) return;
    // Asked with nothing held; the store then stores only what was agreed to. When the shift
    // changed meanwhile the new question is asked.
    for (int asked = 0; asked < 3; ++asked) {
        if (!boxes_->askYesNo(changeQuestionText(w->question, w->oldHours), "Shift Hours")) return;
        std::optional<HoursQuestion> other;
        const Outcome<Shift> changed =
            store_.changeShift(row, w->change, [&](const HoursQuestion& q) {
                if (sameQuestion(q, w->question)) return true;
                other = q;
                return false;
            });
        forget();
        if (changed) return;
        if (changed.refusal().kind != RefusalKind::Declined || !other) {
            warn(changed.refusal());
            return;
        }
        w->question = *other;
    }
}

void ShiftBrowseSource::markDeleted(std::int64_t row) {
    const Outcome<Shift> deleted = store_.deleteShift(row);
    forget();
    if (!deleted) warn(deleted.refusal());
}

void ShiftBrowseSource::restoreDeleted(std::int64_t row) {
    const Outcome<Shift> restored = store_.restoreShift(row);
    forget();
    if (!restored) warn(restored.refusal());
}

void ShiftBrowseSource::warn(const Refusal& refusal) {
    if (boxes_ != nullptr) showRefusal(*boxes_, refusal);
}

}  // namespace qtc
