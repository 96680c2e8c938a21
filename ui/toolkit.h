#pragma once
// The toolkit seam: the only way feature code reaches windows. Window and control names
// compare without regard to case. Toolkit failures (a window defined twice, an unknown
// window or control) go to FailureHandler::raiseToolkit and never return.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/failure.h"
#include "ui/window_definition.h"

namespace qtc::ui {

class Toolkit {
  public:
    virtual ~Toolkit() = default;

    // Define and end a window (created hidden). A name still open is the toolkit failure
    // "Window: " + name + " already defined. Program Terminated".
    virtual void defineWindow(const WindowDefinition& definition) = 0;
    virtual bool isDefined(const std::string& window) const = 0;

    // Centre a window on the screen, show it and wait until it closes, or close it.
    virtual void centerOnScreen(const std::string& window) = 0;
    // Main window: shows it and runs the event loop until the program ends. Other windows:
    // shows, focuses the first control that takes focus, and returns once that window has
    // closed (and every activation started after it has returned).
    virtual void showAndWait(const std::string& window) = 0;
    virtual void closeWindow(const std::string& window) = 0;
    // Raises an open window above the others and gives it the focus.
    virtual void bringToFront(const std::string& window) = 0;

    // The text of a text box, read or set. A numeric box gives its
    // filtered text; the caller reads it with Decimal::parseLoose. A month calendar's value is
    // its chosen day as "YYYYMMDD"; setting one shows that day (other text is passed over). A
    // choice box gives the text chosen (set: the choice of that text, when offered); a date box
    // its date as YYYY-MM-DD.
    virtual std::string getValue(const std::string& window, const std::string& control) = 0;
    virtual void setValue(const std::string& window, const std::string& control,
                          const std::string& text) = 0;
    // Gives a text box the focus with its whole text selected, for retyping.
    virtual void selectText(const std::string& window, const std::string& control) = 0;
    // Rereads a browser's rows from its source.
    virtual void refresh(const std::string& window, const std::string& control) = 0;

    // Information box: text, empty title by default (the toolkit shows the program's name
    // there), information icon, OK; returns on OK.
    virtual void showInformation(const std::string& text, const std::string& title = "") = 0;
    // Question with Yes and No, No the default (Enter and Escape answer No); true for Yes.
    virtual bool askYesNo(const std::string& text, const std::string& title) = 0;
    // The same question with Yes the default (Enter answers Yes, Escape No): for a question
    // whose usual answer keeps the records right, where No would leave them wrong.
    virtual bool askYesNoDefaultYes(const std::string& text, const std::string& title) = 0;
    // Warning box: as showInformation with the warning icon; for refusals.
    virtual void showWarning(const std::string& text, const std::string& title = "") = 0;
    // Information box with Yes and No (No the default) offering to open the file at `path`
    // (a full path, a text file); Yes shows it in a viewer inside the program, read only, with
    // Print. True when shown.
    virtual bool offerToOpen(const std::string& text, const std::string& path) = 0;
    // The "Program Error" box: error icon, only OK, system-modal; returns on OK.
    virtual void showError(const std::string& text, const std::string& title) = 0;

    // Passphrase question: a box with a hidden entry, OK and Cancel. The typed text for OK,
    // nothing for Cancel or a closed box. The caller wipes the text once it has used it.
    virtual std::optional<std::string> askPassphrase(const std::string& text,
                                                     const std::string& title) = 0;
    // Opens a document (an absolute file path): the user guide (HTML or Markdown) in the
    // program's own help browser, with Print; other types in the desktop's program for them.
    // False when nothing could open it.
    virtual bool openDocument(const std::string& path) = 0;
    // Asks where to save a file: the file chooser opens on `suggestedPath` (a folder and a
    // name), showing files that match `filter` ("CSV files (*.csv)"), and asks before an
    // existing file is replaced. The path chosen, or "" when the user cancelled.
    virtual std::string askSaveFileName(const std::string& title, const std::string& suggestedPath,
                                        const std::string& filter) = 0;
    // Long work under way: `text` says what is being done, `done` of `total` steps are done
    // (`total` 0: not known). The first call after endProgress() starts a new piece of work.
    // Called often (ui::Progress keeps it to a few hundred calls per stage); the Qt toolkit
    // shows a dialog once the work has taken about half a second and lets the windows paint,
    // while no key or click reaches any window. The work cannot be cancelled, so no file is
    // ever left half written.
    virtual void showProgress(const std::string& text, std::int64_t done, std::int64_t total) = 0;
    // The work is over: the dialog, if shown, closes.
    virtual void endProgress() = 0;

    // Runs when the main window closes, before the process ends with exit code 0.
    void setShutdownHook(std::function<void()> hook) { shutdown_ = std::move(hook); }
    void setFailureHandler(FailureHandler* handler) { failures_ = handler; }

    // Runs a control's action. Every exception that leaves it (out of memory, a length error,
    // any standard exception) becomes a failure for the handler, so it gets the usual report
    // instead of ending the program unreported; a test handler's ReportUnwinding passes on.
    void runAction(const std::function<void()>& action);

  protected:
    [[noreturn]] void toolkitFailure(const std::string& text);
    std::function<void()> shutdown_;
    FailureHandler* failures_ = nullptr;
};

// Keeps what a numeric text box keeps: digits, the first "." or "," (a comma becomes the
// decimal point), a "-" standing as the first non-blank character.
std::string filterNumeric(const std::string& text);

// Case-insensitive name comparison for windows and controls.
bool sameName(const std::string& a, const std::string& b);

}  // namespace qtc::ui
