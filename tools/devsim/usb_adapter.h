// A USB-serial adapter on what the device sends: it holds bytes until its latency timer runs
// out or a packet fills, then passes them on together, as an FTDI chip does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace talpir::devsim {

inline constexpr std::size_t kUsbPacket = 62;  // data bytes in one packet (64 less 2 of status)

class UsbAdapter {
public:
    // latencyNs 0: no adapter, bytes pass at once.
    explicit UsbAdapter(std::int64_t latencyNs) : m_latencyNs(latencyNs) {}

    bool isPresent() const { return m_latencyNs > 0; }
    // Bytes the device sent at time now (ns, monotonic); what is due at once goes to passOn.
    void take(std::span<const std::uint8_t> bytes, std::int64_t now,
              std::vector<std::uint8_t>& passOn);
    // When the bytes held are due, or none when nothing is held.
    std::optional<std::int64_t> due() const;
    // Passes on the bytes held when they are due by now.
    void release(std::int64_t now, std::vector<std::uint8_t>& passOn);

private:
    std::int64_t m_latencyNs;
    std::vector<std::uint8_t> m_held;
    std::int64_t m_firstHeld = 0;  // when the oldest byte held came
};

}  // namespace talpir::devsim
