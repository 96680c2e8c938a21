/*
 * Throttles progress reports: each one passed to the toolkit sets the count the next must reach.
 */
#include "ui/progress.h"

#include <algorithm>
#include <utility>

namespace qtc::ui {

namespace {
constexpr std::int64_t kStepsShown = 100;
}

Progress::Progress(Toolkit& toolkit, std::string text, std::int64_t total) : toolkit_(toolkit) {
    stage(std::move(text), total);
}

Progress::~Progress() { toolkit_.endProgress(); }

void Progress::stage(std::string text, std::int64_t total) {
    text_ = std::move(text);
    total_ = std::max<std::int64_t>(0, total);
    forward(0);
}

void Progress::forward(std::int64_t done) {
    toolkit_.showProgress(text_, done, total_);
    // Rounded up: a total of 250 gives steps of 3, a total of 0 steps of 1.
    next_ = done + std::max<std::int64_t>(1, (total_ + kStepsShown - 1) / kStepsShown);
}

// The returned function captures this object's address, so it must not outlive it.
std::function<void(std::int64_t, std::int64_t)> Progress::callback() {
    return [this](std::int64_t done, std::int64_t total) {
        if (total != total_) {
            total_ = std::max<std::int64_t>(0, total);
            // Lets the first report under the new total through.
            next_ = 0;
        }
        step(done);
    };
}

}  // namespace qtc::ui
