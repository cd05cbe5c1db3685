// The exit status of a transfer's outcome, and which of several wins.
#include "cli/cli.h"

namespace talpir::cli {

// Each outcome maps to one status. OutOfMemory breaks out of the switch and ends at kExitUsage, as
// does any value the switch does not list; the usage text's "1 ... no memory for the image" rests
// on this.
int exitStatus(link::Outcome outcome) {
    using link::Outcome;
    switch (outcome) {
        case Outcome::Done:
            return kExitOk;
        case Outcome::FileNotOpened:
        case Outcome::FileRejected:
            return kExitBadFile;
        case Outcome::PortNotOpened:
            return kExitPort;
        case Outcome::EchoMismatch:
        case Outcome::VersionError:
        case Outcome::Refused:
            return kExitRefused;
        case Outcome::LinkLost:
        case Outcome::NoAnswer:
            return kExitLinkLost;
        case Outcome::Aborted:
        case Outcome::Closing:
            return kExitInterrupted;
        case Outcome::OutOfMemory:
            break;
    }
    return kExitUsage;
}

// A port that was not opened with portFailure Unresolved is reported as a usage error instead of
// kExitPort. Every other report goes by its outcome alone.
int exitStatus(const link::TransferReport& report) {
    if (report.outcome == link::Outcome::PortNotOpened &&
        report.portFailure == link::OpenFailure::Unresolved) {
        return kExitUsage;
    }
    return exitStatus(report.outcome);
}

// Picks the more serious of two statuses. Interrupted and hang-up both rank 1000, so either beats
// every other status, and between those two the first argument stays. The rest compare by their
// own value, the larger winning, and a tie keeps a.
int worseExit(int a, int b) {
    const auto rank = [](int status) {
        return status == kExitInterrupted || status == kExitHangUp ? 1000 : status;
    };
    return rank(b) > rank(a) ? b : a;
}

}  // namespace talpir::cli
