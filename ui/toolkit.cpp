#include "ui/toolkit.h"

#include <cctype>
#include <cstdlib>
#include <new>
#include <stdexcept>

namespace qtc::ui {

void Toolkit::toolkitFailure(const std::string& text) {
    if (failures_ != nullptr) failures_->raiseToolkit(text);
    // No handler installed: nothing may continue after a toolkit failure.
    std::abort();
}

void Toolkit::runAction(const std::function<void()>& action) {
    if (failures_ == nullptr) {
        action();
        return;
    }
    try {
        action();
    } catch (const ReportUnwinding&) {
        throw;
    } catch (const std::bad_alloc&) {
        failures_->raise(failures::outOfMemory({}));
    } catch (const std::length_error& e) {
        // A size beyond what a container holds: as much "not enough memory" as a failed
        // allocation, with what ran out.
        failures_->raise(failures::outOfMemory(e.what()));
    } catch (const std::exception& e) {
        failures_->raise(failures::unexpected(e.what()));
    }
}

std::string filterNumeric(const std::string& text) {
    std::string kept;
    bool point = false;
    bool sawNonBlank = false;
    for (char c : text) {
        const bool firstNonBlank = !sawNonBlank && c != ' ';
        if (c != ' ') sawNonBlank = true;
        if ((c >= '0' && c <= '9') || (c == '-' && firstNonBlank)) {
            kept += c;
        } else if ((c == '.' || c == ',') && !point) {
            // A decimal comma is the decimal point.
            point = true;
            kept += '.';
        }
    }
    return kept;
}

bool sameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

}  // namespace qtc::ui
