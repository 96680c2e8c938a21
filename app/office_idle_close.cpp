#include "app/office_idle_close.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QProgressDialog>
#include <QWidget>
#include <algorithm>
#include <string>
#include <vector>

namespace qtc {
namespace {

// The top-level window a widget, or a box opened above a window, belongs to.
QWidget* owningWindow(QWidget* w) {
    QWidget* top = w->window();
    while (top->parentWidget() != nullptr) top = top->parentWidget()->window();
    return top;
}

bool isInput(QEvent::Type type) {
    switch (type) {
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
            return true;
        default:
            return false;
    }
}

}  // namespace

OfficeIdleClose::OfficeIdleClose(ui::Toolkit& toolkit, std::chrono::milliseconds idle,
                                 std::function<bool()> locked)
    : toolkit_(toolkit), idle_(idle), locked_(std::move(locked)) {
    sinceInput_.start();
    // Looked at a few times per wait, at most once a second.
    timer_.setInterval(std::clamp<std::chrono::milliseconds>(
        idle_ / 10, std::chrono::milliseconds(50), std::chrono::milliseconds(1000)));
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { check(); });
    if (idle_.count() > 0) {
        qApp->installEventFilter(this);
        timer_.start();
    }
}

OfficeIdleClose::~OfficeIdleClose() {
    if (qApp != nullptr) qApp->removeEventFilter(this);
}

bool OfficeIdleClose::isDoorWindow(const QString& name) {
    return name.compare(QLatin1String("Main"), Qt::CaseInsensitive) == 0 ||
           name.compare(QLatin1String("startscr"), Qt::CaseInsensitive) == 0 ||
           name.compare(QLatin1String("endscr"), Qt::CaseInsensitive) == 0;
}

bool OfficeIdleClose::eventFilter(QObject* watched, QEvent* event) {
    if (isInput(event->type()) && watched->isWidgetType()) {
        QWidget* top = owningWindow(static_cast<QWidget*>(watched));
        if (!isDoorWindow(top->objectName())) sinceInput_.restart();
    }
    return false;
}

std::vector<std::string> OfficeIdleClose::openOfficeWindows() const {
    std::vector<std::string> open;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        const std::string name = w->objectName().toStdString();
        if (!w->isVisible() || name.empty() || isDoorWindow(w->objectName())) continue;
        if (toolkit_.isDefined(name)) open.push_back(name);
    }
    return open;
}

void OfficeIdleClose::check() {
    if (openOfficeWindows().empty() || sinceInput_.elapsed() < idle_.count()) {
        if (openOfficeWindows().empty()) sinceInput_.restart();
        return;
    }
    QWidget* modal = QApplication::activeModalWidget();
    // Long work finishes first; and with no passphrase set an open office is nobody's secret.
    if (qobject_cast<QProgressDialog*>(modal) != nullptr || !locked_()) {
        sinceInput_.restart();
        return;
    }
    // A box is answered first (No, Cancel); the command that asked goes on from its answer, and
    // the windows close on the next look, once no box is left.
    if (auto* box = qobject_cast<QDialog*>(modal)) {
        box->reject();
        return;
    }
    for (const std::string& name : openOfficeWindows()) {
        if (toolkit_.isDefined(name)) toolkit_.closeWindow(name);
    }
}

}  // namespace qtc
