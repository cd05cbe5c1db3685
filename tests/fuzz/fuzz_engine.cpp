// Fuzz target: the engine against a device whose every answer comes from the fuzzer.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "link/deadline.h"
#include "link/transfer_engine.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// One character on the line at 38400 baud, 10 bits with start and stop.
constexpr std::chrono::nanoseconds kCharTime{10'000'000'000LL / talpir::link::kBaudRate};

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// The fuzzer's bytes, one decision at a time.
class Script {
public:
    Script(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    bool empty() const { return m_pos == m_size; }
    std::uint8_t next() { return empty() ? 0 : m_data[m_pos++]; }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

// A device that follows the script, and a model of what the engine must have seen.
class FuzzPort : public talpir::link::SerialPort {
public:
    FuzzPort(Script& script, std::vector<Bytes> blocks)
        : m_script(script), m_blocks(std::move(blocks)) {}

    talpir::link::OpenResult open(const std::string&) override {
        m_open = true;
        return {};
    }
    void close() override { m_open = false; }
    bool isOpen() const override { return m_open; }

    // Time passes here only: a silent read takes its whole wait, bytes take their time on the line.
    talpir::link::ReadResult read(std::span<std::uint8_t> buffer,
                                  std::chrono::milliseconds wait) override {
        check(m_open);
        const talpir::link::ReadResult got = answer(buffer);
        clock.advance(got.count > 0 ? kCharTime * static_cast<long>(got.count)
                                    : std::chrono::nanoseconds(wait));
        return got;
    }

    bool write(std::span<const std::uint8_t> block) override {
        check(m_open);
        if (m_failed) {
            return false;
        }
        settle();
        // Only the block the device expects next, whole, ever goes out.
        check(m_index < m_blocks.size() && !m_finished);
        check(Bytes(block.begin(), block.end()) == m_blocks[m_index]);
        m_writing = true;
        m_delivered.clear();
        ++writes;
        return true;
    }

    bool discardInput() override { return !m_failed; }

    // Decides how the engine must have judged the last block from what it was given.
    void settle() {
        if (!m_writing) {
            return;
        }
        m_writing = false;
        const Bytes& block = m_blocks[m_index];
        if (m_delivered.size() <= block.size() ||
            !std::equal(block.begin(), block.end(), m_delivered.begin())) {
            m_finished = true;  // no answer yet or a wrong echo: no further send is allowed
            return;
        }
        const std::uint8_t status = m_delivered[block.size()];
        if (status == 0x11) {
            ++m_index;
            m_refusals = 0;
        } else if (status == 0x33 || ++m_refusals >= 4) {
            m_finished = true;
        }
    }

    bool allAccepted() const { return m_index == m_blocks.size(); }

    int writes = 0;
    int idleAtEnd = 0;

    talpir::link::ManualClock clock;

private:
    // The next step of the script, as the device's bytes.
    talpir::link::ReadResult answer(std::span<std::uint8_t> buffer) {
        if (m_failed) {
            return {0, false};
        }
        if (m_script.empty()) {
            ++idleAtEnd;
            return {0, true};
        }
        const std::uint8_t op = m_script.next();
        std::size_t n = 0;
        switch (op % 8) {
            case 0:
            case 1:
            case 2: {  // the right echo, then an acceptance
                const std::size_t want = op / 8 % 16 + 1;
                while (n < want && n < buffer.size() && m_writing) {
                    const Bytes& block = m_blocks[m_index];
                    const std::size_t at = m_delivered.size();
                    const std::uint8_t byte = at < block.size() ? block[at] : 0x11;
                    buffer[n++] = byte;
                    m_delivered.push_back(byte);
                    if (at >= block.size()) {
                        break;
                    }
                }
                break;
            }
            case 3:
            case 4:  // any byte: a status, or a wrong echo
                buffer[n++] = m_script.next();
                m_delivered.push_back(buffer[0]);
                break;
            case 5:
                m_failed = true;
                return {0, false};
            default:
                break;  // silence
        }
        return {n, true};
    }

    Script& m_script;
    std::vector<Bytes> m_blocks;
    std::size_t m_index = 0;
    int m_refusals = 0;
    bool m_open = false;
    bool m_failed = false;
    bool m_writing = false;
    bool m_finished = false;
    Bytes m_delivered;
};

class FuzzHost : public talpir::link::TransferObserver {
public:
    FuzzHost(FuzzPort& port, bool closeAtEnd) : m_port(port), m_closeAtEnd(closeAtEnd) {}

    void progressStarted(std::size_t total) override {
        touch();
        maximum = total;
    }
    void progressed(std::size_t done) override {
        touch();
        check(done >= position && done <= maximum);
        position = done;
    }
    void statusText(const std::string& text) override { touch(), status = text, ++texts; }
    void acknowledgeError(const std::string&) override { touch(); }
    talpir::link::StopRequest stopRequest() override {
        if (!stopWanted()) {
            return talpir::link::StopRequest::None;
        }
        closing = m_closeAtEnd;
        return m_closeAtEnd ? talpir::link::StopRequest::Closing : talpir::link::StopRequest::Abort;
    }

    std::size_t maximum = 0;
    std::size_t position = 0;
    int texts = 0;
    bool closing = false;
    std::string status;

private:
    // Once the script is spent the operator gives up, so that every run ends.
    bool stopWanted() const { return m_port.idleAtEnd > 2; }
    // Nothing of a closing window is touched.
    void touch() const { check(!closing); }

    FuzzPort& m_port;
    bool m_closeAtEnd;
};

// The image as the loader would hand it over; reading the file is the reader fuzzer's part, and
// a file and a 1 MiB image a run would cost more than the whole transfer.
std::shared_ptr<const talpir::update::Image> imageOf(const std::vector<Bytes>& blocks) {
    Bytes all;
    for (const Bytes& block : blocks) {
        all.insert(all.end(), block.begin(), block.end());
    }
    auto storage = std::make_unique_for_overwrite<std::uint8_t[]>(all.size() + 1);
    std::copy(all.begin(), all.end(), storage.get());
    talpir::update::ReadReport report;
    report.count = all.size();
    return std::make_shared<const talpir::update::Image>(std::move(storage), report);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Script script(data, size);
    // The image: up to four blocks with lengths taken from the script.
    const std::uint8_t shape = script.next();
    const bool closeAtEnd = (shape & 0x80) != 0;
    std::vector<Bytes> blocks;
    for (int b = 0; b < shape % 4 + 1; ++b) {
        const std::size_t length = script.next() % 48;
        Bytes block = {0, static_cast<std::uint8_t>(length)};
        for (std::size_t i = 0; i < length; ++i) {
            block.push_back(static_cast<std::uint8_t>(i * 7 + b));
        }
        blocks.push_back(std::move(block));
    }

    FuzzPort port(script, blocks);
    FuzzHost host(port, closeAtEnd);
    talpir::link::TransferRequest request;
    request.portName = "fuzz";
    request.image = imageOf(blocks);
    request.options.clock = &port.clock;
    if ((shape & 0x40) != 0) {
        request.options.answerTimeout = std::chrono::milliseconds(script.next());
    }
    const talpir::link::Outcome outcome = talpir::link::runTransfer(port, request, host).outcome;
    port.settle();

    using talpir::link::Outcome;
    // Success only when the device took every block; and it is then reported.
    check((outcome == Outcome::Done) == port.allAccepted());
    check(outcome != Outcome::Done || host.position == host.maximum);
    check(!port.isOpen());
    // One status text at most, and none when the operator stopped it.
    check(host.texts <= 1);
    check(host.texts == 0 || (outcome != Outcome::Closing && outcome != Outcome::Aborted));
    return 0;
}
