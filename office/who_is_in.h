#pragma once
// Who is in now: an office window (opened from SHIFTS RECORDED) listing the shifts open now -
// name, when it started, hours so far - read again from the store every half minute while the
// window is open, when it comes back to the front, and on Refresh. Read only.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "commands/program.h"
#include "store/records.h"
#include "ui/window.h"

namespace qtc {

inline constexpr const char* kWhoIsInWindow = "whoisin";
// How old the list may grow while the window is open before the store is asked again.
inline constexpr std::chrono::seconds kWhoIsInRefresh{30};

// One line of the list.
struct PresentRow {
    std::string name;
    std::string started;  // "MM/DD/YY HH:MM:SS", as the door shows it
    std::string soFar;    // "8:20" (hours:minutes from the start to now)
};

// The rows for the shifts `open` at `now`, by name and then start.
std::vector<PresentRow> presentRows(std::vector<Shift> open, const DateTime& now);

// "3 shifts open at 13:45:07" (or the refusal of the store), the line under the list.
std::string presentSummary(std::size_t count, const DateTime& asOf);

struct WhoIsInWindow : ui::Window {
    explicit WhoIsInWindow(ui::Toolkit& toolkit);
    ui::Browse list;
    ui::Label summary;
    ui::Button refreshButton, closeButton;
};

// Opens the window (or brings it to the front) and returns once it has closed.
void openWhoIsInWindow(Program& p);

}  // namespace qtc
