// window_run DIR start|end|addshift [ROUNDS] [TYPED]
// Opens the START SHIFT, END SHIFT or Add Shift window on the tables of DIR with the real Qt
// widgets (offscreen), as the program does, ROUNDS times (1 when not given) in one process.
// Before the first opening a window with a text box and a choice box is shown and painted, as
// the main window is before anyone opens another, so the fonts and the style are loaded
// already. Prints one line per opening:
//
//   SECONDS open             from the command to the end of the window's first paint
//
// and, at the first opening only, one line per character of TYPED (START SHIFT and END SHIFT:
// typed into the name box; Add Shift: the name list is opened, then typed into it):
//
//   SECONDS key C OFFERS     from the key press to the end of the list's paint (or, with the
//                            list closed, to the end of the work the key started); OFFERS is
//                            the number of names the list then shows
//
// and for Add Shift before the keys:
//
//   SECONDS list             from the click that opens the name list to the end of its paint
//
// The process start, the QApplication and the warm-up window are left out of every figure.
// bench/compare --scans runs it.

#include <unistd.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QEvent>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_toolkit.h"
#include "office/add_shift.h"
#include "shifts/end_shift.h"
#include "shifts/start_shift.h"
#include "ui/qt/qt_toolkit.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Notes when a paint of a widget inside `window` (or of `window`'s popups) has ended.
class PaintWatch : public QObject {
  public:
    // Begins a wait for the next paint of `window`, or of `popup` when not null.
    void await(const QString& topLevel, QWidget* list) {
        ++waits;
        painted = false;
        window = topLevel;
        popup = list;
    }
    bool painted = false;
    int waits = 0;
    Clock::time_point at;
    QString window;            // objectName of the top-level window whose paint is awaited
    QWidget* popup = nullptr;  // or, when set, this popup's

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint || painted || !watched->isWidgetType()) return false;
        QWidget* top = static_cast<QWidget*>(watched)->window();
        const bool wanted = popup != nullptr
                                ? top == popup->window()
                                : top->objectName().compare(window, Qt::CaseInsensitive) == 0;
        if (!wanted) return false;
        // The paint itself runs after this filter: the time is taken once it is delivered,
        // unless a new wait has begun since.
        QTimer::singleShot(0, this, [this, wait = waits] {
            if (!painted && wait == waits) {
                painted = true;
                at = Clock::now();
            }
        });
        return false;
    }
};

QWidget* topLevel(const QString& name) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->objectName().compare(name, Qt::CaseInsensitive) == 0) return w;
    return nullptr;
}

// Runs the event loop until `done` or `limit` seconds have passed.
template <class Done>
bool waitFor(Done done, double limit = 20) {
    const auto start = Clock::now();
    while (!done()) {
        if (secondsSince(start) > limit) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Types `key` into `target`; the seconds until the events the key started have been handled,
// and, when the list `popup` is shown and something in it changed, until it has been painted.
double timedKey(QWidget* target, QAbstractItemView* popup, char key, PaintWatch& watch) {
    watch.await({}, popup);
    const auto start = Clock::now();
    QTest::keyClick(target, key);
    QCoreApplication::processEvents();
    double handled = secondsSince(start);
    // A list shown for the first time is painted once it is exposed, a moment later.
    if (popup->isVisible() && !watch.painted) waitFor([&] { return watch.painted; }, 1.0);
    if (watch.painted) handled = std::chrono::duration<double>(watch.at - start).count();
    return handled;
}

int offersOf(QAbstractItemView* popup) {
    return popup->isVisible() && popup->model() != nullptr ? popup->model()->rowCount() : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: window_run DIR start|end|addshift [ROUNDS] [TYPED]\n");
        return 2;
    }
    if (::chdir(argv[1]) != 0) {
        std::perror(argv[1]);
        return 2;
    }
    const std::string command = argv[2];
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1;
    const std::string typed = argc > 4 ? argv[4] : "";
    if (command != "start" && command != "end" && command != "addshift") {
        std::fprintf(stderr, "window_run: unknown window %s\n", command.c_str());
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication app(qtArgc, qtArgv);

    // The window the program shows first, so fonts and style are loaded before the figures.
    {
        QWidget first;
        auto* layout = new QVBoxLayout(&first);
        layout->addWidget(new QLineEdit(QStringLiteral("Zoë Ångström")));
        auto* combo = new QComboBox;
        combo->addItem(QStringLiteral("Zoë Ångström"));
        layout->addWidget(combo);
        first.show();
        if (!QTest::qWaitForWindowExposed(&first))
            std::fprintf(stderr, "window_run: no first window\n");
        QCoreApplication::processEvents();
    }

    qtc::bench::Rig rig;
    qtc::ui::QtToolkit toolkit(&rig.clock);
    toolkit.setFailureHandler(&rig.failures);
    qtc::Program p{rig.engine, toolkit, rig.clock, rig.routines};
    const QString windowName = command == "start" ? QStringLiteral("startscr")
                               : command == "end" ? QStringLiteral("endscr")
                                                  : QStringLiteral("addshift");
    PaintWatch watch;
    app.installEventFilter(&watch);
    int status = 0;
    for (int round = 0; round < rounds; ++round) {
        watch.await(windowName, nullptr);
        Clock::time_point start;
        // Runs once the window has been painted: the keys, then the window closes, which makes
        // the command return.
        QTimer poll;
        bool measured = false;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (measured || !watch.painted) return;
            measured = true;
            poll.stop();
            std::printf("%.6f open\n", std::chrono::duration<double>(watch.at - start).count());
            QWidget* window = topLevel(windowName);
            if (round == 0 && window != nullptr && !typed.empty()) {
                waitFor([&] { return window->isActiveWindow(); });
                if (command == "addshift") {
                    auto* combo = window->findChild<QComboBox*>(QStringLiteral("cName"));
                    watch.await({}, combo->view());
                    const auto listStart = Clock::now();
                    QTest::mouseClick(combo, Qt::LeftButton);
                    waitFor([&] { return watch.painted; });
                    std::printf("%.6f list\n",
                                std::chrono::duration<double>(watch.at - listStart).count());

                    for (const char c : typed) {
                        const double s = timedKey(combo->view(), combo->view(), c, watch);
                        std::printf(
                            "%.6f key %c %s\n", s, c,
                            combo->view()->currentIndex().data().toString().toStdString().c_str());
                    }
                    combo->hidePopup();
                } else {
                    auto* edit = window->findChild<QLineEdit*>(QStringLiteral("eName"));
                    edit->setFocus();
                    QAbstractItemView* popup = edit->completer()->popup();
                    for (const char c : typed) {
                        const double s = timedKey(edit, popup, c, watch);
                        std::printf("%.6f key %c %d\n", s, c, offersOf(popup));
                    }
                }
            }
            std::fflush(stdout);
            toolkit.closeWindow(windowName.toStdString());
        });
        poll.start(1);
        // A window that never paints must not hang the run.
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [&] {
            if (toolkit.isDefined(windowName.toStdString()))
                toolkit.closeWindow(windowName.toStdString());
        });
        guard.start(120000);
        start = Clock::now();
        try {
            if (command == "start")
                qtc::openStartShiftWindow(p);
            else if (command == "end")
                qtc::openEndShiftWindow(p);
            else
                qtc::openAddShiftWindow(p);
        } catch (const qtc::FatalReport& report) {
            std::fprintf(stderr, "window_run: %s\n", report.what());
            return 1;
        }
        if (!measured) {
            std::fprintf(stderr, "window_run: the window was never painted\n");
            status = 1;
            break;
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    app.removeEventFilter(&watch);
    return status;
}
