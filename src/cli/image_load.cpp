// Shared by the commands: reading an update file into an image, and saying what is wrong with it.
#include "cli/image_load.h"

#include <cstdio>
#include <utility>

#include "cli/cli.h"
#include "update/block_layout.h"

namespace talpir::cli {

// Loads the whole file. Out of memory gets its own message; any other status but Loaded prints the
// loader's error text after the path. In every case the image pointer is handed on just as
// loadImage left it.
std::unique_ptr<update::Image> readImage(const std::string& path) {
    update::LoadResult loaded = update::loadImage(path);
    if (loaded.status == update::LoadStatus::OutOfMemory) {
        std::fprintf(stderr, "talpir-flash: %s: no memory for the image\n", path.c_str());
    } else if (loaded.status != update::LoadStatus::Loaded) {
        std::fprintf(stderr, "talpir-flash: %s: %s\n", path.c_str(), loaded.error.c_str());
    }
    return std::move(loaded.image);
}

// Turns a layout verdict into the text shown after the file name. verdict.offset is where the
// faulty block begins in image.
std::string describeVerdict(const update::LayoutVerdict& verdict,
                            std::span<const std::uint8_t> image) {
    using update::LayoutProblem;
    const std::size_t at = verdict.offset;
    switch (verdict.problem) {
        case LayoutProblem::None:
            return "well-formed";
        case LayoutProblem::Empty:
            return "empty: the file gives no bytes";
        case LayoutProblem::TooLarge:
            return "too large: more than " + std::to_string(update::kImageCapacity) + " values";
        case LayoutProblem::Truncated:
            // Fewer than kLengthBytes left at the offset means the block's length field itself is
            // cut. blockLength cannot be read then, so only the offset is told.
            if (image.size() - at < update::kLengthBytes) {
                return "damaged: the length of the block at offset " + std::to_string(at) +
                       " runs past the end of the data";
            }
            return "damaged: the block at offset " + std::to_string(at) + " (length " +
                   std::to_string(update::blockLength(image, at)) +
                   ") runs past the end of the data";
        case LayoutProblem::BlockTooLarge:
            return "damaged: the block at offset " + std::to_string(at) + " is longer than " +
                   std::to_string(update::kMaxWireSize) + " bytes (length " +
                   std::to_string(update::blockLength(image, at)) + ")";
    }
    // Reached only for a problem value the switch does not list; the empty text stands for it.
    return {};
}

}  // namespace talpir::cli
