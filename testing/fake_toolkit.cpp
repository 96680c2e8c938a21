/*
 * Plays the user interface in memory for tests: windows are kept in a map under their upper-cased
 * names, each with its definition and the current text of its value-holding controls. A test
 * queues answers and scripts beforehand, the code under test then calls the toolkit, and the calls
 * leave records of boxes, progress and opened paths that the test inspects. Nothing waits for a
 * user: showing a window runs its script, if one is registered, and returns. Calls naming an
 * undefined window or control end in toolkitFailure or in a recorded test failure, depending on
 * the method.
 */
#include "testing/fake_toolkit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

namespace qtc::test {
namespace {
std::string upper(std::string s) {
    // The cast to unsigned char is needed because std::toupper is undefined for negative values,
    // which a plain char holding a non-ASCII byte may have.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// As the real box keeps text, typed or set: at most `maxLength` characters (0: no limit), cut
// between characters.
void cutToMaxLength(std::string& text, int maxLength) {
    if (maxLength <= 0) return;
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // UTF-8 continuation bytes (10xxxxxx) belong to the character before them and are not
        // counted. With a limit of 2, "aéb" (bytes 61 C3 A9 62) reaches its third character at
        // index 3 and is cut to the 3 bytes of "aé".
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (++chars > static_cast<std::size_t>(maxLength)) {
            text.resize(i);
            return;
        }
    }
}
}  // namespace

void FakeToolkit::defineWindow(const ui::WindowDefinition& definition) {
    const std::string key = upper(definition.name);
    // Names differing only in case are the same window. Closing erases the key, so a window may be
    // defined again afterwards, but not while it is still there.
    if (windows_.count(key))
        toolkitFailure("Window: " + definition.name + " already defined. Program Terminated");
    Window w;
    w.definition = definition;
    for (const auto& c : definition.controls) {
        // Only the kinds handled in this loop get an entry in values; getValue, setValue,
        // selectText and type treat a control without one, such as a button, as not defined.
        if (c.kind == ui::ControlKind::TextBox || c.kind == ui::ControlKind::MonthCalendar ||
            c.kind == ui::ControlKind::Label || c.kind == ui::ControlKind::DateBox)
            w.values[upper(c.name)] = c.text;
        // A combo box defined without a text starts on its first choice; with no choices either,
        // it starts empty.
        if (c.kind == ui::ControlKind::ComboBox)
            w.values[upper(c.name)] =
                c.text.empty() && !c.choices.empty() ? c.choices.front() : c.text;
    }
    windows_.emplace(key, std::move(w));
}

bool FakeToolkit::isDefined(const std::string& window) const { return lookup(window) != nullptr; }

void FakeToolkit::centerOnScreen(const std::string& window) { find(window).centered = true; }

void FakeToolkit::showAndWait(const std::string& window) {
    // Called only for its check: an undefined window fails here, before front_ changes or a script
    // runs.
    find(window);
    front_ = upper(window);
    auto it = scripts_.find(upper(window));
    if (it != scripts_.end()) {
        // The script is copied out and its entry erased before it runs, so it serves one showing
        // only, and it may register a new script for the same window or show that window again
        // without re-entering itself.
        auto script = it->second;
        scripts_.erase(it);
        script();
    }
}

void FakeToolkit::closeWindow(const std::string& window) {
    find(window);
    windows_.erase(upper(window));
}

void FakeToolkit::bringToFront(const std::string& window) {
    find(window);
    front_ = upper(window);
}

std::string FakeToolkit::getValue(const std::string& window, const std::string& control) {
    Window& w = find(window);
    auto it = w.values.find(upper(control));
    if (it == w.values.end())
        toolkitFailure("Control: " + control + " Of " + window +
                       " Not defined. Program Terminated");
    return it->second;
}

void FakeToolkit::setValue(const std::string& window, const std::string& control,
                           const std::string& text) {
    Window& w = find(window);
    auto it = w.values.find(upper(control));
    if (it == w.values.end())
        toolkitFailure("Control: " + control + " Of " + window +
                       " Not defined. Program Terminated");
    // Setting shows the value with trailing blanks removed, and no more than the box holds.
    const auto end = text.find_last_not_of(' ');
    // Only blanks are trimmed, and a text of nothing but blanks becomes empty. The trim comes
    // before the cut, so a cut text can still end in a blank: "ab cd" with a limit of 3 is kept as
    // "ab ".
    it->second = end == std::string::npos ? std::string{} : text.substr(0, end + 1);
    // The parameter named control hides the method, hence this->.
    cutToMaxLength(it->second, this->control(window, control).maxLength);
}

void FakeToolkit::selectText(const std::string& window, const std::string& control) {
    Window& w = find(window);
    if (w.values.count(upper(control)) == 0)
        toolkitFailure("Control: " + control + " Of " + window +
                       " Not defined. Program Terminated");
    // Recorded with the names as spelled in the definition, whatever case the caller used.
    selections.push_back(w.definition.name + "." + this->control(window, control).name);
}

void FakeToolkit::refresh(const std::string& window, const std::string&) {
    find(window);
    ++refreshes_;
}

void FakeToolkit::showProgress(const std::string& text, std::int64_t done, std::int64_t total) {
    progress.push_back({text, done, total});
}

void FakeToolkit::endProgress() { ++progressEnds; }

void FakeToolkit::showInformation(const std::string& text, const std::string& title) {
    boxes.push_back({ShownBox::Info, text, title});
    // The box is recorded first, so the hook already finds it in boxes. Warnings and open offers
    // share this hook; showError calls none.
    if (onInfo) onInfo(text);
}

void FakeToolkit::showWarning(const std::string& text, const std::string& title) {
    boxes.push_back({ShownBox::Warning, text, title});
    if (onInfo) onInfo(text);
}

bool FakeToolkit::offerToOpen(const std::string& text, const std::string& path) {
    boxes.push_back({ShownBox::OpenOffer, text, path});
    if (onInfo) onInfo(text);
    bool yes = false;
    // Having no queued answer counts as no, without failing the test, unlike askYesNo.
    if (!openAnswers_.empty()) {
        yes = openAnswers_.front();
        openAnswers_.pop_front();
    }
    if (yes) opened.push_back(path);
    return yes;
}

bool FakeToolkit::askYesNo(const std::string& text, const std::string& title) {
    boxes.push_back({ShownBox::Question, text, title});
    if (onQuestion) onQuestion(text);
    if (answers_.empty()) {
        // A question the test did not queue an answer for fails the test but does not stop it; the
        // code under test carries on with no.
        ADD_FAILURE() << "unexpected question: " << text;
        return false;
    }
    const bool yes = answers_.front();
    answers_.pop_front();
    return yes;
}

bool FakeToolkit::askYesNoDefaultYes(const std::string& text, const std::string& title) {
    const bool yes = askYesNo(text, title);
    // askYesNo has already recorded the box, so the default is marked afterwards.
    boxes.back().yesDefault = true;
    return yes;
}

void FakeToolkit::showError(const std::string& text, const std::string& title) {
    boxes.push_back({ShownBox::Error, text, title});
}

std::optional<std::string> FakeToolkit::askPassphrase(const std::string& text,
                                                      const std::string& title) {
    boxes.push_back({ShownBox::Passphrase, text, title});
    if (passphrases_.empty()) {
        ADD_FAILURE() << "unexpected passphrase question: " << text;
        return std::nullopt;
    }
    // A queued nullopt is handed on as a normal answer; only an empty queue makes it a test
    // failure.
    std::optional<std::string> answer = std::move(passphrases_.front());
    passphrases_.pop_front();
    return answer;
}

bool FakeToolkit::openDocument(const std::string& path) {
    // Each request is recorded, whether or not documentsOpen lets it succeed.
    openedDocuments.push_back(path);
    return documentsOpen;
}

void FakeToolkit::pressHelp(const std::string& window) {
    // Taken by value for the same reason as in press: the action may close the window that owns
    // it.
    auto action = definition(window).helpAction;
    ASSERT_TRUE(action) << window << " has no help";
    runAction(action);
}

std::string FakeToolkit::askSaveFileName(const std::string&, const std::string& suggestedPath,
                                         const std::string&) {
    // The suggested path is recorded even when no answer is queued.
    saveFileQuestions.push_back(suggestedPath);
    if (savePaths_.empty()) {
        ADD_FAILURE() << "unexpected file chooser at " << suggestedPath;
        return {};
    }
    std::string path = savePaths_.front();
    savePaths_.pop_front();
    return path;
}

void FakeToolkit::type(const std::string& window, const std::string& control,
                       const std::string& text) {
    Window& w = find(window);
    auto it = w.values.find(upper(control));
    if (it == w.values.end()) {
        ADD_FAILURE() << "no text box " << control << " in " << window;
        return;
    }
    const ui::ControlDefinition& definition = this->control(window, control);
    if (definition.kind == ui::ControlKind::ComboBox &&
        std::find(definition.choices.begin(), definition.choices.end(), text) ==
            definition.choices.end()) {
        ADD_FAILURE() << control << " of " << window << " offers no " << text;
        return;
    }
    // The numeric filter runs before both cuts, so the limits apply to what it returns. Unlike
    // setValue, typing keeps trailing blanks.
    std::string kept = definition.numeric ? ui::filterNumeric(text) : text;
    if (kept.size() > static_cast<std::size_t>(ui::kMaxTextLength))
        kept.resize(ui::kMaxTextLength);  // byte count stands in for characters here
    cutToMaxLength(kept, definition.maxLength);
    it->second = kept;
}

void FakeToolkit::press(const std::string& window, const std::string& control) {
    const ui::ControlDefinition& definition = this->control(window, control);
    // A failed ASSERT returns from this method at once, so the action of a hidden control or a
    // non-button never runs.
    ASSERT_EQ(definition.kind, ui::ControlKind::Button) << control << " is not a button";
    ASSERT_FALSE(definition.hidden) << control << " is hidden";
    auto action = definition.action;  // the window may be released while the action runs
    if (action) runAction(action);
}

void FakeToolkit::onActivate(const std::string& window, std::function<void()> script) {
    // Must be registered before showAndWait is called; a second script for the same window
    // replaces one that has not run yet.
    scripts_[upper(window)] = std::move(script);
}

const ui::WindowDefinition& FakeToolkit::definition(const std::string& window) const {
    const Window* w = lookup(window);
    if (w == nullptr) {
        ADD_FAILURE() << "window not open: " << window;
        // The static empty definition gives the returned reference something lasting to refer to,
        // so the test can go on after the failure. A reference to a real definition lasts only
        // until its window is closed.
        static const ui::WindowDefinition none;
        return none;
    }
    return w->definition;
}

const ui::ControlDefinition& FakeToolkit::control(const std::string& window,
                                                  const std::string& control) const {
    const ui::WindowDefinition& s = definition(window);
    for (const auto& c : s.controls) {
        if (ui::sameName(c.name, control)) return c;
    }
    ADD_FAILURE() << "no control " << control << " in " << window;
    static const ui::ControlDefinition none;
    return none;
}

std::vector<std::string> FakeToolkit::openWindows() const {
    std::vector<std::string> names;
    // Gives the names as defined, not the upper-cased keys.
    for (const auto& [key, w] : windows_) names.push_back(w.definition.name);
    return names;
}

std::vector<std::string> FakeToolkit::infoTexts() const {
    std::vector<std::string> texts;
    // These are the same three kinds that call onInfo; questions, errors and passphrase boxes are
    // left out.
    for (const auto& b : boxes)
        if (b.kind == ShownBox::Info || b.kind == ShownBox::Warning ||
            b.kind == ShownBox::OpenOffer)
            texts.push_back(b.text);
    return texts;
}

FakeToolkit::Window& FakeToolkit::find(const std::string& window) {
    auto it = windows_.find(upper(window));
    // Callers use the returned reference unchecked, so this path relies on toolkitFailure not
    // returning. lookup is the form for callers that handle a missing window themselves.
    if (it == windows_.end())
        toolkitFailure("Window: " + window + " is not defined. Program Terminated");
    return it->second;
}

const FakeToolkit::Window* FakeToolkit::lookup(const std::string& window) const {
    auto it = windows_.find(upper(window));
    return it == windows_.end() ? nullptr : &it->second;
}

}  // namespace qtc::test
