// CliHost: the engine's progress, texts and stop request on the command line.
#include "cli/cli_host.h"

#include <cstdio>

#include "cli/interrupt.h"

namespace talpir::cli {

namespace {

ProgressDisplay::Clock::time_point now() {
    return ProgressDisplay::Clock::now();
}

void putLine(const std::string& text, std::FILE* stream) {
    std::fputs(text.c_str(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

}  // namespace

void CliHost::progressStarted(std::size_t total) {
    m_progress.begin(static_cast<std::int64_t>(total), now());
}

void CliHost::progressed(std::size_t done) {
    // The count is kept so that stopRequest can redraw the display with it between blocks.
    m_done = done;
    m_progress.update(static_cast<std::int64_t>(m_done), now());
}

void CliHost::statusText(const std::string& text) {
    // The progress line is ended first, so the text starts on a line of its own rather than inside
    // it.
    finish();
    putLine(text, m_status);
}

void CliHost::acknowledgeError(const std::string& text) {
    finish();
    putLine(text, stderr);
}

link::StopRequest CliHost::stopRequest() {
    if (interrupted()) {
        return link::StopRequest::Abort;
    }
    // The same count is passed again with the current time, so the display keeps moving while a
    // block is still on its way.
    m_progress.update(static_cast<std::int64_t>(m_done), now());
    return link::StopRequest::None;
}

void CliHost::finish() {
    m_progress.end(now());
}

}  // namespace talpir::cli
