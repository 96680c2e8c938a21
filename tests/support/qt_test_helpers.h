#pragma once
// Helpers for widget tests on offscreen Qt.
//
//   qtc::test::ensureApp();                       // one QApplication for the test program
//   qtc::test::Watchdog dog(10);                  // aborts the test program after 10 s
//   qtc::test::ModalCloser boxes;                 // presses OK on every modal box
//   boxes.answerNext(QMessageBox::No);            // ...or a scripted button for the next box
//   ... drive the window ...
//   EXPECT_EQ(boxes.seen().at(0).text, "Shift Started as Entered!");
//   EXPECT_TRUE(qtc::test::leftoverWindows().empty());
//   qtc::test::saveWindowPng(window, qtc::test::buildPath("startscr.png"));
//
// All of these run on the test's (the GUI) thread. A ModalCloser only acts while an event
// loop runs (a box's exec(), an activation's nested loop, waitUntil), which is exactly when a
// modal box could block.

#include <QEvent>
#include <QMessageBox>
#include <QString>
#include <QWidget>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class QTimer;

namespace qtc::test {

// Creates the QApplication once (kept for the whole test program) and returns it. Widget
// tests call this first; ctest runs them with QT_QPA_PLATFORM=offscreen.
void ensureApp();

// A base to list before a member or base that needs the application (a Qt toolkit in a
// test::ProgramRig), since bases are built in the order they are listed.
struct QtAppReady {
    QtAppReady() { ensureApp(); }
};

// Ends the test program with a message on stderr and exit code 1 when it is still alive after
// `seconds` (a modal box nobody closes, a loop that never returns). Cancelled on destruction.
class Watchdog {
  public:
    explicit Watchdog(int seconds);
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

  private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool cancelled_ = false;
    std::thread thread_;
};

// A message box as the user saw it.
struct SeenBox {
    std::string text;
    std::string title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    Qt::WindowModality modality = Qt::NonModal;
};

// While alive, watches QApplication::activeModalWidget() every few milliseconds and presses a
// button on each QMessageBox that appears: the scripted answers first, in order, then
// `fallback`. A box without the wanted button fails the test and is closed with its escape
// button. Other modal widgets are left alone.
class ModalCloser {
  public:
    explicit ModalCloser(QMessageBox::StandardButton fallback = QMessageBox::Ok);
    ~ModalCloser();
    ModalCloser(const ModalCloser&) = delete;
    ModalCloser& operator=(const ModalCloser&) = delete;

    void answerNext(QMessageBox::StandardButton button) { answers_.push_back(button); }
    // Runs just before the button is pressed, with the box still open (to grab a PNG of it).
    void onBox(std::function<void(QMessageBox*)> look) { look_ = std::move(look); }
    const std::vector<SeenBox>& seen() const { return seen_; }
    std::vector<std::string> texts() const;

  private:
    void poll();

    QMessageBox::StandardButton fallback_;
    std::deque<QMessageBox::StandardButton> answers_;
    std::function<void(QMessageBox*)> look_;
    std::vector<SeenBox> seen_;
    std::unique_ptr<QTimer> timer_;
};

// Runs the event loop until `condition` holds or `timeoutMs` passes; true when it held.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 3000);

// Top-level widgets still alive after pending deletions ran (tooltips and other Qt-internal
// popups that are hidden are not counted), as "ClassName:objectName". A widget test ends
// with this empty.
std::vector<std::string> leftoverWindows();

// The visible top-level window with this objectName, compared without regard to case.
QWidget* findWindow(const QString& name);
// The child of `window` with this objectName (without regard to case) and type T.
template <class T>
T* findControl(QWidget* window, const QString& name) {
    if (window == nullptr) return nullptr;
    for (T* child : window->findChildren<T*>()) {
        if (child->objectName().compare(name, Qt::CaseInsensitive) == 0) return child;
    }
    return nullptr;
}

// Renders `widget` (client area) into a PNG file; true when written.
bool saveWindowPng(QWidget* widget, const std::string& path);

#ifdef QTC_BUILD_DIR
// A path in the build folder, where tests leave their pictures.
inline std::string buildPath(const std::string& fileName) {
    return std::string(QTC_BUILD_DIR) + "/" + fileName;
}
#endif

// Counts the events of one type that reach `widget` while alive.
class EventCounter : public QObject {
  public:
    EventCounter(QWidget* widget, QEvent::Type type, int* count) : type_(type), count_(count) {
        widget->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == type_) ++*count_;
        return false;
    }

  private:
    QEvent::Type type_;
    int* count_;
};

}  // namespace qtc::test
