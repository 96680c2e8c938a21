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

bool Window::isOpen() const { return toolkit_.isDefined(name()); }

bool Window::bringToFrontIfOpen() const {
    if (!toolkit_.isDefined(name())) return false;
    toolkit_.bringToFront(name());
    return true;
}

void Window::define() const { toolkit_.defineWindow(definition_); }

void Window::show() const {
    toolkit_.center(name());
    toolkit_.activate(name());
}

void Window::release() const { toolkit_.release(name()); }

Control::Control(Window& window, ControlDefinition definition, ControlKind kind)
    : window_(window), index_(window.definition_.controls.size()), name_(definition.name) {
    definition.kind = kind;
    window.definition_.controls.push_back(std::move(definition));
}

ControlDefinition& Control::definition() const { return window_.definition_.controls[index_]; }

std::string TextBox::value() const { return toolkit().getValue(windowName(), name()); }

void TextBox::setValue(const std::string& text) const {
    toolkit().setValue(windowName(), name(), text);
}

std::string MonthCalendar::value() const { return toolkit().getValue(windowName(), name()); }

void MonthCalendar::setValue(const std::string& day) const {
    toolkit().setValue(windowName(), name(), day);
}

void Browse::refresh() const { toolkit().refresh(windowName(), name()); }

}  // namespace qtc::ui
