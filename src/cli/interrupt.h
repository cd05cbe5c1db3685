// Ctrl+C, termination requests and a lost terminal, turned into a flag the transfers poll.
#pragma once

#include <thread>
#include <vector>

namespace talpir::cli {

// The first request sets the flag; a second one ends the program the default way.
void installInterruptHandler();
bool interrupted();
// The exit status an interruption ends with: 129 when the terminal hung up, else 130.
int interruptExit();

// Joins every thread while the stop requests are held back from the calling one, so that they
// reach the threads that drive ports and cut their waits short at once.
void joinHoldingStops(std::vector<std::thread>& threads);

}  // namespace talpir::cli
