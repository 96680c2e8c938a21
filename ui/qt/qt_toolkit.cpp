#include "ui/qt/qt_toolkit.h"

#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCalendarWidget>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <cctype>
#include <cstdio>

#include "ui/qt/qt_browse.h"

namespace qtc::ui {

namespace {

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

QString qs(const std::string& text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Message texts use CR LF between lines; Qt breaks lines on LF alone and would draw the CR.
QString boxText(const std::string& text) {
    QString t = qs(text);
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(QChar('\r'), QChar('\n'));
    return t;
}

std::string withoutTrailingBlanks(const std::string& text) {
    const auto end = text.find_last_not_of(' ');
    return end == std::string::npos ? std::string{} : text.substr(0, end + 1);
}

std::string withoutBlanks(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

QFont fontOf(const ControlDefinition& definition) {
    QFont font(qs(definition.fontName));
    if (definition.fontSize > 0) font.setPointSize(definition.fontSize);
    font.setBold(definition.bold);
    return font;
}

void applyTextColor(QWidget* widget, const std::optional<Color>& color) {
    if (!color) return;
    QPalette palette = widget->palette();
    const QColor c(color->red, color->green, color->blue);
    palette.setColor(QPalette::WindowText, c);
    palette.setColor(QPalette::ButtonText, c);
    palette.setColor(QPalette::Text, c);
    widget->setPalette(palette);
}

// A numeric box keeps, after every edit, only what filterNumeric keeps; when that removed
// something the caret goes one place left of where the edit left it (a comma turned into the
// point removes nothing, and the caret stays).
void keepNumeric(QLineEdit* edit, const QString& typed) {
    const std::string text = typed.toStdString();
    const std::string kept = filterNumeric(text);
    if (kept == text) return;
    const int caret = edit->cursorPosition();
    const QString shown = qs(kept);
    edit->setText(shown);
    const int back = shown.size() < typed.size() ? 1 : 0;
    edit->setCursorPosition(std::clamp(caret - back, 0, int(edit->text().size())));
}

}  // namespace

// A top-level window of the toolkit. Its close (close box, Alt+F4, release) is reported to
// the toolkit once; after detach() it closes quietly.
class QtWindow : public QWidget {
  public:
    QtWindow(QtToolkit* toolkit, bool isMain)
        : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                               Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
          toolkit_(toolkit),
          main_(isMain) {}
    void detach() { toolkit_ = nullptr; }
    bool isMain() const { return main_; }

  protected:
    void closeEvent(QCloseEvent* event) override {
        event->accept();
        QtToolkit* toolkit = toolkit_;
        toolkit_ = nullptr;
        if (toolkit == nullptr) return;
        if (main_) {
            toolkit->mainClosed();
        } else {
            toolkit->windowClosed(this);
        }
    }

  private:
    QtToolkit* toolkit_;
    bool main_;
};

QtToolkit::QtToolkit(const Clock* clock) : clock_(clock), timers_(std::make_unique<QObject>()) {
    // Only closing the main window ends the program; a test or a box never does.
    QApplication::setQuitOnLastWindowClosed(false);
}

QtToolkit::~QtToolkit() {
    for (auto& [key, w] : windows_) {
        if (w.widget == nullptr) continue;
        w.widget->detach();
        delete w.widget.data();
    }
}

void QtToolkit::defineWindow(const WindowDefinition& definition) {
    const std::string key = upper(definition.name);
    if (windows_.count(key))
        toolkitFailure("Window: " + definition.name + " already defined. Program Terminated");

    auto* window = new QtWindow(this, definition.main);
    window->setObjectName(qs(definition.name));
    window->setWindowTitle(qs(definition.title));
    window->setWindowIcon(iconFor(definition.icon));
    window->setAutoFillBackground(true);
    window->setBackgroundRole(QPalette::Window);

    Window& w = windows_[key];
    w.definition = definition;
    w.widget = window;
    QWidget* previousStop = nullptr;
    for (const ControlDefinition& c : definition.controls) {
        QWidget* widget = createControl(c, window);
        w.controls.push_back({c, widget});
        // Tab order is definition order.
        if ((widget->focusPolicy() & Qt::TabFocus) && !c.hidden) {
            if (previousStop != nullptr) QWidget::setTabOrder(previousStop, widget);
            previousStop = widget;
        }
    }
    if (definition.helpAction) {
        auto* help = new QShortcut(QKeySequence(Qt::Key_F1), window);
        help->setContext(Qt::WindowShortcut);
        auto action = definition.helpAction;
        QObject::connect(help, &QShortcut::activated, window,
                         [this, action] { runAction(action); });
    }
    fitOuterSize(w);
}

QWidget* QtToolkit::createControl(const ControlDefinition& definition, QWidget* parent) {
    QWidget* widget = nullptr;
    switch (definition.kind) {
        case ControlKind::Label: {
            auto* label = new QLabel(parent);
            label->setTextFormat(Qt::PlainText);
            label->setText(qs(definition.text));
            label->setWordWrap(true);
            label->setAlignment(Qt::AlignTop |
                                (definition.centered ? Qt::AlignHCenter : Qt::AlignLeft));
            label->setFocusPolicy(Qt::NoFocus);
            widget = label;
            break;
        }
        case ControlKind::Button: {
            auto* button = new QPushButton(qs(definition.text), parent);
            button->setAutoDefault(false);
            auto action = definition.action;
            if (action)
                QObject::connect(button, &QPushButton::clicked, button,
                                 [this, action] { runAction(action); });
            widget = button;
            break;
        }
        case ControlKind::TextBox: {
            auto* edit = new QLineEdit(parent);
            edit->setMaxLength(definition.maxLength > 0 ? definition.maxLength : kMaxTextLength);
            edit->setText(
                qs(definition.numeric ? filterNumeric(definition.text) : definition.text));
            if (definition.centered) edit->setAlignment(Qt::AlignHCenter);
            if (definition.numeric)
                QObject::connect(edit, &QLineEdit::textEdited, edit,
                                 [edit](const QString& typed) { keepNumeric(edit, typed); });
            widget = edit;
            break;
        }
        case ControlKind::MonthCalendar: {
            auto* calendar = new QCalendarWidget(parent);
            calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
            QDate today = QDate::currentDate();
            if (clock_ != nullptr) {
                const DateTime now = clock_->now();
                today = QDate(now.year, now.month, now.day);
            }
            calendar->setSelectedDate(today);
            calendar->setCurrentPage(today.year(), today.month());
            widget = calendar;
            break;
        }
        case ControlKind::Browse:
            widget = createBrowseWidget(definition, parent, *this);
            break;
    }
    widget->setObjectName(qs(definition.name));
    if (definition.hidden) widget->hide();
    widget->setFont(fontOf(definition));
    applyTextColor(widget, definition.textColor);
    // Width and height 0 mean the control's own size, which depends on the font just set.
    const QSize own = widget->sizeHint().expandedTo(widget->minimumSizeHint());
    widget->setGeometry(definition.left, definition.top,
                        definition.width > 0 ? definition.width : own.width(),
                        definition.height > 0 ? definition.height : own.height());
    return widget;
}

// The window definition gives the outer size; the client area is what remains inside the frame. The
// frame is known once the platform has created the window (offscreen: no frame at all).
void QtToolkit::fitOuterSize(Window& w) {
    QWidget* window = w.widget;
    if (window == nullptr) return;
    QMargins frame;
    if (window->windowHandle() != nullptr) frame = window->windowHandle()->frameMargins();
    window->resize(std::max(1, w.definition.width - frame.left() - frame.right()),
                   std::max(1, w.definition.height - frame.top() - frame.bottom()));
}

bool QtToolkit::isDefined(const std::string& window) const {
    return windows_.count(upper(window)) != 0;
}

QWidget* QtToolkit::widget(const std::string& window) const {
    auto it = windows_.find(upper(window));
    return it == windows_.end() ? nullptr : it->second.widget.data();
}

QtToolkit::Window& QtToolkit::find(const std::string& window) {
    auto it = windows_.find(upper(window));
    if (it == windows_.end() || it->second.widget == nullptr)
        toolkitFailure("Window: " + window + " is not defined. Program Terminated");
    return it->second;
}

QtToolkit::Control& QtToolkit::findControl(const std::string& window, const std::string& control) {
    Window& w = find(window);
    for (Control& c : w.controls) {
        if (sameName(c.definition.name, control)) return c;
    }
    toolkitFailure("Control: " + control + " Of " + window + " Not defined. Program Terminated");
}

void QtToolkit::center(const std::string& window) {
    Window& w = find(window);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    const QRect area = screen->geometry();
    // move() places a top-level window's frame, so the outer size is what is centred.
    w.widget->move(area.x() + (area.width() - w.definition.width) / 2,
                   area.y() + (area.height() - w.definition.height) / 2);
}

void QtToolkit::activate(const std::string& window) {
    Window& w = find(window);
    QtWindow* widget = w.widget;
    for (const Activation* a : activations_) {
        // Already waiting on this very window: show it, the earlier activation keeps waiting.
        if (a->window == widget) {
            bringToFront(window);
            return;
        }
    }

    widget->show();
    fitOuterSize(w);
    // Some platforms report the frame only after the window manager has framed the window.
    QPointer<QtWindow> guard = widget;
    const QSize placed = widget->size();
    const std::string key = upper(window);
    QTimer::singleShot(200, timers_.get(), [this, guard, placed, key] {
        auto it = windows_.find(key);
        if (guard && it != windows_.end() && it->second.widget == guard && guard->size() == placed)
            fitOuterSize(it->second);
    });
    widget->raise();
    widget->activateWindow();
    for (const Control& c : w.controls) {
        if (c.definition.kind != ControlKind::Label && (c.widget->focusPolicy() & Qt::TabFocus) &&
            c.widget->isEnabled() && !c.definition.hidden) {
            c.widget->setFocus(Qt::ActiveWindowFocusReason);
            break;
        }
    }

    if (widget->isMain()) {
        mainRunning_ = true;
        QApplication::exec();
        mainRunning_ = false;
        if (!shuttingDown_) mainClosed();
        return;
    }

    QEventLoop loop;
    Activation self{widget, &loop, false};
    activations_.push_back(&self);
    if (guard && guard->isVisible()) loop.exec();
    activations_.erase(std::find(activations_.begin(), activations_.end(), &self));
    // An outer window that closed while this one was open has been waiting for us.
    if (!activations_.empty() && activations_.back()->closed) activations_.back()->loop->quit();
}

void QtToolkit::windowClosed(QtWindow* window) {
    for (auto it = windows_.begin(); it != windows_.end(); ++it) {
        if (it->second.widget == window) {
            windows_.erase(it);
            break;
        }
    }
    window->hide();
    // Deleted later: the close may come from one of the window's own buttons.
    window->deleteLater();
    for (Activation* a : activations_) {
        if (a->window == window) a->closed = true;
    }
    if (!activations_.empty() && activations_.back()->closed) activations_.back()->loop->quit();
}

void QtToolkit::mainClosed() {
    if (shuttingDown_) return;
    shuttingDown_ = true;
    // Every other window goes without running any of its code.
    for (auto& [key, w] : windows_) {
        if (w.widget == nullptr) continue;
        w.widget->detach();
        w.widget->hide();
        w.widget->deleteLater();
    }
    windows_.clear();
    if (shutdown_) shutdown_();
    if (exit_) {
        exit_();
    } else {
        std::fflush(nullptr);
        _exit(0);
    }
    // The exit function returned (tests): end every loop so each activate() returns.
    for (Activation* a : activations_) {
        a->closed = true;
        a->loop->quit();
    }
    if (mainRunning_) QApplication::quit();
}

void QtToolkit::release(const std::string& window) {
    Window& w = find(window);
    QtWindow* widget = w.widget;
    // close() reports itself through closeEvent; a window never shown is closed here.
    widget->close();
    if (!shuttingDown_ && isDefined(window) && widget == find(window).widget) {
        widget->detach();
        if (widget->isMain()) {
            mainClosed();
        } else {
            windowClosed(widget);
        }
    }
}

void QtToolkit::bringToFront(const std::string& window) {
    Window& w = find(window);
    if (w.widget->isMinimized()) w.widget->showNormal();
    w.widget->show();
    w.widget->raise();
    w.widget->activateWindow();
}

std::string QtToolkit::getValue(const std::string& window, const std::string& control) {
    Control& c = findControl(window, control);
    if (auto* edit = qobject_cast<QLineEdit*>(c.widget)) {
        const std::string text = edit->text().toStdString();
        return c.definition.numeric ? filterNumeric(text) : text;
    }
    if (auto* label = qobject_cast<QLabel*>(c.widget)) return label->text().toStdString();
    if (auto* button = qobject_cast<QAbstractButton*>(c.widget))
        return button->text().toStdString();
    if (auto* calendar = qobject_cast<QCalendarWidget*>(c.widget))
        return calendar->selectedDate().toString(QStringLiteral("yyyyMMdd")).toStdString();
    return {};
}

void QtToolkit::setValue(const std::string& window, const std::string& control,
                         const std::string& text) {
    Control& c = findControl(window, control);
    if (auto* edit = qobject_cast<QLineEdit*>(c.widget)) {
        edit->setText(qs(c.definition.numeric ? withoutBlanks(text) : withoutTrailingBlanks(text)));
        edit->setCursorPosition(0);
    } else if (auto* label = qobject_cast<QLabel*>(c.widget)) {
        label->setText(qs(text));
    } else if (auto* button = qobject_cast<QAbstractButton*>(c.widget)) {
        button->setText(qs(text));
    } else if (auto* calendar = qobject_cast<QCalendarWidget*>(c.widget)) {
        const QDate day = QDate::fromString(qs(text), QStringLiteral("yyyyMMdd"));
        if (day.isValid()) {
            calendar->setSelectedDate(day);
            calendar->setCurrentPage(day.year(), day.month());
        }
    }
}

void QtToolkit::refresh(const std::string& window, const std::string& control) {
    Control& c = findControl(window, control);
    if (c.definition.kind == ControlKind::Browse) refreshBrowseWidget(c.widget);
}

QWidget* QtToolkit::dialogParent() const {
    QWidget* active = QApplication::activeWindow();
    if (active != nullptr && active->isVisible()) return active;
    for (auto it = activations_.rbegin(); it != activations_.rend(); ++it) {
        if ((*it)->window && (*it)->window->isVisible()) return (*it)->window;
    }
    for (const auto& [key, w] : windows_) {
        if (w.widget && w.widget->isMain() && w.widget->isVisible()) return w.widget;
    }
    return nullptr;
}

void QtToolkit::msgInfo(const std::string& text, const std::string& title) {
    QMessageBox box(QMessageBox::Information, qs(title), boxText(text), QMessageBox::Ok,
                    dialogParent());
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

bool QtToolkit::askYesNo(const std::string& text, const std::string& title) {
    QMessageBox box(QMessageBox::Question, qs(title), boxText(text),
                    QMessageBox::Yes | QMessageBox::No, dialogParent());
    box.setTextFormat(Qt::PlainText);
    // The questions guard deletions and the clearing of a period: Enter must not confirm them.
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void QtToolkit::msgError(const std::string& text, const std::string& title) {
    QMessageBox box(QMessageBox::Critical, qs(title), boxText(text), QMessageBox::Ok,
                    dialogParent());
    box.setTextFormat(Qt::PlainText);
    // The nearest this platform has to a system-modal box: modal for the whole program and
    // kept above every other window.
    box.setWindowModality(Qt::ApplicationModal);
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    box.exec();
}

std::optional<std::string> QtToolkit::askPassphrase(const std::string& text,
                                                    const std::string& title) {
    QDialog box(dialogParent());
    box.setObjectName(QStringLiteral("passphraseBox"));
    box.setWindowTitle(qs(title));
    box.setWindowModality(Qt::ApplicationModal);
    auto* layout = new QVBoxLayout(&box);
    auto* label = new QLabel(boxText(text), &box);
    label->setTextFormat(Qt::PlainText);
    auto* entry = new QLineEdit(&box);
    entry->setObjectName(QStringLiteral("passphrase"));
    entry->setEchoMode(QLineEdit::Password);
    // Nothing typed here may land on the clipboard or in an input method's memory.
    entry->setAttribute(Qt::WA_InputMethodEnabled, false);
    entry->setContextMenuPolicy(Qt::NoContextMenu);
    label->setBuddy(entry);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &box);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &box, &QDialog::reject);
    layout->addWidget(label);
    layout->addWidget(entry);
    layout->addWidget(buttons);
    entry->setFocus();
    std::optional<std::string> answer;
    if (box.exec() == QDialog::Accepted) answer = entry->text().toStdString();
    // The box's own copy goes at once; Qt's string sharing means this is the best that can be
    // done for it.
    entry->clear();
    return answer;
}

bool QtToolkit::openDocument(const std::string& path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(qs(path)));
}

std::string QtToolkit::askSaveFileName(const std::string& title, const std::string& suggestedPath,
                                       const std::string& filter) {
    return QFileDialog::getSaveFileName(dialogParent(), qs(title), qs(suggestedPath), qs(filter))
        .toStdString();
}

// The icon is looked up as a built-in resource, then as a file in the working directory; a
// name that yields no readable image gets the standard application icon, without a message.
QIcon QtToolkit::iconFor(const std::string& name) const {
    const QIcon standard = standardIcon_.isNull() ? QApplication::windowIcon() : standardIcon_;
    if (name.empty()) return standard;
    for (const QString& path : {QStringLiteral(":/") + qs(name), qs(name)}) {
        if (!QFileInfo(path).isFile()) continue;
        QImageReader reader(path);
        reader.setDecideFormatFromContent(true);
        const QImage image = reader.read();
        if (!image.isNull()) return QIcon(QPixmap::fromImage(image));
    }
    return standard;
}

}  // namespace qtc::ui
