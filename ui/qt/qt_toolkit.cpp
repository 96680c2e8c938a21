#include "ui/qt/qt_toolkit.h"

#include <unistd.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractListModel>
#include <QApplication>
#include <QCalendarWidget>
#include <QCloseEvent>
#include <QComboBox>
#include <QCompleter>
#include <QDateEdit>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressDialog>
#include <QProxyStyle>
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
#include "ui/qt/qt_viewer.h"

namespace qtc::ui {

namespace {

// Set on a button Enter must never press (ControlDefinition::pressedByEnter false).
constexpr const char* kNotPressedByEnterProperty = "qtcNotPressedByEnter";

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

QString qs(const std::string& text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Message texts break their lines with LF; the failure report's box text breaks them with CR
// LF, as its log entry does. A box holds LF alone either way.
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

// The offer key of a whole text: the compatibility decomposition without its combining marks,
// case folded.
QString decomposedFolded(const QString& text) {
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString kept;
    kept.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        const QChar::Category category = c.category();
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
            category == QChar::Mark_Enclosing)
            continue;
        kept.append(c);
    }
    return kept.toCaseFolded();
}

// A name as names are offered by: accents dropped (the compatibility decomposition without its
// combining marks) and case folded, so "zoe" finds "Zoë Ångström". Decomposing, dropping marks
// and folding each go character by character, so the key is made one character at a time:
// plain letters folded at once, others decomposed once each and kept (on the GUI thread only).
QString offerKey(const QString& name) {
    static QHash<char16_t, QString> keyOfCharacter;
    QString key;
    key.reserve(name.size());
    for (const QChar c : name) {
        if (c.unicode() < 0x80) {
            key.append(c >= QLatin1Char('A') && c <= QLatin1Char('Z') ? QChar(c.unicode() + 0x20)
                                                                      : c);
        } else if (c.isSurrogate()) {
            return decomposedFolded(name);
        } else {
            auto known = keyOfCharacter.constFind(c.unicode());
            if (known == keyOfCharacter.cend())
                known = keyOfCharacter.insert(c.unicode(), decomposedFolded(QString(c)));
            key.append(*known);
        }
    }
    return key;
}

// The names offered for what the box holds: the stored names whose offerKey starts with that
// of the text typed, in the order given. The model filters once per edit (offerFor), over the
// names offered before when the text only grew, else over every name; the keys are made at the
// first edit, so a window opens without looking at its names.
class NameOffers : public QAbstractListModel {
  public:
    NameOffers(const std::vector<std::string>& names, QObject* parent)
        : QAbstractListModel(parent), names_(names) {}

    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : int(rows_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= int(rows_.size())) return {};
        if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
        return qs(names_[rows_[std::size_t(index.row())]]);
    }

    void offerFor(const QString& typed) {
        if (keyStart_.empty()) makeKeys();
        const QString key = offerKey(typed);
        beginResetModel();
        const bool narrower = offered_ && key.startsWith(lastKey_);
        if (narrower) {
            std::erase_if(rows_, [&](std::size_t row) { return !keyOf(row).startsWith(key); });
        } else {
            rows_.clear();
            for (std::size_t row = 0; row < names_.size(); ++row)
                if (keyOf(row).startsWith(key)) rows_.push_back(row);
        }
        lastKey_ = key;
        offered_ = true;
        endResetModel();
    }

  private:
    void makeKeys() {
        keyStart_.reserve(names_.size() + 1);
        for (const std::string& name : names_) {
            keyStart_.push_back(keys_.size());
            keys_.append(offerKey(qs(name)));
        }
        keyStart_.push_back(keys_.size());
    }
    QStringView keyOf(std::size_t row) const {
        return QStringView(keys_).sliced(keyStart_[row], keyStart_[row + 1] - keyStart_[row]);
    }

    std::vector<std::string> names_;
    QString keys_;                     // the offerKey of every name, one after the other
    std::vector<qsizetype> keyStart_;  // where each name's key starts in keys_, then the end
    std::vector<std::size_t> rows_;    // the names offered, as indices into names_
    QString lastKey_;                  // the key the rows were filtered by
    bool offered_ = false;
};

// Offers the names of a NameOffers model as the user types. The model has done the filtering
// when the completer is asked: the completer shows all its rows (an empty prefix to match), so
// it never compares names itself. The name shown and put in the box is the stored one.
class NameCompleter : public QCompleter {
  public:
    NameCompleter(const std::vector<std::string>& names, QLineEdit* edit)
        : QCompleter(edit), offers_(new NameOffers(names, this)) {
        setModel(offers_);
        setCompletionMode(QCompleter::PopupCompletion);
        // Every row has the height of the first: the list lays out any number of names at once.
        auto* list = new QListView;
        list->setUniformItemSizes(true);
        list->setEditTriggers(QAbstractItemView::NoEditTriggers);
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list->setSelectionBehavior(QAbstractItemView::SelectRows);
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        setPopup(list);
        // Before the box asks the completer for the list of what was typed.
        QObject::connect(edit, &QLineEdit::textEdited, offers_, &NameOffers::offerFor);
    }

    QStringList splitPath(const QString&) const override { return {QString()}; }
    QString pathFromIndex(const QModelIndex& index) const override {
        return index.data(Qt::DisplayRole).toString();
    }

    // The only name offered for what the box holds, or an empty text when none or several are.
    QString onlyOffer() const {
        if (completionCount() != 1) return {};
        return pathFromIndex(completionModel()->index(0, completionColumn()));
    }

  private:
    NameOffers* offers_;
};

// Keeps the list of names offered from getting in the way:
// - Enter in the list with no name chosen means "done typing": the list closes and the Enter
//   goes to the text box as if no list had been open, so it presses the window's default
//   button; with one name offered, that name is put in the box first. With a name chosen (the
//   arrow keys) the completer puts it in the box and nothing is pressed.
// - The list grabs the pointer while it is open, so a click outside it would only close it:
//   a click on a button of the window presses that button, a click on another control gives
//   it the focus, one click as if no list had been open.
class SuggestionsStayOutOfTheWay : public QObject {
  public:
    SuggestionsStayOutOfTheWay(NameCompleter* completer, QLineEdit* edit)
        : QObject(edit), completer_(completer), edit_(edit) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Only a key or a click is looked at: the list also sends events while the completer
        // that owns it is being destroyed, when the completer must not be asked anything.
        const QEvent::Type type = event->type();
        if (type != QEvent::KeyPress && type != QEvent::MouseButtonPress) return false;
        if (watched != completer_->popup()) return false;
        if (type == QEvent::KeyPress) return enterPressed(static_cast<QKeyEvent*>(event));
        return clickedOutside(static_cast<QMouseEvent*>(event));
    }

  private:
    bool enterPressed(QKeyEvent* key) {
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
        QAbstractItemView* popup = completer_->popup();
        if (popup->currentIndex().isValid()) return false;
        const QString only = completer_->onlyOffer();
        popup->hide();
        if (!only.isEmpty()) edit_->setText(only);
        QKeyEvent again(QEvent::KeyPress, key->key(), key->modifiers(), key->text());
        QApplication::sendEvent(edit_, &again);
        return true;
    }

    bool clickedOutside(QMouseEvent* mouse) {
        QAbstractItemView* popup = completer_->popup();
        const QPoint global = mouse->globalPosition().toPoint();
        if (popup->rect().contains(popup->mapFromGlobal(global))) return false;
        popup->hide();
        QWidget* under = QApplication::widgetAt(global);
        if (under == nullptr || under->window() != edit_->window() || !under->isEnabled())
            return true;
        if (auto* button = qobject_cast<QAbstractButton*>(under)) {
            // Pressed once the click is over, from the event loop: the button's action may
            // show boxes and close the window the list belongs to.
            QTimer::singleShot(0, button, [button] {
                if (button->isEnabled() && button->isVisible()) button->click();
            });
        } else if (under->focusPolicy() & Qt::ClickFocus) {
            under->setFocus(Qt::MouseFocusReason);
        }
        return true;
    }

    NameCompleter* completer_;
    QLineEdit* edit_;
};

// The texts of a choice box, in order; a text is made only when a row is shown or looked at.
class ChoiceTexts : public QAbstractListModel {
  public:
    ChoiceTexts(const std::vector<std::string>& choices, QObject* parent)
        : QAbstractListModel(parent), choices_(choices) {}

    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : int(choices_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= int(choices_.size())) return {};
        if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
        return qs(choices_[std::size_t(index.row())]);
    }

  private:
    std::vector<std::string> choices_;
};

// The style of a choice box with more choices than its list shows at once: the list drops
// down under the box with that many rows, instead of a list as wide as the widest choice and
// as tall as the screen allows, which the style would measure every choice for.
class DropDownListStyle : public QProxyStyle {
  public:
    explicit DropDownListStyle(const QString& base) : QProxyStyle(base) {}
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returned) const override {
        if (hint == QStyle::SH_ComboBox_Popup) return 0;
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }
};

// One for every long choice list, on the application's style; it ends with the application.
QStyle* dropDownListStyle() {
    static QPointer<QStyle> style;
    if (style.isNull()) {
        style = new DropDownListStyle(QApplication::style()->name());
        style->setParent(QCoreApplication::instance());
    }
    return style;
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
    void setCloseRequested(std::function<bool()> ask) { closeRequested_ = std::move(ask); }
    // The next close comes from the program, not from the user: nothing is asked.
    void closeFromProgram() { fromProgram_ = true; }
    void setDefaultButton(QPushButton* button) { defaultButton_ = button; }

  protected:
    // Keys no control took: Escape closes a window other than the main one as its close box
    // does; Enter presses the focused button, or from a text box or a button Enter must not
    // press, the window's default button.
    void keyPressEvent(QKeyEvent* event) override {
        const int key = event->key();
        if (key == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && !main_) {
            close();
            return;
        }
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            QWidget* focused = focusWidget();
            auto* button = qobject_cast<QPushButton*>(focused);
            if (button != nullptr && !button->property(kNotPressedByEnterProperty).toBool()) {
                if (button->isEnabled()) button->click();
                return;
            }
            if ((button != nullptr || qobject_cast<QLineEdit*>(focused) != nullptr) &&
                defaultButton_ && defaultButton_->isEnabled()) {
                defaultButton_->click();
                return;
            }
            if (button != nullptr) return;
        }
        QWidget::keyPressEvent(event);
    }

    void closeEvent(QCloseEvent* event) override {
        if (toolkit_ != nullptr && !fromProgram_ && closeRequested_) {
            // A second close while the question is open is the same request.
            if (asking_) {
                event->ignore();
                return;
            }
            asking_ = true;
            const bool close = closeRequested_();
            asking_ = false;
            if (!close) {
                event->ignore();
                return;
            }
        }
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
    QPointer<QPushButton> defaultButton_;
    std::function<bool()> closeRequested_;
    bool fromProgram_ = false;
    bool asking_ = false;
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
    window->setCloseRequested(definition.closeRequested);
    window->setObjectName(qs(definition.name));
    window->setWindowTitle(qs(definition.title));
    window->setWindowIcon(iconFor(definition.icon));
    window->setAutoFillBackground(true);
    window->setBackgroundRole(QPalette::Window);

    Window& w = windows_[key];
    w.definition = definition;
    w.widget = window;
    for (const ControlDefinition& c : definition.controls) {
        QWidget* widget = createControl(c, window);
        w.controls.push_back({c, widget});
        if (!definition.defaultButton.empty() && sameName(c.name, definition.defaultButton))
            window->setDefaultButton(qobject_cast<QPushButton*>(widget));
    }
    QWidget* previousStop = nullptr;
    for (QWidget* widget : tabOrder(w)) {
        if (previousStop != nullptr) QWidget::setTabOrder(previousStop, widget);
        previousStop = widget;
    }
    if (definition.helpAction) {
        auto* help = new QShortcut(QKeySequence(Qt::Key_F1), window);
        help->setContext(Qt::WindowShortcut);
        auto action = definition.helpAction;
        QObject::connect(help, &QShortcut::activated, window,
                         [this, action] { runCommand(action); });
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
            if (definition.liveText) {
                // Read often enough that a clock never skips a second on screen.
                auto text = definition.liveText;
                label->setText(qs(text()));
                auto* timer = new QTimer(label);
                QObject::connect(timer, &QTimer::timeout, label, [label, text] {
                    const QString now = qs(text());
                    if (label->text() != now) label->setText(now);
                });
                timer->start(200);
            }
            widget = label;
            break;
        }
        case ControlKind::Button: {
            auto* button = new QPushButton(qs(definition.text), parent);
            button->setAutoDefault(false);
            if (!definition.pressedByEnter) {
                // A click leaves the focus where it was, so the next Enter is not this button's.
                button->setFocusPolicy(Qt::TabFocus);
                button->setProperty(kNotPressedByEnterProperty, true);
            }
            auto action = definition.action;
            if (action)
                QObject::connect(button, &QPushButton::clicked, button, [this, action] {
                    runCommand(action);
                    showTableChanges();
                });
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
            if (!definition.suggestions.empty()) {
                auto* completer = new NameCompleter(definition.suggestions, edit);
                edit->setCompleter(completer);
                // Installed after the completer's own filter, so it sees keys and clicks first.
                completer->popup()->installEventFilter(
                    new SuggestionsStayOutOfTheWay(completer, edit));
                // A whole name typed leaves nothing to choose: the list closes, so it neither
                // covers the window nor waits for a key. Queued: the completer opens the list
                // after the text has changed.
                QObject::connect(
                    edit, &QLineEdit::textEdited, completer,
                    [completer, edit] {
                        if (completer->popup()->isVisible() &&
                            completer->onlyOffer() == edit->text())
                            completer->popup()->hide();
                    },
                    Qt::QueuedConnection);
            }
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
        case ControlKind::ComboBox:
            widget = createChoiceBox(definition, parent);
            break;
        case ControlKind::DateBox:
            widget = createDateBox(definition, parent);
            break;
    }
    widget->setObjectName(qs(definition.name));
    if (definition.hidden) widget->hide();
    widget->setFont(fontOf(definition));
    applyTextColor(widget, definition.textColor);
    // Width and height 0 mean the control's own size, which depends on the font just set; it
    // is asked for only then (a choice box measures all its texts for it).
    QSize own;
    if (definition.width <= 0 || definition.height <= 0)
        own = widget->sizeHint().expandedTo(widget->minimumSizeHint());
    widget->setGeometry(definition.left, definition.top,
                        definition.width > 0 ? definition.width : own.width(),
                        definition.height > 0 ? definition.height : own.height());
    return widget;
}

QWidget* QtToolkit::createChoiceBox(const ControlDefinition& definition, QWidget* parent) {
    auto* combo = new QComboBox(parent);
    combo->setEditable(false);
    combo->setModel(new ChoiceTexts(definition.choices, combo));
    // A box of the definition's width needs no width from its texts, which are not measured.
    if (definition.width > 0)
        combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // Every row has the height of the first: the list lays out any number of choices at once.
    if (auto* list = qobject_cast<QListView*>(combo->view())) list->setUniformItemSizes(true);
    if (combo->count() > combo->maxVisibleItems()) combo->setStyle(dropDownListStyle());
    if (!definition.text.empty()) combo->setCurrentIndex(combo->findText(qs(definition.text)));
    return combo;
}

QWidget* QtToolkit::createDateBox(const ControlDefinition& definition, QWidget* parent) {
    auto* edit = new QDateEdit(parent);
    edit->setCalendarPopup(true);
    // Month first, as the program shows every date, with the whole year.
    edit->setDisplayFormat(QStringLiteral("MM/dd/yyyy"));
    QDate date = QDate::fromString(qs(definition.text), Qt::ISODate);
    if (!date.isValid()) {
        date = QDate::currentDate();
        if (clock_ != nullptr) {
            const DateTime now = clock_->now();
            date = QDate(now.year, now.month, now.day);
        }
    }
    edit->setDate(date);
    return edit;
}

// The controls that take the focus by Tab, in tab order: those the definition names in its tab
// order, then the others in definition order.
std::vector<QWidget*> QtToolkit::tabOrder(const Window& w) const {
    std::vector<QWidget*> order;
    auto add = [&order](const Control& c) {
        if ((c.widget->focusPolicy() & Qt::TabFocus) && !c.definition.hidden &&
            std::find(order.begin(), order.end(), c.widget) == order.end())
            order.push_back(c.widget);
    };
    for (const std::string& name : w.definition.tabOrder) {
        for (const Control& c : w.controls)
            if (sameName(c.definition.name, name)) add(c);
    }
    for (const Control& c : w.controls) add(c);
    return order;
}

// The window definition gives the outer size; the client area is what remains inside the frame. The
// frame is known once the platform has created the window (offscreen: no frame at all).
void QtToolkit::fitOuterSize(Window& w) {
    QWidget* window = w.widget;
    if (window == nullptr) return;
    QMargins frame;
    if (window->windowHandle() != nullptr) frame = window->windowHandle()->frameMargins();
    const QSize client(std::max(1, w.definition.width - frame.left() - frame.right()),
                       std::max(1, w.definition.height - frame.top() - frame.bottom()));
    window->setProperty(kDefinedSizeProperty, client);
    window->resize(client);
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

void QtToolkit::centerOnScreen(const std::string& window) {
    Window& w = find(window);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    const QRect area = screen->geometry();
    // move() places a top-level window's frame, so the outer size is what is centred.
    w.widget->move(area.x() + (area.width() - w.definition.width) / 2,
                   area.y() + (area.height() - w.definition.height) / 2);
}

void QtToolkit::showAndWait(const std::string& window) {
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
    if (QWidget* first = firstFocus(w)) first->setFocus(Qt::ActiveWindowFocusReason);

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

QWidget* QtToolkit::firstFocus(const Window& w) const {
    for (const Control& c : w.controls) {
        if (!w.definition.focusControl.empty() &&
            sameName(c.definition.name, w.definition.focusControl))
            return c.widget;
    }
    for (QWidget* stop : tabOrder(w)) {
        if (stop->isEnabled()) return stop;
    }
    return nullptr;
}

// Once no other window is open the main window gets the keys back, on the control it opened
// with (START SHIFT), whatever had the focus there before: the next person at the clock
// presses Enter and gets the clock, never the window the office used last.
void QtToolkit::focusMainWhenAlone() {
    Window* main = nullptr;
    for (auto& [key, w] : windows_) {
        if (w.widget == nullptr) continue;
        if (w.widget->isMain()) {
            main = &w;
        } else if (w.widget->isVisible()) {
            return;
        }
    }
    if (main == nullptr || !main->widget->isVisible()) return;
    if (QWidget* first = firstFocus(*main)) first->setFocus(Qt::OtherFocusReason);
    if (QApplication::activeModalWidget() == nullptr) main->widget->activateWindow();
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
    focusMainWhenAlone();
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
    // The exit function returned (tests): end every loop so each showAndWait() returns.
    for (Activation* a : activations_) {
        a->closed = true;
        a->loop->quit();
    }
    if (mainRunning_) QApplication::quit();
}

void QtToolkit::closeWindow(const std::string& window) {
    Window& w = find(window);
    QtWindow* widget = w.widget;
    // close() reports itself through closeEvent; a window never shown is closed here.
    widget->closeFromProgram();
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
    if (auto* combo = qobject_cast<QComboBox*>(c.widget)) return combo->currentText().toStdString();
    if (auto* date = qobject_cast<QDateEdit*>(c.widget))
        return date->date().toString(Qt::ISODate).toStdString();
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
    } else if (auto* combo = qobject_cast<QComboBox*>(c.widget)) {
        combo->setCurrentIndex(combo->findText(qs(text)));
    } else if (auto* date = qobject_cast<QDateEdit*>(c.widget)) {
        const QDate d = QDate::fromString(qs(text), Qt::ISODate);
        if (d.isValid()) date->setDate(d);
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

void QtToolkit::selectText(const std::string& window, const std::string& control) {
    Control& c = findControl(window, control);
    if (auto* edit = qobject_cast<QLineEdit*>(c.widget)) {
        // Called after a box: the window gets the keys back, the box having taken them. Where
        // the platform activates the window only later, the focus passing on the way clears the
        // selection, so it is made again when the focus arrives.
        QWidget* top = edit->window();
        if (!top->isActiveWindow()) {
            QObject::connect(
                qApp, &QApplication::focusChanged, edit,
                [edit](QWidget*, QWidget* now) {
                    if (now == edit) edit->selectAll();
                },
                Qt::SingleShotConnection);
            top->activateWindow();
        }
        edit->setFocus(Qt::OtherFocusReason);
        edit->selectAll();
    }
}

void QtToolkit::refresh(const std::string& window, const std::string& control) {
    Control& c = findControl(window, control);
    if (c.definition.kind == ControlKind::Browse) refreshBrowseWidget(c.widget);
}

// After a command: every open browser shows what the command did to its table (START SHIFT
// appending a shift, END SHIFT closing one), without waiting for its window to be activated.
void QtToolkit::showTableChanges() {
    for (auto& [key, w] : windows_) {
        if (w.widget == nullptr) continue;
        for (Control& c : w.controls) {
            if (c.definition.kind == ControlKind::Browse) refreshBrowseWidgetIfChanged(c.widget);
        }
    }
}

// A window the toolkit still holds: a released one is deleted soon, and a box given it as its
// parent would be deleted with it while it waits.
bool QtToolkit::holds(const QWidget* widget) const {
    for (const auto& [key, w] : windows_) {
        if (w.widget == widget) return true;
    }
    return false;
}

QWidget* QtToolkit::dialogParent() const {
    QWidget* active = QApplication::activeWindow();
    // A popup (the list of names offered under a name box) stands for its window.
    if (active != nullptr && active->windowType() == Qt::Popup && active->parentWidget()) {
        active = active->parentWidget()->window();
    }
    if (active != nullptr && active->isVisible() && holds(active)) return active;
    for (auto it = activations_.rbegin(); it != activations_.rend(); ++it) {
        if ((*it)->window && (*it)->window->isVisible() && holds((*it)->window)) {
            return (*it)->window;
        }
    }
    for (const auto& [key, w] : windows_) {
        if (w.widget && w.widget->isMain() && w.widget->isVisible()) return w.widget;
    }
    return nullptr;
}

QString QtToolkit::boxTitle(const std::string& title) const {
    return qs(title.empty() ? standardTitle_ : title);
}

namespace {

// A box made on the heap, shown and waited for, then deleted. Should its parent go while it
// waits, Qt deletes the box with it and the answer is Rejected; a box on the stack would be
// deleted a second time.
int runBox(QMessageBox* box) {
    const QPointer<QMessageBox> guard(box);
    const int answer = box->exec();
    delete guard.data();
    return answer;
}

}  // namespace

QMessageBox* QtToolkit::newBox(QMessageBox::Icon icon, const std::string& title,
                               const std::string& text, QMessageBox::StandardButtons buttons) {
    auto* box = new QMessageBox(icon, boxTitle(title), boxText(text), buttons, dialogParent());
    box->setTextFormat(Qt::PlainText);
    if (buttons.testFlag(QMessageBox::No)) {
        // The questions guard deletions and the clearing of a period: Enter must not confirm
        // them.
        box->setDefaultButton(QMessageBox::No);
        box->setEscapeButton(QMessageBox::No);
    }
    return box;
}

void QtToolkit::showInformation(const std::string& text, const std::string& title) {
    runBox(newBox(QMessageBox::Information, title, text, QMessageBox::Ok));
}

void QtToolkit::showWarning(const std::string& text, const std::string& title) {
    runBox(newBox(QMessageBox::Warning, title, text, QMessageBox::Ok));
}

bool QtToolkit::offerToOpen(const std::string& text, const std::string& path) {
    if (runBox(newBox(QMessageBox::Information, {}, text, QMessageBox::Yes | QMessageBox::No)) !=
        QMessageBox::Yes) {
        return false;
    }
    const QUrl url = QUrl::fromLocalFile(qs(path));
    if (open_) {
        if (open_(url)) return true;
        showWarning("No program on this computer opened the file " + path + ".");
        return false;
    }
    // Shown inside the program, so nothing depends on the desktop's programs.
    QString why;
    if (DocumentViewer::open(qs(path), DocumentViewer::Kind::PlainText, dialogParent(), &why))
        return true;
    showWarning("The file " + path + " cannot be shown: " + why.toStdString() + ".");
    return false;
}

bool QtToolkit::askYesNo(const std::string& text, const std::string& title) {
    return runBox(newBox(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No)) ==
           QMessageBox::Yes;
}

bool QtToolkit::askYesNoDefaultYes(const std::string& text, const std::string& title) {
    QMessageBox* box =
        newBox(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No);
    box->setDefaultButton(QMessageBox::Yes);
    return runBox(box) == QMessageBox::Yes;
}

void QtToolkit::showError(const std::string& text, const std::string& title) {
    QMessageBox* box = newBox(QMessageBox::Critical, title, text, QMessageBox::Ok);
    // The nearest this platform has to a system-modal box: modal for the whole program and
    // kept above every other window.
    box->setWindowModality(Qt::ApplicationModal);
    box->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    runBox(box);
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
    const QString file = qs(path);
    const QString suffix = QFileInfo(file).suffix().toLower();
    // The user guide (HTML or Markdown) opens in the program's own help browser.
    if (suffix == QLatin1String("html") || suffix == QLatin1String("htm") ||
        suffix == QLatin1String("md")) {
        QString why;
        return DocumentViewer::open(file, DocumentViewer::Kind::Help, dialogParent(), &why) !=
               nullptr;
    }
    return QDesktopServices::openUrl(QUrl::fromLocalFile(file));
}

std::string QtToolkit::askSaveFileName(const std::string& title, const std::string& suggestedPath,
                                       const std::string& filter) {
    return QFileDialog::getSaveFileName(dialogParent(), qs(title), qs(suggestedPath), qs(filter))
        .toStdString();
}

namespace {
// Work shorter than this shows no dialog.
constexpr qint64 kProgressShownAfterMs = 500;
// Windows paint at least this often during long work, and the work is held up no more often.
constexpr qint64 kProgressPaintEveryMs = 50;
constexpr int kProgressScale = 1000;
}  // namespace

void QtToolkit::showProgress(const std::string& text, std::int64_t done, std::int64_t total) {
    if (!progressClock_.isValid()) {
        progressClock_.start();
        progressPainted_ = 0;
    }
    const qint64 now = progressClock_.elapsed();
    if (progress_ == nullptr && now >= kProgressShownAfterMs) {
        // No cancel button and no close box: work that stopped half way could leave a file
        // half written.
        progress_ = new QProgressDialog(dialogParent(),
                                        Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
        progress_->setObjectName(QStringLiteral("progress"));
        progress_->setCancelButton(nullptr);
        progress_->setAutoClose(false);
        progress_->setAutoReset(false);
        progress_->setMinimumDuration(0);
        progress_->setWindowModality(Qt::ApplicationModal);
        progress_->setMinimumWidth(360);
        progress_->show();
    }
    if (progress_ != nullptr) {
        progress_->setLabelText(qs(text));
        if (total > 0) {
            progress_->setRange(0, kProgressScale);
            progress_->setValue(static_cast<int>(std::clamp<std::int64_t>(done, 0, total) *
                                                 kProgressScale / total));
        } else {
            progress_->setRange(0, 0);  // moving bar: the steps are not known
        }
    }
    if (now - progressPainted_ >= kProgressPaintEveryMs) {
        progressPainted_ = now;
        // Paints and timers only: a click or key now could start another command in the
        // middle of this one.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
}

void QtToolkit::runCommand(const std::function<void()>& action) {
    ++commandsRunning_;
    struct Ended {
        QtToolkit& toolkit;
        explicit Ended(QtToolkit& t) : toolkit(t) {}
        Ended(const Ended&) = delete;
        Ended& operator=(const Ended&) = delete;
        Ended(Ended&&) = delete;
        Ended& operator=(Ended&&) = delete;
        ~Ended() {
            --toolkit.commandsRunning_;
            if (toolkit.closeRequested_ && !toolkit.commandRunning()) {
                // Not from inside the action's own call: the main window closes from the loop.
                QTimer::singleShot(0, toolkit.timers_.get(), [t = &toolkit] { t->requestClose(); });
            }
        }
    } ended(*this);
    runAction(action);
}

void QtToolkit::requestClose() {
    if (commandRunning()) {
        closeRequested_ = true;
        return;
    }
    closeRequested_ = false;
    if (isDefined("Main")) closeWindow("Main");
}

void QtToolkit::endProgress() {
    progressClock_.invalidate();
    if (progress_ != nullptr) {
        progress_->hide();
        progress_->deleteLater();
        progress_ = nullptr;
    }
}

// The icon is looked up as a built-in resource, then as a file in the working directory; a
// name that yields no readable image gets the standard application icon, without a message.
QIcon QtToolkit::iconFor(const std::string& name) const {
    QIcon standard = standardIcon_.isNull() ? QApplication::windowIcon() : standardIcon_;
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
