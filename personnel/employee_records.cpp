#include "personnel/employee_records.h"

#include <string>

#include "commands/table_access.h"
#include "tables/routine_stack.h"

namespace qtc {
namespace {

constexpr std::string_view kAlias = "EMPLOYEE";
constexpr const char* kFileName = "employee.dbf";

std::string window() { return std::string(kPersonnelWindow); }

// Selects the work area holding EMPLOYEE for the length of one command and makes the area
// that was current before current again at the end, so the tables other windows work on in
// the current area are never appended to, deleted from or packed.
class EmployeeArea {
  public:
    explicit EmployeeArea(Program& p) : e_(p.engine), previous_(e_.currentArea()) {
        area_ = e_.areaOfAlias(kAlias);
        if (area_ == 0) area_ = reopen(p);
        if (area_ != 0) e_.select(area_);
    }
    ~EmployeeArea() { e_.select(previous_); }
    EmployeeArea(const EmployeeArea&) = delete;
    EmployeeArea& operator=(const EmployeeArea&) = delete;

    explicit operator bool() const { return area_ != 0; }
    int number() const { return area_; }

  private:
    // Another command closed the employee table (END SHIFT, SHIFTS RECORDED, the payroll
    // list). It is opened again in the lowest empty area other than the current one: the
    // current area may be where another window expects to open or close its own table, even
    // while it stands empty. 0 when the open was refused (the message is shown).
    int reopen(Program& p) {
        int target = 0;
        for (int a = 1; a <= Engine::kMaxArea && target == 0; ++a) {
            if (a != previous_ && !e_.inUse(a)) target = a;
        }
        if (target == 0) return 0;
        e_.select(target);
        const bool opened = openCommandTable(p, kFileName);
        e_.select(previous_);
        return opened ? target : 0;
    }

    Engine& e_;
    int previous_;
    int area_ = 0;
};

// Switches the deleted-records filter on for its lifetime, then back to what it was.
class DeletedFilterOn {
  public:
    explicit DeletedFilterOn(Engine& e) : e_(e), previous_(e.setDeletedFilter(true)) {}
    ~DeletedFilterOn() { e_.setDeletedFilter(previous_); }
    DeletedFilterOn(const DeletedFilterOn&) = delete;
    DeletedFilterOn& operator=(const DeletedFilterOn&) = delete;

  private:
    Engine& e_;
    bool previous_;
};

// The boxes show no record (0) stands for the end-of-table position, which navigation and the
// record count then start from.
void goToShown(Engine& e, const ShownEmployee& shown) {
    e.gotoRecord(shown.record > 0 ? shown.record : e.recCount() + 1);
}

std::string withoutTrailingBlanks(const std::string& text) {
    const auto end = text.find_last_not_of(' ');
    return end == std::string::npos ? std::string{} : text.substr(0, end + 1);
}

// A box is left untouched when it already holds the value: a plain box whose text is the
// field's whole stored text, the numeric box whose text reads as the field's number.
void showValue(Program& p, int area, const EmployeeBox& box, const Value& value) {
    const std::string control(box.control);
    const std::string current = p.ui.getValue(window(), control);
    if (box.numeric) {
        const Decimal* number = std::get_if<Decimal>(&value);
        if (number == nullptr) {
            p.engine.failureHandler().raise(failures::dataType(std::string(box.field)));
            return;
        }
        if (Decimal::parseLoose(current) == *number) return;
        const FieldDesc* f = p.engine.field(area, box.field);
        const int decimals = f != nullptr ? f->decimals : number->decimals();
        p.ui.setValue(window(), control, number->rounded(decimals).trimmedText());
        return;
    }
    const std::string* text = std::get_if<std::string>(&value);
    if (text == nullptr) {
        p.engine.failureHandler().raise(failures::dataType(std::string(box.field)));
        return;
    }
    if (current == *text) return;
    p.ui.setValue(window(), control, withoutTrailingBlanks(*text));
}

using BoxTexts = std::array<std::string, kEmployeeBoxes.size()>;

BoxTexts readBoxes(Program& p) {
    BoxTexts texts;
    for (std::size_t i = 0; i < kEmployeeBoxes.size(); ++i)
        texts[i] = p.ui.getValue(window(), std::string(kEmployeeBoxes[i].control));
    return texts;
}

// Into the current record of EMPLOYEE; the engine cuts text to the field's width and rounds
// the number to the field's decimals.
void storeBoxes(Program& p, const BoxTexts& texts) {
    for (std::size_t i = 0; i < kEmployeeBoxes.size(); ++i) {
        const EmployeeBox& box = kEmployeeBoxes[i];
        const Value value = box.numeric ? Value(Decimal::parseLoose(texts[i])) : Value(texts[i]);
        p.engine.write(kAlias, box.field, value);
    }
}

// A pay rate too wide for PAYRATE would leave asterisks in the file and end the program, so it
// is refused before anything is written. True when refused (the message is shown). A table
// whose PAYRATE is missing or not numeric is left to the store, which fails on its own.
bool refuseUnfitPayRate(Program& p, int area, const BoxTexts& texts) {
    for (std::size_t i = 0; i < kEmployeeBoxes.size(); ++i) {
        if (!kEmployeeBoxes[i].numeric) continue;
        const FieldDesc* f = p.engine.field(area, kEmployeeBoxes[i].field);
        if (f == nullptr || f->type != FieldType::Numeric) continue;
        const std::string refusal = payRateRefusal(texts[i], f->width, f->decimals);
        if (!refusal.empty()) {
            p.ui.msgInfo(refusal);
            return true;
        }
    }
    return false;
}

}  // namespace

std::string payRateRefusal(std::string_view typed, int width, int decimals) {
    if (Decimal::parseLoose(typed).rounded(decimals).fieldText(width, decimals)) return {};
    const int wholeDigits = decimals > 0 ? width - decimals - 1 : width;
    const std::string rate(typed);
    if (wholeDigits < 1) {
        return "The pay rate " + rate +
               " cannot be stored: the PAYRATE field of the employee table is too narrow for "
               "any pay rate.\r\nNothing was stored.";
    }
    std::string largest(static_cast<std::size_t>(wholeDigits), '9');
    if (decimals > 0) largest += "." + std::string(static_cast<std::size_t>(decimals), '9');
    return "The pay rate " + rate +
           " does not fit in the employee table; the largest pay rate it holds is " + largest +
           ".\r\nNothing was stored.";
}

void SHOWEMPLOYEE(Program& p, ShownEmployee& shown) {
    RoutineGuard guard(p.routines, "SHOWEMPLOYEE", __LINE__);
    EmployeeArea area(p);
    if (!area) return;
    for (const EmployeeBox& box : kEmployeeBoxes)
        showValue(p, area.number(), box, p.engine.read(kAlias, box.field));
    shown.record = p.engine.atEnd() ? 0 : p.engine.recNo();
}

void PREVREC(Program& p, ShownEmployee& shown) {
    RoutineGuard guard(p.routines, "PREVREC", __LINE__);
    EmployeeArea area(p);
    if (!area) return;
    Engine& e = p.engine;
    goToShown(e, shown);
    std::int64_t currec = e.recNo() - 1;
    if (currec < 1) currec = 1;
    e.gotoRecord(currec);
    SHOWEMPLOYEE(p, shown);
}

void NEXTREC(Program& p, ShownEmployee& shown) {
    RoutineGuard guard(p.routines, "NEXTREC", __LINE__);
    EmployeeArea area(p);
    if (!area) return;
    Engine& e = p.engine;
    goToShown(e, shown);
    // The count includes records marked deleted, so navigation reaches them too.
    std::int64_t currec = e.recNo() + 1;
    if (currec > e.recCount()) currec = e.recCount();
    e.gotoRecord(currec);
    SHOWEMPLOYEE(p, shown);
}

void ADDPERSON(Program& p, ShownEmployee& shown) {
    RoutineGuard guard(p.routines, "ADDPERSON", __LINE__);
    EmployeeArea area(p);
    if (!area) return;
    const BoxTexts texts = readBoxes(p);
    if (refuseUnfitPayRate(p, area.number(), texts)) return;
    Engine& e = p.engine;
    e.appendBlank();
    storeBoxes(p, texts);
    // Written through at once (record and header): people are paid from this file.
    e.flush();
    shown.record = e.recNo();
    p.ui.msgInfo(std::string(kAddedMessage));
}

void CHANGEPERSONINFO(Program& p, ShownEmployee& shown) {
    RoutineGuard guard(p.routines, "CHANGEPERSONINFO", __LINE__);
    EmployeeArea area(p);
    if (!area) return;
    Engine& e = p.engine;
    goToShown(e, shown);
    if (e.atEnd()) {
        p.ui.msgInfo(std::string(kNothingToChangeMessage));
        return;
    }
    const BoxTexts texts = readBoxes(p);
    if (refuseUnfitPayRate(p, area.number(), texts)) return;
    storeBoxes(p, texts);
    e.flush();
    p.ui.msgInfo(std::string(kChangedMessage));
}

void REMOVEPERSON(Program& p, ShownEmployee& shown) {
    RoutineGuard guard(p.routines, "REMOVEPERSON", __LINE__);
    EmployeeArea area(p);
    if (!area) return;
    Engine& e = p.engine;
    goToShown(e, shown);
    if (e.atEnd()) {
        p.ui.msgInfo(std::string(kNothingToRemoveMessage));
        return;
    }
    {
        DeletedFilterOn filter(e);
        e.markDeleted();
        // Also removes records other programs marked deleted.
        e.pack();
    }
    SHOWEMPLOYEE(p, shown);
    p.ui.msgInfo(std::string(kDeletedMessage));
}

}  // namespace qtc
