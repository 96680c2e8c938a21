#pragma once
// Windows and controls described as data. Feature code builds these and hands them to the
// Toolkit; the Qt implementation and the test double both read them.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qtc::ui {

enum class ControlKind { Label, Button, TextBox, MonthCalendar, Browse };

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
};

struct ControlSpec {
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
    std::function<void()> action;
    std::vector<BrowseColumn> columns;
    std::shared_ptr<BrowseSource> source;
};

struct WindowSpec {
    std::string name;
    std::string title;
    int width = 0, height = 0;  // outer size, frame included
    bool main = false;
    std::string icon;  // resource or file name; empty = the standard application icon
    std::vector<ControlSpec> controls;  // in definition order = tab order
};

// Text boxes hold at most this many characters.
constexpr int kMaxTextLength = 255;

}  // namespace qtc::ui
