// The console on POSIX systems: already UTF-8, a terminal when isatty says so.
#include <sys/ioctl.h>
#include <unistd.h>

#include "cli/console.h"

namespace talpir::cli {

void prepareConsole() {}

bool isTerminal(std::FILE* stream) {
    return isatty(fileno(stream)) == 1;
}

bool hasCursorControl(std::FILE* stream) {
    return isTerminal(stream);
}

int terminalColumns(std::FILE* stream) {
    winsize size{};
    if (!isTerminal(stream) || ioctl(fileno(stream), TIOCGWINSZ, &size) != 0) {
        return 0;
    }
    return size.ws_col;
}

void setBinaryStdout() {}

}  // namespace talpir::cli
