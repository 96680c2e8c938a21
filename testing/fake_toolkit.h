#pragma once
// The test double of the toolkit seam: no Qt. It keeps the defined windows and the text of
// every text box, records every box shown, lets a test type into a box and press a button by
// window and control name, and answers questions from a script (an unscripted question fails
// the test). showAndWait() never blocks: it runs the script the test set for that window, if any,
// and returns; the window stays open until released.

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ui/toolkit.h"

namespace qtc::test {

// A step of long work as reported to the toolkit.
struct ProgressStep {
    std::string text;
    std::int64_t done = 0;
    std::int64_t total = 0;
    bool operator==(const ProgressStep&) const = default;
};

struct ShownBox {
    enum Kind { Info, Question, Error, Warning, OpenOffer, Passphrase } kind;
    std::string text;
    std::string title;
    bool yesDefault = false;  // a question whose default button is Yes
};

class FakeToolkit : public ui::Toolkit {
  public:
    void defineWindow(const ui::WindowDefinition& definition) override;
    bool isDefined(const std::string& window) const override;
    void centerOnScreen(const std::string& window) override;
    void showAndWait(const std::string& window) override;
    void closeWindow(const std::string& window) override;
    void bringToFront(const std::string& window) override;
    std::string getValue(const std::string& window, const std::string& control) override;
    void setValue(const std::string& window, const std::string& control,
                  const std::string& text) override;
    void refresh(const std::string& window, const std::string& control) override;
    void selectText(const std::string& window, const std::string& control) override;
    void showInformation(const std::string& text, const std::string& title = "") override;
    void showWarning(const std::string& text, const std::string& title = "") override;
    // Recorded as an OpenOffer box (its title: the path); answered from answerOpenNext,
    // else No: declining opens nothing, so an unscripted offer is not a fault.
    bool offerToOpen(const std::string& text, const std::string& path) override;
    bool askYesNo(const std::string& text, const std::string& title) override;
    // Recorded as a Question with yesDefault set; answered from the same script.
    bool askYesNoDefaultYes(const std::string& text, const std::string& title) override;
    void showError(const std::string& text, const std::string& title) override;
    std::optional<std::string> askPassphrase(const std::string& text,
                                             const std::string& title) override;
    bool openDocument(const std::string& path) override;
    // Answers from answerSaveFileName; an unscripted question fails the test and cancels.
    std::string askSaveFileName(const std::string& title, const std::string& suggestedPath,
                                const std::string& filter) override;
    void showProgress(const std::string& text, std::int64_t done, std::int64_t total) override;
    void endProgress() override;

    // Test side. type() also picks a choice of a choice box (one it does not offer fails the
    // test) and sets a date box (YYYY-MM-DD).
    void type(const std::string& window, const std::string& control, const std::string& text);
    void press(const std::string& window, const std::string& control);
    // Runs inside showAndWait(window) while the window is open (the user's doing).
    void onActivate(const std::string& window, std::function<void()> script);
    void answerNext(bool yes) { answers_.push_back(yes); }
    void answerOpenNext(bool yes) { openAnswers_.push_back(yes); }
    // Files opened through offerToOpen, in order.
    std::vector<std::string> opened;
    // "window.control" of each selectText, in order.
    std::vector<std::string> selections;
    // The next passphrase question gets this text (nothing: Cancel); an unscripted one fails.
    void answerPassphraseNext(std::optional<std::string> text) {
        passphrases_.push_back(std::move(text));
    }
    // Runs F1 in an open window.
    void pressHelp(const std::string& window);
    // Documents asked to open, in order; openDocument answers `documentsOpen`.
    std::vector<std::string> openedDocuments;
    bool documentsOpen = true;
    // The path the next file chooser returns ("" cancels it).
    void answerSaveFileName(std::string path) { savePaths_.push_back(std::move(path)); }
    // The suggested path of every file chooser shown, in order.
    std::vector<std::string> saveFileQuestions;
    // The window as defined (for checking layout); fails the test when it is not open.
    const ui::WindowDefinition& definition(const std::string& window) const;
    const ui::ControlDefinition& control(const std::string& window,
                                         const std::string& control) const;
    std::vector<std::string> openWindows() const;
    std::string frontWindow() const { return front_; }
    int refreshes() const { return refreshes_; }

    std::vector<ShownBox> boxes;
    // Every step of long work reported, in order; the number of pieces of work ended.
    std::vector<ProgressStep> progress;
    int progressEnds = 0;
    // Texts of the boxes that tell the user something (information, warning, offer to open),
    // in order.
    std::vector<std::string> infoTexts() const;
    // Optional: runs after an information box was recorded, where the user would press OK
    // (a test may step its clock here to stand for the time the box stayed open).
    std::function<void(const std::string& text)> onInfo;
    // Optional: runs while a question is shown, before it is answered (another program may
    // act while the person reads it).
    std::function<void(const std::string& text)> onQuestion;

  private:
    struct Window {
        ui::WindowDefinition definition;
        std::map<std::string, std::string> values;  // upper-cased control name -> text
        bool centered = false;
    };
    Window& find(const std::string& window);
    const Window* lookup(const std::string& window) const;

    std::map<std::string, Window> windows_;  // upper-cased window name
    std::map<std::string, std::function<void()>> scripts_;
    std::deque<bool> answers_;
    std::deque<bool> openAnswers_;
    std::deque<std::optional<std::string>> passphrases_;
    std::deque<std::string> savePaths_;
    std::string front_;
    int refreshes_ = 0;
};

}  // namespace qtc::test
