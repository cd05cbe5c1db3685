// The scripted device behind the fake port.
#include "fake_port.h"

#include <algorithm>

namespace talpir::test {

namespace {

// One character on the line, 10 bits with start and stop.
constexpr std::chrono::nanoseconds kCharTime{10'000'000'000LL / link::kBaudRate};

}  // namespace

link::OpenResult FakePort::open(const std::string& name) {
    ++opens;
    openedName = name;
    if (failOpen) {
        return {failKind, failWords};
    }
    m_open = true;
    m_readsSinceOpen = 0;
    m_input.assign(m_stale.begin(), m_stale.end());
    return {};
}

void FakePort::close() {
    if (m_open) {
        ++closes;
    }
    m_open = false;
}

link::ReadResult FakePort::read(std::span<std::uint8_t> buffer, std::chrono::milliseconds wait) {
    const link::ReadResult got = take(buffer, wait);
    if (got.count > 0) {
        clock.advance(kCharTime * static_cast<long>(got.count));
    } else if (got.ok) {
        clock.advance(wait);
    }
    return got;
}

link::ReadResult FakePort::take(std::span<std::uint8_t> buffer, std::chrono::milliseconds wait) {
    if (!m_open || m_failed) {
        return {0, false};
    }
    if (m_readsSinceOpen++ == 0) {
        firstWait = wait;
    }
    if (!lateEchoes.empty() && writes.empty()) {
        if (m_lateGiven == lateStallAfter && lateStall > std::chrono::milliseconds::zero()) {
            // Silent for as long as the reader waits, until the stall is over.
            const auto waited = std::min(wait, lateStall);
            lateStall -= waited;
            if (lateStall > std::chrono::milliseconds::zero()) {
                return {0, true};
            }
            clock.advance(waited);  // the stall ends within this wait
        }
        std::size_t n = std::min({buffer.size(), chunk, lateEchoes.size()});
        if (m_lateGiven < lateStallAfter) {
            n = std::min(n, lateStallAfter - m_lateGiven);
        }
        m_lateGiven += n;
        std::copy_n(lateEchoes.begin(), n, buffer.begin());
        lateEchoes.erase(lateEchoes.begin(), lateEchoes.begin() + static_cast<std::ptrdiff_t>(n));
        return {n, true};
    }
    if (noisyUntilWrite && writes.empty() && !buffer.empty()) {
        buffer[0] = 0xEE;
        return {1, true};
    }
    if (m_input.empty()) {
        if (m_failPending) {
            m_failed = true;
            return {0, false};
        }
        ++idleReads;
        // Only while the device is awaited: not while the line is checked for quiet at the start.
        if (onIdleRead && !writes.empty()) {
            onIdleRead();
        }
        return {0, true};
    }
    const std::size_t n = std::min({buffer.size(), chunk, m_input.size()});
    std::copy_n(m_input.begin(), n, buffer.begin());
    m_input.erase(m_input.begin(), m_input.begin() + static_cast<std::ptrdiff_t>(n));
    if (onAnswerRead && !writes.empty()) {
        onAnswerRead(++m_answerReads);
    }
    return {n, true};
}

bool FakePort::write(std::span<const std::uint8_t> block) {
    if (!m_open || m_failed) {
        return false;
    }
    std::vector<std::uint8_t> bytes(block.begin(), block.end());
    // As the device sees it: after an acceptance comes the next block, otherwise a resend.
    if (!writes.empty()) {
        if (m_lastAccepted) {
            ++m_block;
            m_send = 0;
        } else {
            ++m_send;
        }
    }
    if (writes.empty()) {
        // Still on their way when the block goes out, unless something waited for them.
        m_input.insert(m_input.end(), lateEchoes.begin(), lateEchoes.end());
        lateEchoes.clear();
    }
    writes.push_back(bytes);
    m_answerReads = 0;
    const Answer answer = m_device(m_block, m_send, bytes);
    m_lastAccepted = answer.status == std::optional<std::uint8_t>(0x11);
    m_input.insert(m_input.end(), answer.echo.begin(), answer.echo.end());
    if (answer.status) {
        m_input.push_back(*answer.status);
    }
    m_failPending = answer.failAfterEcho;
    // Stale bytes come after this block's answer, ready to confuse the next one.
    m_input.insert(m_input.end(), m_stale.begin(), m_stale.end());
    if (onWrite) {
        onWrite();
    }
    return true;
}

bool FakePort::discardInput() {
    if (!m_open || m_failed) {
        return false;
    }
    m_input.clear();

    return true;
}

}  // namespace talpir::test
