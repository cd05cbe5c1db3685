// runConcurrently on standard threads.
#include "cli/concurrent.h"

#include <thread>

#include "cli/interrupt.h"

namespace talpir::cli {

void runConcurrently(std::vector<std::function<void()>> bodies) {
    std::vector<std::thread> threads;
    threads.reserve(bodies.size());
    try {
        for (std::function<void()>& body : bodies) {
            threads.emplace_back(std::move(body));
        }
    } catch (...) {
        joinHoldingStops(threads);  // no thread is left running on what the caller frees
        throw;
    }
    joinHoldingStops(threads);
}

}  // namespace talpir::cli
