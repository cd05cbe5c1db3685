// The threads that drive the ports of one command.
#pragma once

#include <functional>
#include <vector>

namespace talpir::cli {

// Runs every body on a thread of its own and returns when all have ended; what they did is then
// seen by the caller. The ports need no event loop: plain threads.
void runConcurrently(std::vector<std::function<void()>> bodies);

}  // namespace talpir::cli
