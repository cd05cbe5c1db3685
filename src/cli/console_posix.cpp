// The console on POSIX systems: already UTF-8, a terminal when isatty says so.
#include <fcntl.h>
#include <signal.h>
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

void setBinaryStdout() {}

}  // namespace talpir::cli
