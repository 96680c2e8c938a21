/*
 * Collects a window's description in memory, then acts on the live window through the toolkit by
 * name. Controls append their entries to the window's definition as they are constructed, and
 * define() hands the whole to the toolkit before show() can run it. Values are not cached here:
 * reads and writes go to the toolkit under the window and control names, so a second object with
 * the same names reaches the same open window.
 */
#include "ui/window.h"

#include <utility>

namespace qtc::ui {

Window::Window(Toolkit& toolkit, std::string name, std::string title, int width, int height)
    : toolkit_(toolkit) {
    definition_.name = std::move(name);
    definition_.title = std::move(title);
    definition_.width = width;
    definition_.height = height;
}

// Open means defined in the toolkit, so a window between define() and show() already counts.
bool Window::isOpen() const { return toolkit_.isDefined(name()); }

bool Window::bringToFrontIfOpen() const {
    if (!toolkit_.isDefined(name())) return false;
    toolkit_.bringToFront(name());
    return true;
}

void Window::define() const { toolkit_.defineWindow(definition_); }

void Window::show() const {
    toolkit_.centerOnScreen(name());
    toolkit_.showAndWait(name());
}

void Window::close() const { toolkit_.closeWindow(name()); }

void Window::setFocusControl(const Control& control) { definition_.focusControl = control.name(); }

void Window::setDefaultButton(const Button& button) { definition_.defaultButton = button.name(); }

void Window::setTabOrder(std::initializer_list<const Control*> controls) {
    // A second call replaces the earlier order; the pointers must not be null.
    definition_.tabOrder.clear();
    for (const Control* c : controls) definition_.tabOrder.push_back(c->name());
}

// The index is the list size before the push: the third control gets 2. The name is copied because
// the definition is moved afterwards.
Control::Control(Window& window, ControlDefinition definition, ControlKind kind)
    : window_(window), index_(window.definition_.controls.size()), name_(definition.name) {
    definition.kind = kind;
    window.definition_.controls.push_back(std::move(definition));
}

// Looked up by index on each call, since a later control's push_back may reallocate the vector and
// leave a stored reference dangling.
ControlDefinition& Control::definition() const { return window_.definition_.controls[index_]; }

std::string TextBox::value() const { return toolkit().getValue(windowName(), name()); }

void TextBox::setValue(const std::string& text) const {
    toolkit().setValue(windowName(), name(), text);
}

void TextBox::selectText() const { toolkit().selectText(windowName(), name()); }

std::string MonthCalendar::value() const { return toolkit().getValue(windowName(), name()); }

void MonthCalendar::setValue(const std::string& day) const {
    toolkit().setValue(windowName(), name(), day);
}

std::string ComboBox::value() const { return toolkit().getValue(windowName(), name()); }

void ComboBox::setValue(const std::string& text) const {
    toolkit().setValue(windowName(), name(), text);
}

std::string DateBox::value() const { return toolkit().getValue(windowName(), name()); }

void DateBox::setValue(const std::string& isoDate) const {
    toolkit().setValue(windowName(), name(), isoDate);
}

void Browse::refresh() const { toolkit().refresh(windowName(), name()); }

}  // namespace qtc::ui
