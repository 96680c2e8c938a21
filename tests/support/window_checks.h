#pragma once
// What a user would notice of a window's layout, checked on its definition: a control cut off
// by the window's edge, two controls on top of each other. The exact pixels are left to the
// pictures the widget tests save.

#include <string>
#include <vector>

#include "ui/window_definition.h"

namespace qtc::test {

// Each fault as one line: "eName leaves the window", "Button_1 overlaps Label_1". Controls of
// their own size (0 x 0, the calendar) are only checked for where they start.
inline std::vector<std::string> layoutFaults(const ui::WindowDefinition& w) {
    std::vector<std::string> faults;
    const auto& cs = w.controls;
    for (const ui::ControlDefinition& c : cs) {
        if (c.top < 0 || c.left < 0 || c.left + c.width > w.width || c.top + c.height > w.height)
            faults.push_back(c.name + " leaves the window");
    }
    for (std::size_t i = 0; i < cs.size(); ++i) {
        for (std::size_t j = i + 1; j < cs.size(); ++j) {
            const ui::ControlDefinition& a = cs[i];
            const ui::ControlDefinition& b = cs[j];
            const bool apart = a.left + a.width <= b.left || b.left + b.width <= a.left ||
                               a.top + a.height <= b.top || b.top + b.height <= a.top;
            if (!apart) faults.push_back(a.name + " overlaps " + b.name);
        }
    }
    return faults;
}

// The texts of the buttons, in definition order.
inline std::vector<std::string> buttonTexts(const ui::WindowDefinition& w) {
    std::vector<std::string> texts;
    for (const ui::ControlDefinition& c : w.controls)
        if (c.kind == ui::ControlKind::Button) texts.push_back(c.text);
    return texts;
}

}  // namespace qtc::test
