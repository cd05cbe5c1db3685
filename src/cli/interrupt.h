// Ctrl+C, termination requests and a lost terminal, turned into a flag the transfers poll.
#pragma once

namespace talpir::cli {

// The first request sets the flag; a second one ends the program the default way.
void installInterruptHandler();
bool interrupted();
// The exit status an interruption ends with: 129 when the terminal hung up, else 130.
int interruptExit();

}  // namespace talpir::cli
