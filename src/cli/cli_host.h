// The transfer's observer on the command line: progress to stderr, the status to stdout.
#pragma once

#include <cstdio>
#include <string>

#include "cli/progress.h"
#include "link/transfer_observer.h"

namespace talpir::cli {

class CliHost : public link::TransferObserver {
public:
    // The status text goes to status (stdout, or stderr when stdout carries events).
    CliHost(ProgressDisplay& progress, std::FILE* status)
        : m_progress(progress), m_status(status) {}

    void progressStarted(std::size_t total) override;
    void progressed(std::size_t done) override;
    void statusText(const std::string& text) override;
    void acknowledgeError(const std::string& text) override;
    // Also the display's clock tick: the engine asks this between its short waits.
    link::StopRequest stopRequest() override;

    // Ends the progress line, for output that follows the transfer.
    void finish();

private:
    ProgressDisplay& m_progress;
    std::FILE* m_status;
    std::size_t m_done = 0;
};

}  // namespace talpir::cli
