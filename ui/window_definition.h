#pragma once
// Windows and controls described as data. Feature code builds these and hands them to the
// Toolkit; the Qt implementation and the test double both read them.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qtc::ui {

enum class ControlKind { Label, Button, TextBox, MonthCalendar, Browse, ComboBox, DateBox };

struct Color {
    int red = 0, green = 0, blue = 0;
    bool operator==(const Color&) const = default;
};

struct BrowseColumn {
    std::string header;
    int width = 100;
    std::string field;
};

// Rows of a table browser, implemented by feature code over the engine. Rows are record
// numbers 1..rowCount(). Every call may find the table gone (rowCount() 0, cells empty).
class BrowseSource {
  public:
    virtual ~BrowseSource() = default;
    virtual std::int64_t rowCount() = 0;
    virtual std::string cell(std::int64_t row, int column) = 0;      // display text
    virtual std::string editText(std::int64_t row, int column) = 0;  // text the editor starts with
    virtual bool isDeleted(std::int64_t row) = 0;
    // Stores an edited cell. Returns "" when stored, else the message saying why not (the
    // record then keeps its old value).
    virtual std::string setCell(std::int64_t row, int column, const std::string& text) = 0;
    virtual void markDeleted(std::int64_t row) = 0;
    // Clears the deletion mark of a row (Delete on a row already marked, answered Yes).
    virtual void restoreDeleted(std::int64_t /*row*/) {}
    // True for a list that only shows: no cell opens an editor and Delete does nothing.
    virtual bool readOnly() const { return false; }
    // Runs once the editor of a cell setCell stored has closed, outside the edit: it may ask
    // questions and change other cells of the row (which the browser then redraws).
    virtual void cellStored(std::int64_t /*row*/, int /*column*/) {}
};

struct ControlDefinition {
    std::string name;
    ControlKind kind = ControlKind::Label;
    int top = 0, left = 0, width = 0, height = 0;  // client-area pixels; 0x0 = own size
    std::string text;
    std::string fontName = "Arial";
    int fontSize = 9;
    bool bold = false;
    std::optional<Color> textColor;
    bool centered = false;
    bool numeric = false;  // text box keeping only digits, the first "." and a leading "-"
    int maxLength = 0;     // text box: the most characters it accepts; 0 = the toolkit's limit
    bool hidden = false;   // defined but never shown, so never pressed or reached with Tab
    // Button: false when Enter must never press it (an office button at the door). It takes
    // the focus by Tab only, and Enter while it has the focus presses the window's default
    // button instead; a click or Space still presses it.
    bool pressedByEnter = true;
    std::function<void()> action;
    std::vector<BrowseColumn> columns;
    std::shared_ptr<BrowseSource> source;
    // Browse: rows shown only; no cell is edited and Delete marks nothing.
    bool readOnly = false;
    // A choice box: the texts it offers, in order; `text` is the one chosen at first (the first
    // when empty). A date box: `text` is its first date as YYYY-MM-DD (today when empty).
    std::vector<std::string> choices;
    // Text box: names offered as the user types (from the start of each, without regard to
    // case or accents); choosing one puts it in the box exactly, and Enter with one name
    // offered chooses it. Empty: no offers.
    std::vector<std::string> suggestions;
    // Label: when set, the label shows what this returns, read again every moment the window
    // is open (a clock).
    std::function<std::string()> liveText;
};

struct WindowDefinition {
    std::string name;
    std::string title;
    int width = 0, height = 0;  // outer size, frame included
    bool main = false;
    std::string icon;  // resource or file name; empty = the standard application icon
    std::vector<ControlDefinition> controls;  // in definition order
    // The control that has the focus when the window opens; empty: the first in tab order
    // that takes the focus.
    std::string focusControl;
    // The button Enter presses while a text box, or a button not pressed by Enter, has the
    // focus; empty: none.
    std::string defaultButton;
    // Control names in tab order; empty: definition order. Controls not named follow in
    // definition order.
    std::vector<std::string> tabOrder;
    // Runs when F1 is pressed anywhere in the window; none: F1 does nothing.
    std::function<void()> helpAction;
    // Runs when the user closes the window (its close box, the window manager's close key);
    // false keeps it open. Closing the window from the program (release) never asks.
    std::function<bool()> closeRequested;
};

// A control of `kind` at its place (client-area pixels) with its text, in Arial 9; callers set
// what else differs (font, colour, action...).
inline ControlDefinition makeControl(ControlKind kind, std::string name, int top, int left,
                                     int width, int height, std::string text = {}) {
    ControlDefinition c;
    c.name = std::move(name);
    c.kind = kind;
    c.top = top;
    c.left = left;
    c.width = width;
    c.height = height;
    c.text = std::move(text);
    return c;
}

// A control at its place whose kind the typed member of its window sets (ui/window.h).
inline ControlDefinition makeControl(std::string name, int top, int left, int width, int height,
                                     std::string text = {}) {
    return makeControl(ControlKind::Label, std::move(name), top, left, width, height,
                       std::move(text));
}

// A push button, 28 pixels high as every button of the program, running `action`.
inline ControlDefinition makeButton(std::string name, int top, int left, int width,
                                    std::string text, std::function<void()> action = {}) {
    ControlDefinition c =
        makeControl(ControlKind::Button, std::move(name), top, left, width, 28, std::move(text));
    c.action = std::move(action);
    return c;
}

// Text boxes hold at most this many characters.
constexpr int kMaxTextLength = 255;

}  // namespace qtc::ui
