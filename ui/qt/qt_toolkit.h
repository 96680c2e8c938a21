#pragma once
// The toolkit seam on Qt 6 Widgets. Windows are top-level QWidgets sized to the outer size
// their definition gives (frame included) with controls placed at client-area pixels; every
// widget's objectName is its window or control name, so widget tests find them by name.
//
// Activating the main window runs QApplication::exec(); activating any other window runs a
// nested QEventLoop and returns once that window has closed and every activation started
// after it has returned. Closing the main window hides every other window without running any of
// their code, runs the shutdown hook and ends the process through the exit function (by
// default: flush stdio, _exit(0)).
//
// The caller must create the QApplication before the QtToolkit and use it on the GUI thread
// only. Toolkit failures (window defined twice, unknown window or control) go to the failure
// handler set with setFailureHandler.

#include <QElapsedTimer>
#include <QIcon>
#include <QMessageBox>
#include <QPointer>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "ui/toolkit.h"
#include "ui/window_definition.h"

class QEventLoop;
class QProgressDialog;
class QUrl;
class QWidget;

namespace qtc::ui {

class QtWindow;

class QtToolkit : public Toolkit {
  public:
    // `clock` gives the day a month calendar opens on; without one, the system date.
    explicit QtToolkit(const Clock* clock = nullptr);
    ~QtToolkit() override;
    QtToolkit(const QtToolkit&) = delete;
    QtToolkit& operator=(const QtToolkit&) = delete;

    void defineWindow(const WindowDefinition& definition) override;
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
    bool offerToOpen(const std::string& text, const std::string& path) override;
    bool askYesNo(const std::string& text, const std::string& title) override;
    bool askYesNoDefaultYes(const std::string& text, const std::string& title) override;
    void showError(const std::string& text, const std::string& title) override;
    std::optional<std::string> askPassphrase(const std::string& text,
                                             const std::string& title) override;
    bool openDocument(const std::string& path) override;
    std::string askSaveFileName(const std::string& title, const std::string& suggestedPath,
                                const std::string& filter) override;
    void showProgress(const std::string& text, std::int64_t done, std::int64_t total) override;
    void endProgress() override;

    // Ends the process after the main window closed and the shutdown hook ran. Tests pass one
    // that returns; the main window's showAndWait() then returns once every loop has ended.
    void setExitFunction(std::function<void()> exitProcess) { exit_ = std::move(exitProcess); }
    // Shown by windows whose icon is empty or cannot be found.
    void setStandardIcon(const QIcon& icon) { standardIcon_ = icon; }
    // The title of every box whose own title is empty (the program's name), so the platform
    // does not put its own there.
    void setStandardTitle(std::string title) { standardTitle_ = std::move(title); }
    // Opens a file offered by offerToOpen; by default the program's own viewer
    // (ui/qt/qt_viewer.h). Tests pass one that records the URL.
    void setOpenFunction(std::function<bool(const QUrl&)> open) { open_ = std::move(open); }

    // The open window of this name (any case), or nullptr. For tests and the browser.
    QWidget* widget(const std::string& window) const;

    // Closes the main window as its close box would (a termination request: logout, shutdown).
    // While a command started by a button is still at work the request is held, and carried
    // out as soon as that command has ended; a window waiting for a person is no such command.
    void requestClose();
    // Whether a command started by a button is at work (not waiting in a window of its own).
    bool commandRunning() const { return commandsRunning_ > static_cast<int>(activations_.size()); }

  private:
    friend class QtWindow;
    struct Control {
        ControlDefinition definition;
        QWidget* widget = nullptr;
    };
    struct Window {
        WindowDefinition definition;
        QPointer<QtWindow> widget;
        std::vector<Control> controls;
    };
    struct Activation {
        QPointer<QtWindow> window;
        QEventLoop* loop = nullptr;
        bool closed = false;  // its window has closed; it returns once it is innermost
    };

    Window& find(const std::string& window);
    Control& findControl(const std::string& window, const std::string& control);
    QWidget* createControl(const ControlDefinition& definition, QWidget* parent);
    QWidget* createChoiceBox(const ControlDefinition& definition, QWidget* parent);
    QWidget* createDateBox(const ControlDefinition& definition, QWidget* parent);
    std::vector<QWidget*> tabOrder(const Window& w) const;
    // The control that has the focus when the window opens: its focus control, else the first
    // enabled one in tab order.
    QWidget* firstFocus(const Window& w) const;
    void focusMainWhenAlone();
    QString boxTitle(const std::string& title) const;
    QIcon iconFor(const std::string& name) const;
    void fitOuterSize(Window& w);
    // Called by a window as it closes (close box, closeWindow, Alt+F4).
    void windowClosed(QtWindow* window);
    void mainClosed();
    void showTableChanges();
    // Runs a button's or key's action as a command (see requestClose).
    void runCommand(const std::function<void()>& action);
    QWidget* dialogParent() const;
    bool holds(const QWidget* widget) const;
    QMessageBox* newBox(QMessageBox::Icon icon, const std::string& title, const std::string& text,
                        QMessageBox::StandardButtons buttons);

    const Clock* clock_;
    std::unique_ptr<QObject> timers_;        // context of the toolkit's timers: none outlives it
    std::map<std::string, Window> windows_;  // key: upper-cased window name
    std::vector<Activation*> activations_;   // innermost last
    std::function<void()> exit_;
    QIcon standardIcon_;
    QElapsedTimer progressClock_;  // since the long work began; invalid when none is under way
    qint64 progressPainted_ = 0;   // when the windows last painted during it
    QPointer<QProgressDialog> progress_;
    std::string standardTitle_;
    std::function<bool(const QUrl&)> open_;
    bool mainRunning_ = false;
    bool shuttingDown_ = false;
    int commandsRunning_ = 0;      // actions started and not yet returned
    bool closeRequested_ = false;  // a termination request waits for the command to end
};

}  // namespace qtc::ui
