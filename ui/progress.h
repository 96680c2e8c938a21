#pragma once
// Reports one piece of long work through the toolkit while alive, in stages (sorting, then
// writing...). A caller may report every record: only about a hundred steps per stage reach
// the toolkit, each at least a whole percent further than the last, plus the last step.

#include <cstdint>
#include <functional>
#include <string>

#include "ui/toolkit.h"

namespace qtc::ui {

class Progress {
  public:
    // Starts the work with its first stage; `total` 0 when the steps are not known.
    Progress(Toolkit& toolkit, std::string text, std::int64_t total = 0);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // A new stage: new text, from 0 of `total`.
    void stage(std::string text, std::int64_t total = 0);
    // `done` steps of the stage are done.
    void step(std::int64_t done) {
        if (done >= next_ || done == total_) forward(done);
    }
    // For work that reports (done, total) itself: the hours report, an archive copy.
    std::function<void(std::int64_t done, std::int64_t total)> callback();

  private:
    void forward(std::int64_t done);

    Toolkit& toolkit_;
    std::string text_;
    std::int64_t total_ = 0;
    std::int64_t next_ = 0;  // the next step passed on
};

}  // namespace qtc::ui
