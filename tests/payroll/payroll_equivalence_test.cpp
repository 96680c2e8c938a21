// The payroll list finds each employee's shifts as one run of the sorted table. Its file must be
// byte for byte the file of the plain walk: for every employee, list the whole sorted table
// keeping the shifts whose name matches, then scan the whole table again adding up their
// hours. The walk is written here with the engine's own list and scan, and both are run on
// random tables whose names crowd around each other in byte order.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "base/field_text.h"
#include "commands/program.h"
#include "dbf/bulk.h"
#include "payroll/list_output.h"
#include "payroll/payroll_list.h"
#include "shifts/name_match.h"
#include "store/dbf/standard_tables.h"
#include "support/list_lines.h"
#include "support/program_rig.h"
#include "support/table_builder.h"
#include "support/temp_dir.h"
#include "testing/fake_toolkit.h"
#include "testing/fixed_clock.h"
#include "testing/throwing_failure_handler.h"

namespace qtc {
namespace {

using test::FakeToolkit;
using test::readFile;
using test::TempDir;

// Names whose stored bytes sort next to each other: prefixes and extensions of one another,
// bytes below and just above the blank, letter case, a trailing blank, UTF-8, and the empty
// name. Cut to each table's width, some of them also become equal.
const std::vector<std::string> kNames = {
    "Ann",         "Anna",       "Ann ",        "ann", "Ann\x01",
    "Ann!",        "An",         "Annabel Lee", "Bob", "Bob Okafor",
    "Bob  Okafor", "Zo\xc3\xab", "\xff\xfe",    "",    "Anne-Marie Tremblay",
    "Ann\t",       "B",
};

struct Widths {
    int employeeName, shiftName;
    int hours, hoursDecimals;
    int rate, rateDecimals;
};

// Employee and shift NAME wider, narrower and as wide as each other; HOURS with 2, 3 and no
// decimals (the two-decimal display then changes the shift lines after the first block).
const Widths kWidths[] = {
    {12, 12, 5, 2, 7, 2},
    {12, 4, 6, 3, 7, 2},
    {4, 12, 4, 0, 5, 0},
    {20, 8, 5, 2, 9, 3},
};

std::string field(std::string text, int width) {
    text.resize(static_cast<std::size_t>(width), ' ');
    return text;
}

std::string numberField(std::int64_t units, int decimals, int width) {
    return *Decimal(units, decimals).fieldText(width, decimals);
}

// Appends stored records (deletion flag first) to a table made by createTableFile.
void appendRecords(const std::string& path, const std::vector<std::string>& records) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(-1, std::ios::end);  // over the end-of-file byte
    for (const std::string& r : records) f.write(r.data(), static_cast<std::streamsize>(r.size()));
    f.put('\x1a');
}

class PayrollEquivalence : public ::testing::TestWithParam<int>, protected test::ProgramRig<> {
  protected:
    PayrollEquivalence() : ProgramRig({2016, 1, 15, 10, 30, 0}) {}

    // Random tables for `seed` in the working directory.
    void makeTables(unsigned seed, const Widths& w) {
        std::mt19937 rng(seed);
        auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };

        using test::resized;
        const auto emp = resized(resized(employeeStructure(), "NAME", w.employeeName), "PAYRATE",
                                 w.rate, w.rateDecimals);
        const auto shifts = resized(resized(shiftStructure(), "NAME", w.shiftName), "HOURS",
                                    w.hours, w.hoursDecimals);
        ASSERT_TRUE(createTableFile("employee.dbf", emp, clock, true).ok());
        ASSERT_TRUE(createTableFile("shiftrecord.dbf", shifts, clock, true).ok());

        std::vector<std::string> employees;
        const std::size_t staff = pick(8);  // none at times; a name may come twice
        for (std::size_t k = 0; k < staff; ++k) {
            std::string r = pick(6) == 0 ? "*" : " ";
            r += field(kNames[pick(kNames.size())], w.employeeName);
            for (const auto& f : emp) {
                if (f.name == "NAME") continue;
                r += f.name == "PAYRATE" ? numberField(static_cast<std::int64_t>(pick(3000)),
                                                       w.rateDecimals, f.width)
                                         : field("x", f.width);
            }
            employees.push_back(r);
        }
        std::vector<std::string> records;
        // Now and then thousands of shifts, so that the list reads its records in more than
        // one block.
        const std::size_t count = seed % 16 == 0 ? 4000 + pick(6000) : pick(120);
        const int maxUnits = w.hoursDecimals == 0 ? 30 : w.hoursDecimals == 2 ? 3000 : 30000;
        for (std::size_t k = 0; k < count; ++k) {
            std::string r = pick(10) == 0 ? "*" : " ";
            r += field(kNames[pick(kNames.size())], w.shiftName);
            // A few dates only, so that name and date often tie; now and then the empty date.
            r += pick(12) == 0 ? std::string(8, ' ') : "2016010" + std::to_string(1 + pick(4));
            r += "08:00:00";
            r += pick(8) == 0 ? std::string(8, ' ') : std::string("16:30:00");
            r += pick(8) == 0 ? "F" : "T";
            r += numberField(static_cast<std::int64_t>(pick(static_cast<std::size_t>(maxUnits))),
                             w.hoursDecimals, w.hours);
            records.push_back(r);
        }
        appendRecords("employee.dbf", employees);
        appendRecords("shiftrecord.dbf", records);
    }

    // The state of the current shift record: DONE, and END blank or not.
    ShiftState stateHere() {
        const std::string end = std::get<std::string>(engine.read("END"));
        return shiftState(std::get<bool>(engine.read("DONE")),
                          end.find_first_not_of(' ') == std::string::npos);
    }

    // The payroll file the plain walk writes: the same heading and blocks, every employee's
    // shifts found by going through the whole sorted table twice.
    std::string walkedFile() {
        ListOutput out(failures, realFileSystem());
        EXPECT_TRUE(out.openFile("walked.txt"));
        test::ListLinesTo lines(out);
        out.switchOn();
        out.line("  Total Hours Worked For each Employees       " + payrollDateText(clock.now()));

        engine.select(1);
        EXPECT_TRUE(engine.open("employee.dbf"));
        engine.select(2);
        EXPECT_TRUE(engine.open("shiftrecord.dbf"));
        const bool was = engine.setDeletedFilter(true);  // shifts marked deleted are left out
        sortTable(engine, "walkedsorted.dbf", {"NAME", "SHIFTDATE"});
        engine.setDeletedFilter(was);
        engine.select(3);
        EXPECT_TRUE(engine.open("walkedsorted.dbf"));

        std::string eName;
        // A block lists the open and closed shifts of its name; a shift to check (END without
        // DONE) is listed only at the end of the file.
        Scope matching;
        matching.keepIf = [&] {
            const Value name = engine.read("NAME");
            return namesMatch(eName, std::get<std::string>(name)) &&
                   stateHere() != ShiftState::ToCheck;
        };
        const std::vector<std::function<Value()>> shiftLine = {
            [&] { return engine.read("SHIFTDATE"); },
            [&] { return engine.read("START"); },
            [&] { return engine.read("END"); },
            [&] { return engine.read("HOURS"); },
        };
        ListStyle style;
        engine.select(1);
        for (engine.goTop(); !engine.atEnd(); engine.skip()) {
            out.line(" ");
            out.line(" ");
            eName = std::get<std::string>(engine.read("NAME"));
            const Decimal rate = std::get<Decimal>(engine.read("PAYRATE"));
            engine.select(3);
            out.line("  Employee: " + eName);
            listTable(engine, lines, shiftLine, style, true,
                      matching);  // from the top, whole table
            Decimal total = Decimal::whole(0);
            // Only closed shifts are paid; an open one adds its decimals and nothing else.
            scanTable(engine, matching, [&] {
                const Decimal hours = std::get<Decimal>(engine.read("HOURS"));
                total = total +
                        (stateHere() == ShiftState::Closed ? hours : Decimal(0, hours.decimals()));
            });
            style.twoDecimals = true;
            out.line("Total Hours Worked: " + total.trimmedText() + "      Gross Pay =$" +
                     (total * rate).trimmedText());
            engine.select(1);
        }
        out.switchOff();
        out.closeFile();
        engine.closeAll();
        return readFile("walked.txt");
    }

    // The end of the payroll file by the plain walk: every shift not marked deleted that is open
    // or carries no employee's name (trailing blanks aside), then the paid ones of more than 16
    // hours, then those to check (END without DONE); each list in name, date, start order (a
    // multimap keeps equal keys in table order).
    std::string walkedUnpaid() {
        engine.select(1);
        EXPECT_TRUE(engine.open("employee.dbf"));
        std::vector<std::string> names;
        for (engine.goTop(); !engine.atEnd(); engine.skip()) {
            names.emplace_back(trimRight(std::get<std::string>(engine.read("NAME"))));
        }
        engine.select(2);
        EXPECT_TRUE(engine.open("shiftrecord.dbf"));
        using Key = std::tuple<std::string, std::string, std::string>;
        std::multimap<Key, std::string> notPaidLines, toCheckLines, unpaidToCheckLines;
        for (engine.goTop(); !engine.atEnd(); engine.skip()) {
            if (engine.isDeleted()) continue;
            const std::string name(trimRight(std::get<std::string>(engine.read("NAME"))));
            const ShiftState state = stateHere();
            const bool open = state == ShiftState::Open;
            const bool named =
                !name.empty() && std::find(names.begin(), names.end(), name) != names.end();
            const Decimal hours = std::get<Decimal>(engine.read("HOURS"));
            const std::string startField = std::get<std::string>(engine.read("START"));
            const std::string endField = std::get<std::string>(engine.read("END"));
            // Closed with 0 hours though its times are hours apart: left to the office.
            const bool leftToOffice = hours.isZero() &&
                                      endField.substr(0, 5) != startField.substr(0, 5) &&
                                      endField[2] == ':' && startField[2] == ':';
            const bool tooLong = (hours + Decimal::whole(-16)).units() > 0 || leftToOffice;
            if (state == ShiftState::Closed && named && !tooLong) continue;
            const Date date = std::get<Date>(engine.read("SHIFTDATE"));
            const std::string start(trimRight(std::get<std::string>(engine.read("START"))));
            std::string line =
                "\r\n  " + name + "   " + date.displayText() + "   " + start + " - " +
                (open ? std::string("(open)")
                      : std::string(trimRight(std::get<std::string>(engine.read("END"))))) +
                "   " + (open ? std::string("-") : hours.trimmedText()) + " h";
            (state == ShiftState::ToCheck ? unpaidToCheckLines
             : open || !named             ? notPaidLines
                                          : toCheckLines)
                .emplace(Key{name, date.storageText(), start}, line);
        }
        engine.closeAll();
        std::string notPaid, toCheck, unpaidToCheck;
        for (const auto& [key, line] : notPaidLines) notPaid += line;
        for (const auto& [key, line] : toCheckLines) toCheck += line;
        for (const auto& [key, line] : unpaidToCheckLines) unpaidToCheck += line;
        std::string tail;
        if (!notPaid.empty()) {
            tail +=
                "\r\n \r\n \r\n  Shifts NOT PAID in this list (no employee of that name, or "
                "still open):" +
                notPaid;
        }
        if (!toCheck.empty()) {
            tail +=
                "\r\n \r\n \r\n  Paid shifts to check (longer than 16 hours: END SHIFT "
                "probably forgotten):" +
                toCheck;
        }
        if (!unpaidToCheck.empty()) {
            tail += "\r\n \r\n \r\n  Shifts to check, NOT PAID (an end time, but never closed):" +
                    unpaidToCheck;
        }
        return tail;
    }
};

TEST_P(PayrollEquivalence, RunsFoundBySearchGiveTheWalkedFile) {
    const int layout = GetParam();
    const Widths& w = kWidths[layout];
    int listedShifts = 0;
    std::size_t unpaidListed = 0;
    for (unsigned seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        makeTables(seed * 7919u + static_cast<unsigned>(layout), w);
        writePayrollList(p);
        ASSERT_TRUE(ui.infoTexts().back().starts_with("Payroll List Generated!!"));
        std::string searched = readFile("Payroll_" + payrollDateText(clock.now()) + ".txt");
        // The shifts not paid and those to check follow the blocks.
        std::string tail;
        for (const char* heading :
             {"\r\n \r\n \r\n  Shifts NOT PAID", "\r\n \r\n \r\n  Paid shifts to check",
              "\r\n \r\n \r\n  Shifts to check, NOT PAID"}) {
            const auto at = searched.find(heading);
            if (at != std::string::npos) {
                tail = searched.substr(at);
                searched.resize(at);
                break;
            }
        }
        const std::string walked = walkedFile();
        ASSERT_EQ(searched, walked);
        ASSERT_EQ(tail, walkedUnpaid());
        unpaidListed += tail.size();
        // Shift lines alone begin with four blanks: their record number, right-aligned in 7.
        for (std::size_t at = walked.find("\r\n    "); at != std::string::npos;
             at = walked.find("\r\n    ", at + 1))
            ++listedShifts;
    }
    // The tables must have given the search something to find, not only empty blocks.
    EXPECT_GT(listedShifts, 20);
    EXPECT_GT(unpaidListed, 0u);
}

// Named by the widths: employee and shift NAME, then HOURS and PAYRATE as width_decimals.
INSTANTIATE_TEST_SUITE_P(Widths, PayrollEquivalence, ::testing::Range(0, 4),
                         [](const ::testing::TestParamInfo<int>& each) {
                             const Widths& w = kWidths[each.param];
                             return "names" + std::to_string(w.employeeName) + "_" +
                                    std::to_string(w.shiftName) + "_hours" +
                                    std::to_string(w.hours) + "_" +
                                    std::to_string(w.hoursDecimals) + "_rate" +
                                    std::to_string(w.rate) + "_" + std::to_string(w.rateDecimals);
                         });

}  // namespace
}  // namespace qtc
