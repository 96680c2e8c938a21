#pragma once
// The one place where the store's work is shared between the processors: a scan or a list made
// in parts, each part on a thread of its own where the machine has more than one processor.
// Commands start no threads; they hand their parts here.

#include <cstddef>
#include <functional>

namespace qtc {

// How many parts are worth making: the processors there are, at most `most`, at least 1.
std::size_t partsWorthMaking(std::size_t most);

// Runs work(0) .. work(parts - 1) and returns when all are done: part 0 on the calling thread,
// each other part on a thread of its own, or on the calling thread after part 0 when no thread
// can be had. A part must touch nothing another part writes. The first exception of any part is
// rethrown here once all parts have ended.
void workInParts(std::size_t parts, const std::function<void(std::size_t part)>& work);

}  // namespace qtc
