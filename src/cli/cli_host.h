// The transfer's observer on the command line: progress to stderr, the status to stdout.
#pragma once

#include <string>

#include "cli/progress.h"
#include "link/transfer_observer.h"

namespace talpir::cli {

class CliHost : public link::TransferObserver {
public:
    explicit CliHost(ProgressDisplay& progress) : m_progress(progress) {}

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
    std::size_t m_done = 0;
};

}  // namespace talpir::cli
