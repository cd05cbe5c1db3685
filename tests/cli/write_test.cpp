// talpir-flash write and ports, run as programs against talpir-devsim on a pseudo-terminal.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "flash_helpers.h"
#include "support/child_process.h"
#include "support/devsim_fixture.h"
#include "support/subprocess.h"

namespace talpir {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<unsigned char>;
using Clock = std::chrono::steady_clock;
using test::appendBlock;
using test::UpdateImage;

// Paths of both programs and of the example images come from build-time macros, and every test
// runs the built binaries as separate programs.
const std::string kFlash = TALPIR_FLASH;
const std::string kDevSim = TALPIR_DEVSIM;
const std::string kExamples = TALPIR_EXAMPLES_DIR;

// The status line of a finished transfer; cases match it as a substring of stdout, newline
// included.
constexpr char kDone[] = "Передача файла завершена.\n";
// The sizes of the five test blocks, in order. Their 3371 payload bytes plus two more per block
// make the 3381 bytes of the Done case's progress line, and five is the count the successful cases
// expect saved.
constexpr std::size_t kPayloads[] = {0, 1, 2046, 300, 1024};  // the largest fills the queue

// The image the test file gives, block by block, and its text.
UpdateImage makeImage() {
    UpdateImage image;
    unsigned value = 7;
    // Blocks are appended in kPayloads order, so image.firstBlocks(n) stands for the first n of
    // these sizes.
    for (const std::size_t payload : kPayloads) {
        appendBlock(image, payload, value);
    }
    return image;
}

// One run of talpir-flash write against a simulator started with the device options. The fields
// after outHas narrow or widen what else the case checks.
struct WriteCase {
    const char* name;
    std::vector<std::string> device;  // options of talpir-devsim
    std::vector<std::string> extra;   // options of talpir-flash write
    // The cases use these statuses: 0 for success, 2 for a damaged file, 4 when the device
    // refuses, reports a version error or spoils an echo, and 5 when the line is lost or silent.
    int exit;
    std::string outHas;                     // stdout is one line, the status, holding this
    std::string errHas = {};                // a text stderr must hold
    // Left unset when what the device stored is not checked, as in BadEcho.
    std::optional<std::size_t> saved = {};  // blocks the device took, the image's first ones
    const char* file = nullptr;             // an example instead of the test image
    bool deviceMustHearNothing = false;     // it hangs up at the first byte it gets
};

// gtest prints a parameter through this overload, so a failure shows the case name instead of its
// fields.
void PrintTo(const WriteCase& c, std::ostream* os) {
    *os << c.name;
}

// In HangUp the first two blocks take 2 and 3 bytes, so the 100th byte falls inside the 2048-byte
// third block and exactly 2 blocks are saved. In PacedLineWithinTimeout, 38400 baud is 3840 bytes
// a second, so the roughly 3386 bytes of echoes and statuses take under a second.
const WriteCase kWriteCases[] = {
    {"Done", {}, {}, 0, kDone, "progress: 100% 3381/3381 bytes\n", 5},
    {"DoneAfterThreeRefusalsOfEveryBlock", {"--refuse-first", "3"}, {}, 0, kDone, "", 5},
    {"NoiseAfterAnswersIsDropped", {"--noise"}, {}, 0, kDone, "", 5},
    // The timeout bounds one wait, not the transfer, which takes about a second here.
    {"PacedLineWithinTimeout", {"--baud", "38400"}, {"--timeout", "0.5"}, 0, kDone, "", 5},
    {"DamagedFileSendsNothing",
     {"--hangup-after", "1"},
     {},
     2,
     "Файл повреждён",
     "",
     0,
     "damaged.fwx",
     true},
    {"RefusedFourTimes", {"--refuse-block", "1"}, {}, 4, "default error. File damaged.\n", "", 1},
    {"VersionError", {"--version-error", "2"}, {}, 4, "Ошибка версии.\n", "", 2},
    // The device takes the block whose echo it spoils: what it saved is its business.
    {"BadEcho", {"--bad-echo", "2:2"}, {}, 4, "Ошибка чтения эха =2\n"},
    {"HangUp", {"--hangup-after", "100"}, {}, 5, "Связь с устройством потеряна.\n", "", 2},
    {"SilentDevice",
     {"--silent", "1"},
     {"--timeout", "0.5"},
     5,
     "Устройство не отвечает.\n",
     "",
     1},
};

class WriteTest : public ::testing::TestWithParam<WriteCase> {};

TEST_P(WriteTest, AgainstDevice) {
    const WriteCase& c = GetParam();
    // Holds the generated image and the simulator's save file, both gone with the directory.
    test::TempDir dir;
    const UpdateImage image = makeImage();
    // A case that names an example file sends that file from the examples directory instead of the
    // generated image.
    const std::string file = c.file ? kExamples + "/" + c.file : dir.file("image.fwx");
    std::ofstream(dir.file("image.fwx")) << image.text;
    // --save makes the simulator record accepted blocks in saved.bin, which the saved check reads
    // back. The case's own options follow these.
    std::vector<std::string> device{"--quiet", "--save", dir.file("saved.bin")};
    device.insert(device.end(), c.device.begin(), c.device.end());
    test::DevSim sim(kDevSim, device);
    // Without a ready simulator there is no port to write to, so the case stops here.
    ASSERT_TRUE(sim.isReady()) << sim.error();

    // The image path goes last, after any options of the case.
    std::vector<std::string> args{"write", "--port", sim.path()};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    args.push_back(file);
    test::RunOptions options;
    // Fifteen seconds leaves wide room over the paced case's roughly one second.
    options.timeout = 15s;
    const test::RunResult result = test::runProgram(kFlash, args, options);

    EXPECT_TRUE(result.exited(c.exit)) << test::describe(result);
    // outHas is matched as a substring, so a case gives only the part of the status that matters.
    EXPECT_NE(result.out.find(c.outHas), std::string::npos) << result.out;
    // The first newline must be the last character: the status is one line and nothing follows it.
    EXPECT_EQ(result.out.find('\n'), result.out.size() - 1) << result.out;
    EXPECT_NE(result.err.find(c.errHas), std::string::npos) << result.err;
    // With --hangup-after 1 the simulator quits at its first received byte. A simulator still
    // running when checked, with no wait, means talpir-flash put nothing on the port.
    if (c.deviceMustHearNothing) {
        EXPECT_EQ(sim.waitForExit(0ms), std::nullopt) << "the device got a byte";
    }
    if (c.saved) {
        // Stopped before the save file is read, so its contents are final. They must equal the
        // first saved blocks of the image, byte for byte.
        sim.stop();
        EXPECT_EQ(test::readFileBytes(dir.file("saved.bin")), image.firstBlocks(*c.saved));
    }
}

// Test names are the case names, which therefore must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, WriteTest, ::testing::ValuesIn(kWriteCases),
                         [](const auto& param) { return std::string(param.param.name); });

// A port path inside a fresh temporary directory cannot exist. The run must end with status 3,
// print nothing on stdout, and give both its own message and the system's error text on stderr.
TEST(WriteCommand, PortThatDoesNotExist) {
    test::TempDir dir;
    const test::RunResult result = test::runProgram(
        kFlash, {"write", "--port", dir.file("no-such-port"), kExamples + "/hello.fwx"});
    EXPECT_TRUE(result.exited(3)) << test::describe(result);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("Невозможно открыть последовательный порт.\n"), std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("No such file or directory"), std::string::npos) << result.err;
}

// One command line of talpir-flash run with no device; status 1 marks a usage error, as the write
// help text says.
struct UsageCase {
    const char* name;
    std::vector<std::string> args;
    int exit;
    std::string outHas = {};
};

void PrintTo(const UsageCase& c, std::ostream* os) {
    *os << c.name;
}

// Each failing case has one bad argument while the rest stays valid, so the exit comes from the
// option under test. LongestQuietTime and ShortestQuietTime show that 1000 and 1 pass the argument
// checks: they end with status 2 on the missing image "a".
const UsageCase kUsageCases[] = {
    {"WriteHelp", {"write", "--help"}, 0, "Usage: talpir-flash write --port PORT"},
    {"HelpTellsOutOfMemoryStatus", {"write", "-h"}, 0, "1 usage error, or no memory"},
    {"NoPort", {"write", "image.fwx"}, 1},
    {"NoFile", {"write", "--port", "ttyS0"}, 1},
    {"TwoFiles", {"write", "--port", "ttyS0", "a.fwx", "b.fwx"}, 1},
    {"PortWithoutValue", {"write", "a.fwx", "--port"}, 1},
    {"ZeroTimeout", {"write", "--port", "ttyS0", "--timeout", "0", "a.fwx"}, 1},
    {"NegativeTimeout", {"write", "--port=ttyS0", "--timeout=-1", "a.fwx"}, 1},
    {"TimeoutNotANumber", {"write", "--port", "ttyS0", "--timeout", "1s", "a.fwx"}, 1},
    {"UnknownOption", {"write", "--port", "ttyS0", "--fast", "a.fwx"}, 1},
    {"HelpTellsQuietTime", {"write", "--help"}, 0, "--quiet-time MS"},
    {"ZeroQuietTime", {"write", "--port", "ttyS0", "--quiet-time", "0", "a.fwx"}, 1},
    {"QuietTimeAboveASecond", {"write", "--port", "ttyS0", "--quiet-time", "1001", "a.fwx"}, 1},
    {"QuietTimeFraction", {"write", "--port", "ttyS0", "--quiet-time=1.5", "a.fwx"}, 1},
    {"QuietTimeWithUnit", {"station", "--port", "ttyS0", "--quiet-time", "32ms", "a.fwx"}, 1},
    {"NegativeQuietTime", {"station", "--port", "ttyS0", "--quiet-time=-32", "a.fwx"}, 1},
    // Taken: the missing file is what ends these.
    {"LongestQuietTime", {"write", "--port", "no-such-dir/port", "--quiet-time", "1000", "a"}, 2},
    {"ShortestQuietTime", {"write", "--port", "no-such-dir/port", "--quiet-time", "1", "a"}, 2},
    {"PortsHelp", {"ports", "--help"}, 0, "Usage: talpir-flash ports"},
    {"Version", {"--version"}, 0, "talpir-flash " TALPIR_PROJECT_VERSION "\n"},
    {"StationHelp", {"station", "-h"}, 0, "Usage: talpir-flash station --port PORT"},
    {"StationNoPort", {"station", "a.fwx"}, 1},
    {"StationNextUnknown", {"station", "--port", "ttyS0", "--next", "later", "a.fwx"}, 1},
    {"EmptyPort", {"write", "--port=", "a.fwx"}, 1},
    {"EmptyLog", {"write", "--port", "ttyS0", "--log=", "a.fwx"}, 1},
    {"TimeoutTwice", {"write", "-p", "ttyS0", "-t", "1", "-t", "2", "a.fwx"}, 1},
    {"PortsArgument", {"ports", "ttyS0"}, 1},
};

class UsageTest : public ::testing::TestWithParam<UsageCase> {};

TEST_P(UsageTest, ExitAndText) {
    const UsageCase& c = GetParam();
    const test::RunResult result = test::runProgram(kFlash, c.args);
    EXPECT_TRUE(result.exited(c.exit)) << test::describe(result);
    EXPECT_NE(result.out.find(c.outHas), std::string::npos) << result.out;
    // Every failing command line must say why on stderr; help and version runs are checked on
    // stdout only.
    if (c.exit != 0) {
        EXPECT_NE(result.err, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, UsageTest, ::testing::ValuesIn(kUsageCases),
                         [](const auto& param) { return std::string(param.param.name); });

// With --silent 0 the simulator answers no block, so talpir-flash is left waiting on its first
// reply when the interrupt arrives.
TEST(WriteCommand, InterruptWhileWaitingForTheDevice) {
    test::DevSim sim(kDevSim, {"--quiet", "--silent", "0"});
    ASSERT_TRUE(sim.isReady()) << sim.error();
    test::Child flash(kFlash, {"write", "--port", sim.path(), kExamples + "/hello.fwx"});
    ASSERT_TRUE(flash.started());
    // One deadline covers every wait in the test.
    const Clock::time_point deadline = Clock::now() + 15s;
    // The first progress line comes when the first block is about to go out.
    ASSERT_TRUE(flash.waitForErr("progress: 0%", deadline)) << flash.err();
    // Sent only after the progress line has appeared, so the signal lands during the wait for the
    // device and not during startup.
    flash.signal(SIGINT);
    // 130 follows the shell convention of 128 plus SIGINT's signal number, 2.
    EXPECT_EQ(flash.waitForExit(deadline), 130) << flash.err();
    // An interrupted run prints no status line; the reason goes to stderr.
    EXPECT_EQ(flash.out(), "") << "no status text";
    EXPECT_NE(flash.err().find("interrupted"), std::string::npos) << flash.err();
}

}  // namespace
}  // namespace talpir
