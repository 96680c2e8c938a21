#pragma once
// A window as a type whose members are its controls. A window type derives from ui::Window and
// declares its controls as members in definition (= tab) order; each member adds its control
// to the window's definition as it is constructed. So every control is declared once, and
// commands read and set controls through typed members: a misspelt control is a compile error.
// The control names stay the widgets' object names.
//
// Constructing a window type defines nothing: open() defines it in the toolkit. Commands that
// only read or set controls of an open window construct the type to reach its members.

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "ui/toolkit.h"
#include "ui/window_definition.h"

namespace qtc::ui {

class Button;
class Control;

class Window {
  public:
    Window(Toolkit& toolkit, std::string name, std::string title, int width, int height);
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    ~Window() = default;

    const WindowDefinition& definition() const { return definition_; }
    const std::string& name() const { return definition_.name; }

    bool isOpen() const;
    // A command's window: when a window of this name is open already it is only brought to
    // the front (a second click on a command brings its window forward) and true is returned.
    bool bringToFrontIfOpen() const;
    // Defines the window (hidden) in the toolkit.
    void define() const;
    // Centres the defined window and shows it: returns once it has closed (the main window:
    // once its loop has ended).
    void show() const;
    void close() const;

    // Set before define(): the control focused when the window opens, the button Enter in a
    // text box presses, and the tab order when it is not the definition order.
    void setFocusControl(const Control& control);
    void setDefaultButton(const Button& button);
    void setTabOrder(std::initializer_list<const Control*> controls);

  protected:
    // For the main window's flag and icon.
    WindowDefinition& mutableDefinition() { return definition_; }

  private:
    friend class Control;
    Toolkit& toolkit_;
    WindowDefinition definition_;
};

// A control of a window; adds its definition to the window when constructed.
class Control {
  public:
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;
    const std::string& name() const { return name_; }

  protected:
    Control(Window& window, ControlDefinition definition, ControlKind kind);
    ~Control() = default;  // a base only: never deleted through a Control pointer
    ControlDefinition& definition() const;
    Toolkit& toolkit() const { return window_.toolkit_; }
    const std::string& windowName() const { return window_.name(); }

  private:
    Window& window_;
    std::size_t index_;  // in the window's controls
    std::string name_;
};

class Label : public Control {
  public:
    Label(Window& window, ControlDefinition definition)
        : Control(window, std::move(definition), ControlKind::Label) {}
    // The label shows what `text` returns, kept current; set before the window is defined.
    void setLiveText(std::function<std::string()> text) { definition().liveText = std::move(text); }
};

class MonthCalendar : public Control {
  public:
    MonthCalendar(Window& window, ControlDefinition definition)
        : Control(window, std::move(definition), ControlKind::MonthCalendar) {}
    // The day chosen in the open window as "YYYYMMDD".
    std::string value() const;
    // Shows and chooses the day "YYYYMMDD".
    void setValue(const std::string& day) const;
};

class Button : public Control {
  public:
    Button(Window& window, ControlDefinition definition)
        : Control(window, std::move(definition), ControlKind::Button) {}
    // What a press runs; set before the window is defined.
    void onPress(std::function<void()> action) { definition().action = std::move(action); }
};

class TextBox : public Control {
  public:
    TextBox(Window& window, ControlDefinition definition)
        : Control(window, std::move(definition), ControlKind::TextBox) {}
    // The text of the box in the open window (a numeric box: its filtered text).
    std::string value() const;
    void setValue(const std::string& text) const;
    // Names offered as the user types; set before the window is defined.
    void setSuggestions(std::vector<std::string> names) {
        definition().suggestions = std::move(names);
    }
    // Focuses the box in the open window with its text selected.
    void selectText() const;
};

// A choice among fixed texts (a drop-down list); value() is the text chosen.
class ComboBox : public Control {
  public:
    ComboBox(Window& window, ControlDefinition definition)
        : Control(window, std::move(definition), ControlKind::ComboBox) {}
    // The texts offered; set before the window is defined.
    void setChoices(std::vector<std::string> choices) { definition().choices = std::move(choices); }
    std::string value() const;
    void setValue(const std::string& text) const;
};

// A date typed or picked from a calendar that drops down; values as YYYY-MM-DD.
class DateBox : public Control {
  public:
    DateBox(Window& window, ControlDefinition definition)
        : Control(window, std::move(definition), ControlKind::DateBox) {}
    std::string value() const;
    void setValue(const std::string& isoDate) const;
};

class Browse : public Control {
  public:
    Browse(Window& window, ControlDefinition definition)
        : Control(window, std::move(definition), ControlKind::Browse) {}
    // Where the rows come from; set before the window is defined.
    void setSource(std::shared_ptr<BrowseSource> source) {
        definition().source = std::move(source);
    }
    const std::vector<BrowseColumn>& columns() const { return definition().columns; }
    // Rereads the rows from the browser's source.
    void refresh() const;
};

}  // namespace qtc::ui
