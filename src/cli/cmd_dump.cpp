// talpir-flash dump: writes the image an update file gives, raw, to standard output.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/cli.h"
#include "cli/console.h"
#include "cli/image_load.h"

namespace talpir::cli {

int runDump(const std::string& path) {
    const auto image = readImage(path);
    if (!image) {
        return kExitBadFile;
    }
    // An image cut short at kImageCapacity is refused before any byte reaches standard output.
    if (image->report().tooLarge) {
        std::fprintf(stderr, "talpir-flash: %s: more than %zu values, too large for the image\n",
                     path.c_str(), update::kImageCapacity);
        return kExitBadFile;
    }
    // Set before the first byte is written, so the image leaves as is.
    setBinaryStdout();
    const auto bytes = image->bytes();
    // The flush is checked too: a failing write may show only when buffered bytes go out, and
    // errno then names it.
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() ||
        std::fflush(stdout) != 0) {
        std::fprintf(stderr, "talpir-flash: standard output: %s\n", std::strerror(errno));
        return kExitBadFile;
    }
    return kExitOk;
}

}  // namespace talpir::cli
