// The loader and anything but a regular file: refused at once with the reason, never waiting
// for a writer that does not come.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>

#include "update/image.h"

namespace talpir::update {
namespace {

using namespace std::chrono_literals;

struct NonRegularCase {
    const char* name;
    const char* kind;  // in the reason
};

class NonRegular : public ::testing::TestWithParam<NonRegularCase> {};

TEST_P(NonRegular, RefusedAtOnce) {
    const NonRegularCase& c = GetParam();
    std::string dir = (std::filesystem::path(testing::TempDir()) / "talpir-XXXXXX").string();
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    std::string path;
    if (c.name == std::string("Fifo")) {
        path = dir + "/update.fwx";
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    } else if (c.name == std::string("Folder")) {
        path = dir;
    } else {
        path = "/dev/null";
    }
    auto loading = std::async(std::launch::async, [&] { return loadImage(path); });
    if (loading.wait_for(5s) != std::future_status::ready) {
        ADD_FAILURE() << "the loader still waits on " << path;
        close(open(path.c_str(), O_WRONLY | O_NONBLOCK));  // a writer comes and goes: it ends
    }
    const LoadResult result = loading.get();
    EXPECT_EQ(result.status, LoadStatus::NotOpened);
    EXPECT_EQ(result.error, std::string("not a regular file (") + c.kind + ")");
    std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Cases, NonRegular,
                         ::testing::Values(NonRegularCase{"Fifo", "a FIFO"},
                                           NonRegularCase{"Folder", "a folder"},
                                           NonRegularCase{"DevNull", "a device"}),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace talpir::update
