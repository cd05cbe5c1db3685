// loadImage: allocation, open, read and verdict in one place for the engine and the commands.
#include "update/image.h"

#include <atomic>
#include <new>
#include <utility>

namespace talpir::update {

namespace {

std::atomic<bool> g_failAllocation{false};

}  // namespace

Image::Image(std::unique_ptr<std::uint8_t[]> storage, const ReadReport& report)
    : m_storage(std::move(storage)),
      m_report(report),
      m_verdict(checkLayout(bytes(), report.tooLarge)) {}

LoadResult loadImage(const std::string& path) {
    LoadResult result;
    std::unique_ptr<std::uint8_t[]> storage;
    try {
        if (g_failAllocation.load()) {
            throw std::bad_alloc();
        }
        // Left uninitialised: only the pages the file fills are ever touched.
        storage = std::make_unique_for_overwrite<std::uint8_t[]>(kImageCapacity);
    } catch (const std::bad_alloc&) {
        result.status = LoadStatus::OutOfMemory;
        return result;
    }

    UpdateFile file;
    if (!file.open(path)) {
        result.status = LoadStatus::NotOpened;
        result.error = file.error();
        return result;
    }
    ReadReport report;
    if (!file.readAll({storage.get(), kImageCapacity}, report)) {
        result.status = LoadStatus::ReadFailed;
        result.error = file.error();
        return result;
    }
    result.status = LoadStatus::Loaded;
    result.image = std::make_unique<Image>(std::move(storage), report);
    return result;
}

void failImageAllocationForTesting(bool fail) {
    g_failAllocation.store(fail);
}

}  // namespace talpir::update
