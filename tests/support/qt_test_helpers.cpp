#include "support/qt_test_helpers.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

namespace qtc::test {

void ensureApp() {
    if (QApplication::instance() != nullptr) return;
    // Run by hand outside ctest, a test still needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps references to argc and argv for its whole life.
    static int argc = 1;
    static char name[] = "qtc-widget-test";
    static char* argv[] = {name, nullptr};
    // Kept until the process ends: destroying it after main() returns races Qt's own globals.
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
}

Watchdog::Watchdog(int seconds) {
    thread_ = std::thread([this, seconds] {
        std::unique_lock lock(mutex_);
        if (done_.wait_for(lock, std::chrono::seconds(seconds), [this] { return cancelled_; }))
            return;
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::fprintf(stderr, "watchdog: %s.%s still running after %d s, ending the test program\n",
                     test ? test->test_suite_name() : "?", test ? test->name() : "?", seconds);
        std::fflush(stderr);
        std::_Exit(1);
    });
}

Watchdog::~Watchdog() {
    {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
    }
    done_.notify_all();
    thread_.join();
}

ModalCloser::ModalCloser(QMessageBox::StandardButton fallback)
    : fallback_(fallback), timer_(std::make_unique<QTimer>()) {
    QObject::connect(timer_.get(), &QTimer::timeout, [this] { poll(); });
    timer_->start(15);
}

ModalCloser::~ModalCloser() = default;

std::vector<std::string> ModalCloser::texts() const {
    std::vector<std::string> out;
    for (const auto& box : seen_) out.push_back(box.text);
    return out;
}

void ModalCloser::poll() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible()) return;
    // A box is pressed once; the next poll may still see it while it closes.
    if (box->property("qtcAnswered").toBool()) return;
    box->setProperty("qtcAnswered", true);

    seen_.push_back({box->text().toStdString(), box->windowTitle().toStdString(), box->icon(),
                     box->standardButtons(), box->windowModality()});
    if (look_) look_(box);

    QMessageBox::StandardButton wanted = fallback_;
    if (!answers_.empty()) {
        wanted = answers_.front();
        answers_.pop_front();
    }
    QAbstractButton* button = box->button(wanted);
    if (button == nullptr) {
        ADD_FAILURE() << "box \"" << box->text().toStdString()
                      << "\" has not the button the test wanted to press";
        button = box->escapeButton();
        if (button == nullptr) {
            box->done(0);
            return;
        }
    }
    button->click();
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

std::vector<std::string> leftoverWindows() {
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    std::vector<std::string> left;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // Qt keeps some hidden helpers of its own (tooltip labels, popup containers).
        if (!w->isVisible() && w->objectName().isEmpty()) continue;
        left.push_back(std::string(w->metaObject()->className()) + ":" +
                       w->objectName().toStdString());
    }
    return left;
}

QWidget* findWindow(const QString& name) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && w->objectName().compare(name, Qt::CaseInsensitive) == 0) return w;
    }
    return nullptr;
}

bool saveWindowPng(QWidget* widget, const std::string& path) {
    if (widget == nullptr) return false;
    return widget->grab().save(QString::fromStdString(path), "PNG");
}

}  // namespace qtc::test

// Under -DQTC_SANITIZE=ON: fontconfig keeps a few allocations for the life of the process,
// which LeakSanitizer would otherwise blame on every widget test.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
