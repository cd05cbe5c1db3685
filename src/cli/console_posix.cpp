// The console on POSIX systems: already UTF-8, a terminal when isatty says so.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "cli/console.h"

namespace talpir::cli {

void prepareProcess() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
            ::open("/dev/null", O_RDWR);  // takes the lowest free number: this one
        }
    }
    // A failed write to a closed pipe is lost output; the transfer goes on and is logged.
    ::signal(SIGPIPE, SIG_IGN);
}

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
