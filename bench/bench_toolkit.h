#pragma once
// What the program-level benchmarks and the payroll driver run the commands on: the engine over
// real files, a fixed clock, a failure handler that throws, and a toolkit without windows.
// The toolkit keeps window names and text box values, answers every question with No and
// counts information and warning boxes; showAndWait returns at once. Nothing here uses Qt.

#include <cctype>
#include <map>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/failure.h"
#include "base/memory_reuse.h"
#include "base/routine_stack.h"
#include "commands/program.h"
#include "dbf/engine.h"
#include "testing/fixed_clock.h"
#include "testing/throwing_failure_handler.h"
#include "ui/toolkit.h"

namespace qtc::bench {

class BenchToolkit : public ui::Toolkit {
  public:
    void defineWindow(const ui::WindowDefinition& definition) override {
        windows_[key(definition.name)] = true;
    }
    bool isDefined(const std::string& window) const override {
        return windows_.count(key(window)) != 0;
    }
    void centerOnScreen(const std::string&) override {}
    void showAndWait(const std::string&) override {}
    void closeWindow(const std::string& window) override { windows_.erase(key(window)); }
    void bringToFront(const std::string&) override {}
    std::string getValue(const std::string& window, const std::string& control) override {
        return values_[key(window) + "." + key(control)];
    }
    void setValue(const std::string& window, const std::string& control,
                  const std::string& text) override {
        values_[key(window) + "." + key(control)] = text;
    }
    void refresh(const std::string&, const std::string&) override {}
    void showInformation(const std::string& text, const std::string& = "") override {
        ++infoBoxes;
        lastInfo = text;
    }
    void showWarning(const std::string& text, const std::string& = "") override {
        ++infoBoxes;
        lastInfo = text;
    }
    bool offerToOpen(const std::string& text, const std::string&) override {
        ++infoBoxes;
        lastInfo = text;
        return false;
    }
    void selectText(const std::string&, const std::string&) override {}
    bool askYesNo(const std::string&, const std::string&) override { return false; }
    bool askYesNoDefaultYes(const std::string&, const std::string&) override { return true; }
    void showError(const std::string& text, const std::string&) override { lastInfo = text; }
    std::optional<std::string> askPassphrase(const std::string&, const std::string&) override {
        return std::nullopt;
    }
    bool openDocument(const std::string&) override { return false; }
    std::string askSaveFileName(const std::string&, const std::string&,
                                const std::string&) override {
        return {};
    }
    void showProgress(const std::string&, std::int64_t, std::int64_t) override {}
    void endProgress() override {}

    int infoBoxes = 0;
    std::string lastInfo;

  private:
    static std::string key(std::string s) {
        for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return s;
    }
    std::map<std::string, bool> windows_;
    std::map<std::string, std::string> values_;
};

// One program context; `ui` may be replaced by another toolkit through `program(ui)`.
// The program's start-up setting of the memory allocator comes first, as in main.
struct Rig {
    const bool memoryReuse = (keepFreedMemoryForReuse(), true);
    FixedClock clock{DateTime{2016, 1, 15, 17, 0, 0}};
    ThrowingFailureHandler failures;
    Engine engine{clock, failures};
    BenchToolkit toolkit;
    RoutineStack routines;
    Program p{engine, toolkit, clock, routines};
};

}  // namespace qtc::bench
