/*
 * Runs the numbered parts of a job on several threads, keeping each part's exception in its own
 * slot until all threads are joined.
 */
#include "store/work_in_parts.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace qtc {

std::size_t partsWorthMaking(std::size_t most) {
    // hardware_concurrency() may return 0 when the count is unknown.
    const std::size_t processors = std::max(std::thread::hardware_concurrency(), 1u);
    return std::max<std::size_t>(std::min(processors, most), 1);
}

void workInParts(std::size_t parts, const std::function<void(std::size_t part)>& work) {
    // Sized before any thread starts, so parts write separate slots without a lock.
    std::vector<std::exception_ptr> failures(parts);
    const auto run = [&](std::size_t part) {
        try {
            work(part);
        } catch (...) {
            // An exception leaving a thread's function would terminate the program.
            failures[part] = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    std::vector<std::size_t> here;  // parts no thread could be had for
    for (std::size_t part = 1; part < parts; ++part) {
        try {
            threads.emplace_back(run, part);
        } catch (const std::system_error&) {
            here.push_back(part);
        }
    }
    run(0);
    for (const std::size_t part : here) run(part);
    for (std::thread& t : threads) t.join();
    // Slots are read in part order: if parts 3 and 1 both fail, part 1's exception is rethrown,
    // whichever came earlier.
    for (const std::exception_ptr& failure : failures)
        if (failure) std::rethrow_exception(failure);
}

}  // namespace qtc
