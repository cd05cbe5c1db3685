// The one image loader: an update file read whole into the update image, and judged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "update/block_layout.h"
#include "update/update_reader.h"

namespace talpir::update {

// How a load ended.
enum class LoadStatus {
    Loaded,       // read whole; verdict() says whether it can be sent
    OutOfMemory,  // the image could not be allocated
    NotOpened,    // the file cannot be opened (an empty path names no file)
    ReadFailed,   // opened, but reading failed
};

// The bytes an update file gives, with how the reading ended and the layout's verdict.
class Image {
public:
    Image() = default;
    Image(std::unique_ptr<std::uint8_t[]> storage, const ReadReport& report);

    std::span<const std::uint8_t> bytes() const { return {m_storage.get(), m_report.count}; }
    std::size_t size() const { return m_report.count; }
    const ReadReport& report() const { return m_report; }
    const LayoutVerdict& verdict() const { return m_verdict; }

private:
    std::unique_ptr<std::uint8_t[]> m_storage;  // kImageCapacity bytes, count of them used
    ReadReport m_report;
    LayoutVerdict m_verdict;
};

struct LoadResult {
    LoadStatus status = LoadStatus::NotOpened;
    std::unique_ptr<Image> image;  // set when Loaded
    std::string error;             // the system's reason for NotOpened and ReadFailed
};

// Allocates the image, opens path, reads it whole and closes it again.
LoadResult loadImage(const std::string& path);

// Test hook: the allocation of the image fails while set (the window's "out of memory" box).
void failImageAllocationForTesting(bool fail);

}  // namespace talpir::update
