// In-process serial port and host fakes: a scripted device behind the engine's interfaces.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "link/deadline.h"
#include "link/serial_port.h"
#include "link/transfer_engine.h"
#include "link/transfer_observer.h"

namespace talpir::test {

// What the device does with one send of a block.
struct Answer {
    std::vector<std::uint8_t> echo;      // bytes sent back (normally the block itself)
    std::optional<std::uint8_t> status;  // the status byte; none: falls silent
    bool failAfterEcho = false;          // the port fails once the echo has been read
};

class FakePort : public link::SerialPort {
public:
    // device(blockIndex, sendIndex, block): blockIndex counts distinct blocks, sendIndex the
    // sends of the current one.
    using Device = std::function<Answer(int, int, const std::vector<std::uint8_t>&)>;

    explicit FakePort(Device device) : m_device(std::move(device)) {}

    link::OpenResult open(const std::string& name) override;
    void close() override;
    bool isOpen() const override { return m_open; }
    // A silent read takes its whole wait on the clock, bytes take their time on the line.
    link::ReadResult read(std::span<std::uint8_t> buffer, std::chrono::milliseconds wait) override;
    bool write(std::span<const std::uint8_t> block) override;
    bool discardInput() override;

    // Bytes waiting at open and after every answer (late echoes, noise).
    void injectStale(std::vector<std::uint8_t> bytes) { m_stale = std::move(bytes); }
    // Fails the open, as a missing device would; why, sorted and in the system's words.
    bool failOpen = false;
    link::OpenFailure failKind = link::OpenFailure::NotFound;
    std::string failWords = "no such device";
    // Hands out at most this many bytes a read, to exercise partial reads.
    std::size_t chunk = 3;
    // Called on every read that finds nothing: lets a test act while the engine waits.
    std::function<void()> onIdleRead;
    // Called once a block is written, its answer already on the way.
    std::function<void()> onWrite;
    // Called after every read that brought bytes of a block's answer, with how many such reads
    // the block has had.
    std::function<void(int)> onAnswerRead;
    // Until the first block, every read brings a byte of noise: a line that never goes quiet.
    bool noisyUntilWrite = false;
    // Keep arriving until the first block goes out, as the echoes of an aborted block still on
    // their way would; what is left then comes before that block's echo.
    std::vector<std::uint8_t> lateEchoes;
    // After this many of them, the echoes stall this long (a busy machine, a USB adapter).
    std::size_t lateStallAfter = 0;
    std::chrono::milliseconds lateStall{0};

    // Moved on by every read, as the line would take: give it to the engine to wait on it.
    link::ManualClock clock;

    std::vector<std::vector<std::uint8_t>> writes;  // every block written, in order
    int opens = 0;
    int closes = 0;
    int idleReads = 0;
    std::chrono::milliseconds firstWait{-1};  // the wait of the first read after the last open
    std::string openedName;

private:
    link::ReadResult take(std::span<std::uint8_t> buffer, std::chrono::milliseconds wait);

    Device m_device;
    bool m_open = false;
    std::deque<std::uint8_t> m_input;
    std::vector<std::uint8_t> m_stale;
    bool m_failPending = false;
    std::size_t m_failAt = 0;  // input bytes left before the pending failure
    bool m_failed = false;
    int m_block = 0;
    int m_send = 0;
    bool m_lastAccepted = false;
    std::size_t m_lateGiven = 0;
    int m_answerReads = 0;
    int m_readsSinceOpen = 0;
};

// Records everything the engine tells its observer, and answers its stop requests.
class FakeHost : public link::TransferObserver {
public:
    std::string file;
    std::string port = "FAKE";
    bool running = true;  // false: the operator asks for an abort
    bool isClosing = false;

    std::vector<std::string> statusTexts;
    std::vector<std::string> errors;
    std::vector<std::pair<link::OpenFailure, std::string>> portFailures;
    std::vector<int> positions;
    int minimum = 0;
    int maximum = 100;
    int callsAfterClosing = 0;

    link::TransferRequest request(link::TransferOptions options = {}) const {
        link::TransferRequest r;
        r.portName = port;
        r.fileName = file;
        r.options = options;
        return r;
    }
    void progressStarted(std::size_t total) override {
        touch();
        minimum = 0;
        maximum = static_cast<int>(total);
    }
    void progressed(std::size_t done) override {
        touch();
        positions.push_back(static_cast<int>(done));
    }
    void statusText(const std::string& t) override {
        touch();
        statusTexts.push_back(t);
    }
    void portNotOpened(link::OpenFailure failure, const std::string& error) override {
        touch();
        portFailures.emplace_back(failure, error);
    }
    void acknowledgeError(const std::string& t) override {
        touch();
        errors.push_back(t);
    }
    link::StopRequest stopRequest() override {
        if (isClosing) {
            return link::StopRequest::Closing;
        }
        return running ? link::StopRequest::None : link::StopRequest::Abort;
    }

private:
    void touch() { callsAfterClosing += isClosing ? 1 : 0; }
};

}  // namespace talpir::test
