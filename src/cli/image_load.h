// Shared by the commands: reading an update file into an image, and saying what is wrong with it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "update/image.h"

namespace talpir::cli {

// Reads path whole; when it cannot be opened or read, says "talpir-flash: PATH: reason" on
// stderr and gives nothing.
std::unique_ptr<update::Image> readImage(const std::string& path);

// Why an image cannot be sent ("damaged: ..."), or "well-formed".
std::string describeVerdict(const update::LayoutVerdict& verdict,
                            std::span<const std::uint8_t> image);

}  // namespace talpir::cli
