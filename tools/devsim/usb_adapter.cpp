// The USB adapter model: a timer from the first byte held, and packets of kUsbPacket bytes.
#include "usb_adapter.h"

namespace talpir::devsim {

void UsbAdapter::take(std::span<const std::uint8_t> bytes, std::int64_t now,
                      std::vector<std::uint8_t>& passOn) {
    if (!isPresent()) {
        passOn.insert(passOn.end(), bytes.begin(), bytes.end());
        return;
    }
    // The timer may have run out before these came: what it held leaves first, on its own.
    release(now, passOn);
    for (const std::uint8_t byte : bytes) {
        if (m_held.empty()) {
            m_firstHeld = now;
        }
        m_held.push_back(byte);
        if (m_held.size() == kUsbPacket) {
            passOn.insert(passOn.end(), m_held.begin(), m_held.end());
            m_held.clear();
        }
    }
}

std::optional<std::int64_t> UsbAdapter::due() const {
    if (m_held.empty()) {
        return std::nullopt;
    }
    return m_firstHeld + m_latencyNs;
}

void UsbAdapter::release(std::int64_t now, std::vector<std::uint8_t>& passOn) {
    if (const std::optional<std::int64_t> at = due(); at && now >= *at) {
        passOn.insert(passOn.end(), m_held.begin(), m_held.end());
        m_held.clear();
    }
}

}  // namespace talpir::devsim
