// The transfer: loads the update file, sends it block by block, checks echoes and answers.
#include "link/transfer_engine.h"

#include <algorithm>
#include <array>
#include <span>
#include <string>

#include "link/texts.h"
#include "update/block_layout.h"

namespace talpir::link {

const char* outcomeName(Outcome outcome) {
    switch (outcome) {
        case Outcome::Done:
            return "done";
        case Outcome::OutOfMemory:
            return "out of memory";
        case Outcome::FileNotOpened:
            return "file not opened";
        case Outcome::FileRejected:
            return "file rejected";
        case Outcome::PortNotOpened:
            return "port not opened";
        case Outcome::EchoMismatch:
            return "echo mismatch";
        case Outcome::VersionError:
            return "version error";
        case Outcome::Refused:
            return "refused";
        case Outcome::LinkLost:
            return "connection lost";
        case Outcome::NoAnswer:
            return "no answer";
        case Outcome::Aborted:
            return "aborted";
        case Outcome::Closing:
            return "closing";
    }
    return "unknown";
}

namespace {

using std::chrono::milliseconds;

// How a wait for bytes from the device ended.
enum class Wait { Got, Closing, Aborted, LinkLost, NoAnswer };

// How one send of a block ended.
enum class Send { Accepted, Refused, Ended };

Outcome fromWait(Wait wait) {
    switch (wait) {
        case Wait::Closing:
            return Outcome::Closing;
        case Wait::Aborted:
            return Outcome::Aborted;
        case Wait::NoAnswer:
            return Outcome::NoAnswer;
        case Wait::LinkLost:
        case Wait::Got:
            break;
    }
    return Outcome::LinkLost;
}

class Transfer {
public:
    Transfer(SerialPort& port, const TransferRequest& request, TransferObserver& observer)
        : m_port(port), m_request(request), m_options(request.options), m_observer(observer) {}

    // The port is closed on every way out, an escaping exception included.
    ~Transfer() { m_port.close(); }

    TransferReport run();

private:
    Outcome load();
    Outcome start();
    Outcome sendImage();
    Send sendBlock(std::span<const std::uint8_t> block);
    Wait fill();
    Wait waitForQuiet();
    bool discardInput();
    std::optional<Outcome> stopWanted();
    Outcome finish(Outcome outcome);

    SerialPort& m_port;
    const TransferRequest& m_request;
    const TransferOptions& m_options;
    TransferObserver& m_observer;
    TransferReport m_report;

    std::shared_ptr<const update::Image> m_image;
    std::span<const std::uint8_t> m_bytes;  // the image's bytes, m_report.imageSize of them
    Outcome m_ended = Outcome::Done;        // why a block's send ended the transfer (Send::Ended)

    // Bytes taken from the port but not yet compared; emptied before every block so that
    // nothing that came before a block is taken as its echo.
    std::array<std::uint8_t, 4096> m_rx{};
    std::size_t m_rxPos = 0;
    std::size_t m_rxLen = 0;
};

TransferReport Transfer::run() {
    m_observer.progressed(0);
    m_report.outcome = finish(start());
    return m_report;
}

// The file is read and judged before the port is opened, but its problem is told only after
// the open: a port that cannot be opened is the first thing to report.
Outcome Transfer::start() {
    if (const Outcome loaded = load(); loaded != Outcome::Done) {
        return loaded;
    }
    if (link::OpenResult opened = m_port.open(m_request.portName); !opened) {
        m_report.portFailure = opened.failure;
        m_report.portError = std::move(opened.error);
        return Outcome::PortNotOpened;
    }
    m_observer.progressStarted(m_report.imageSize);
    if (!m_image->verdict().ok()) {
        return Outcome::FileRejected;
    }
    if (!discardInput()) {
        return Outcome::LinkLost;
    }
    if (const Wait quiet = waitForQuiet(); quiet != Wait::Got) {
        return fromWait(quiet);
    }
    return sendImage();
}

Outcome Transfer::load() {
    m_image = m_request.image;
    if (!m_image) {
        update::LoadResult loaded = update::loadImage(m_request.fileName);
        switch (loaded.status) {
            case update::LoadStatus::OutOfMemory:
                return Outcome::OutOfMemory;
            case update::LoadStatus::NotOpened:
            case update::LoadStatus::ReadFailed:
                return Outcome::FileNotOpened;
            case update::LoadStatus::Loaded:
                break;
        }
        m_image = std::move(loaded.image);
    }
    m_bytes = m_image->bytes();
    m_report.imageSize = m_bytes.size();
    return Outcome::Done;
}

Outcome Transfer::sendImage() {
    std::size_t position = 0;
    int refusals = 0;
    while (position < m_bytes.size()) {
        if (const std::optional<Outcome> stop = stopWanted()) {
            return *stop;
        }
        const std::size_t size = update::blockLength(m_bytes, position) + update::kLengthBytes;
        switch (sendBlock(m_bytes.subspan(position, size))) {
            case Send::Accepted:
                m_report.acknowledged += size;
                ++m_report.blocks;
                m_observer.progressed(m_report.acknowledged);
                refusals = 0;
                position += size;
                break;
            case Send::Refused:
                if (++refusals >= kMaxSends) {
                    return Outcome::Refused;
                }
                ++m_report.resends;
                break;
            case Send::Ended:
                return m_ended;
        }
    }
    return Outcome::Done;
}

// Echoes are compared a read at a time; the answer follows the last echo.
Send Transfer::sendBlock(std::span<const std::uint8_t> block) {
    if (!discardInput() || !m_port.write(block)) {
        m_ended = Outcome::LinkLost;
        return Send::Ended;
    }
    std::size_t k = 0;
    while (k <= block.size()) {
        if (m_rxPos == m_rxLen) {
            if (const Wait wait = fill(); wait != Wait::Got) {
                m_ended = fromWait(wait);
                return Send::Ended;
            }
            // On a line at its pace every read brings a few echoes: a stop asked only after an
            // empty read would wait for the whole block. The answer, once in hand, still counts.
            const bool answerInHand = m_rxLen - m_rxPos > block.size() - k;
            if (!answerInHand) {
                if (const std::optional<Outcome> stop = stopWanted()) {
                    m_ended = *stop;
                    return Send::Ended;
                }
            }
        }
        if (k == block.size()) {
            break;
        }
        const std::size_t n = std::min(block.size() - k, m_rxLen - m_rxPos);
        const auto echo = m_rx.begin() + static_cast<std::ptrdiff_t>(m_rxPos);
        const auto sent = block.subspan(k, n);
        const auto [bad, unused] = std::mismatch(sent.begin(), sent.end(), echo);
        if (bad != sent.end()) {
            m_report.echoIndex = k + static_cast<std::size_t>(bad - sent.begin());
            m_ended = Outcome::EchoMismatch;
            return Send::Ended;
        }
        k += n;
        m_rxPos += n;
    }
    const std::uint8_t status = m_rx[m_rxPos++];
    if (status == kAccepted) {
        return Send::Accepted;
    }
    if (status == kVersionError) {
        m_ended = Outcome::VersionError;
        return Send::Ended;
    }
    return Send::Refused;
}

// Brings more bytes from the device. What has arrived is taken first: the stop requests are
// asked here when a read brings nothing, and by the caller after one that brought bytes. No
// limit unless an answer timeout is set, but no single wait longer than the poll interval.
Wait Transfer::fill() {
    const Deadline deadline = m_options.answerTimeout
                                  ? Deadline(*m_options.clock, *m_options.answerTimeout)
                                  : Deadline::never(*m_options.clock);
    for (;;) {
        const ReadResult got = m_port.read(m_rx, deadline.waitAtMost(m_options.pollInterval));
        if (!got.ok) {
            return Wait::LinkLost;
        }
        if (got.count > 0) {
            m_rxPos = 0;
            m_rxLen = std::min(got.count, m_rx.size());
            return Wait::Got;
        }
        if (const std::optional<Outcome> stop = stopWanted()) {
            return *stop == Outcome::Closing ? Wait::Closing : Wait::Aborted;
        }
        if (deadline.passed()) {
            return Wait::NoAnswer;
        }
    }
}

// A device may still be echoing a block of a transfer that was aborted: wait until the line
// has been quiet for a moment, dropping what comes, for at most a bound; then go on anyway.
Wait Transfer::waitForQuiet() {
    const Deadline deadline(*m_options.clock, m_options.quietBound);
    milliseconds quiet = m_options.quietTime;
    for (;;) {
        const milliseconds left = deadline.left();
        if (left <= milliseconds::zero()) {
            break;
        }
        const ReadResult got = m_port.read(m_rx, std::min(quiet, left));
        if (!got.ok) {
            return Wait::LinkLost;
        }
        if (got.count == 0) {
            break;
        }
        quiet = std::max(quiet, m_options.quietAfterNoise);
        if (const std::optional<Outcome> stop = stopWanted()) {
            return *stop == Outcome::Closing ? Wait::Closing : Wait::Aborted;
        }
    }
    m_rxPos = m_rxLen = 0;
    return Wait::Got;
}

bool Transfer::discardInput() {
    m_rxPos = m_rxLen = 0;
    return m_port.discardInput();
}

// Closing comes first: a window that is going away must not be touched by an abort's exit.
std::optional<Outcome> Transfer::stopWanted() {
    switch (m_observer.stopRequest()) {
        case StopRequest::Closing:
            return Outcome::Closing;
        case StopRequest::Abort:
            return Outcome::Aborted;
        case StopRequest::None:
            break;
    }
    return std::nullopt;
}

// The one way out: tells the outcome, then releases what was acquired. The file was closed
// once read; the port goes before the image, except when the window is closing.
Outcome Transfer::finish(Outcome outcome) {
    switch (outcome) {
        case Outcome::Done:
            m_observer.statusText(texts::kDone);
            break;
        case Outcome::OutOfMemory:
            m_observer.acknowledgeError(texts::kOutOfMemory);
            break;
        case Outcome::FileNotOpened:
            m_observer.statusText(texts::kFileNotOpened);
            break;
        case Outcome::FileRejected:
            m_observer.statusText(update::problemText(m_image->verdict()));
            break;
        case Outcome::PortNotOpened:
            m_observer.portNotOpened(m_report.portFailure, m_report.portError);
            m_observer.acknowledgeError(texts::kPortNotOpened);
            break;
        case Outcome::EchoMismatch:
            m_observer.statusText(texts::kEchoMismatch + std::to_string(m_report.echoIndex));
            break;
        case Outcome::VersionError:
            m_observer.statusText(texts::kVersionError);
            break;
        case Outcome::Refused:
            m_observer.statusText(texts::kRefused);
            break;
        case Outcome::LinkLost:
            m_observer.statusText(texts::kLinkLost);
            break;
        case Outcome::NoAnswer:
            m_observer.statusText(texts::kNoAnswer);
            break;
        case Outcome::Aborted:
        case Outcome::Closing:
            break;
    }
    if (outcome == Outcome::Closing) {
        m_image.reset();
        m_port.close();
    } else {
        m_port.close();
        m_image.reset();
    }
    return outcome;
}

}  // namespace

TransferReport runTransfer(SerialPort& port, const TransferRequest& request,
                           TransferObserver& observer) {
    Transfer transfer(port, request, observer);
    return transfer.run();
}

}  // namespace talpir::link
