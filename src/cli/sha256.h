// SHA-256 of an update image, for the transfer log: which image went to a device.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace talpir::cli {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(std::span<const std::uint8_t> data);
// The digest as 64 lower-case hex digits.
std::string sha256Hex(std::span<const std::uint8_t> data);

}  // namespace talpir::cli
