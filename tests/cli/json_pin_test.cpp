// talpir-flash against talpir-devsim: an image pinned by its SHA-256, and the events of --json
// read line by line as a program would.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/sha256.h"
#include "flash_helpers.h"
#include "support/child_process.h"
#include "support/devsim_fixture.h"
#include "support/flash_programs.h"
#include "support/subprocess.h"

namespace talpir::test {
namespace {

using Event = std::map<std::string, std::string>;

std::string hashOf(const UpdateImage& image) {
    const Bytes bytes = image.all();
    return cli::sha256Hex(bytes);
}

std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// Every line of stdout as an event; a line that is no JSON object with an event fails the test.
std::vector<Event> eventsOf(const std::string& out) {
    std::vector<Event> events;
    for (const std::string& line : splitLines(out)) {
        const auto event = JsonObject::parse(line);
        EXPECT_TRUE(event && event->count("event")) << "not an event: " << line;
        if (event) {
            events.push_back(*event);
        }
    }
    EXPECT_EQ(out.empty() || out.back() == '\n', true) << "an unfinished line";
    return events;
}

// The events' names, progress left out.
std::vector<std::string> namesOf(const std::vector<Event>& events) {
    std::vector<std::string> names;
    for (const Event& event : events) {
        if (event.at("event") != "progress") {
            names.push_back(event.at("event"));
        }
    }
    return names;
}

// Whether anything opened path since the watch began.
class OpenWatch {
public:
    explicit OpenWatch(const std::string& path) : m_fd(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
        m_ok = m_fd >= 0 && inotify_add_watch(m_fd, path.c_str(), IN_OPEN) >= 0;
    }
    ~OpenWatch() { close(m_fd); }
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;

    bool ok() const { return m_ok; }
    bool opened() const {
        pollfd ready{m_fd, POLLIN, 0};
        return poll(&ready, 1, 0) > 0;
    }

private:
    int m_fd;
    bool m_ok = false;
};

struct PinCase {
    const char* name;
    const char* command;
    bool matching;     // the hash given is the image's (in upper case)
    const char* hash;  // otherwise this one, whatever the image
    int exit;
};

void PrintTo(const PinCase& c, std::ostream* os) {
    *os << c.name;
}

const PinCase kPinCases[] = {
    {"WriteMatching", "write", true, "", 0},
    {"WriteOtherImage", "write", false,
     "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08", 2},
    {"StationOtherImage", "station", false,
     "9F86D081884C7D659A2FEAA0C55AD015A3BF4F1B2B0B822CD15D6C15B0F00A08", 2},
    {"TooShort", "write", false, "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a0",
     1},
    {"NotHex", "write", false, "zf86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08",
     1},
};

class PinTest : public ::testing::TestWithParam<PinCase> {};

// Refused: the port is never opened, the device gets nothing, both hashes are told.
TEST_P(PinTest, OnlyThePinnedImageIsSent) {
    const PinCase& c = GetParam();
    TempDir dir;
    const UpdateImage image = makeUpdateImage(dir.file("image.fwx"), 3, 100);
    DevSim sim(kDevSim, {"--quiet", "--save", dir.file("saved")});
    ASSERT_TRUE(sim.isReady()) << sim.error();
    const OpenWatch watch(sim.path());
    ASSERT_TRUE(watch.ok());
    const std::string hash = c.matching ? upper(hashOf(image)) : c.hash;
    RunOptions options;
    options.timeout = 15s;
    const RunResult result = runProgram(
        kFlash,
        {c.command, "--port", sim.path(), "--expect-sha256", hash, "--", dir.file("image.fwx")},
        options);
    ASSERT_TRUE(result.exited(c.exit)) << describe(result);
    if (c.exit == 0) {
        EXPECT_TRUE(watch.opened()) << "the watch sees no open";
        sim.stop();
        EXPECT_EQ(readFileBytes(dir.file("saved")), image.all());
        return;
    }
    EXPECT_FALSE(watch.opened()) << "the port was opened";
    EXPECT_EQ(result.out, "");
    if (c.exit == 2) {
        std::string expected = c.hash;
        std::transform(expected.begin(), expected.end(), expected.begin(),
                       [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
        EXPECT_NE(result.err.find("expected: " + expected + "\n"), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("image:    " + hashOf(image) + "\n"), std::string::npos)
            << result.err;
    } else {
        EXPECT_NE(result.err.find("--expect-sha256"), std::string::npos) << result.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PinTest, ::testing::ValuesIn(kPinCases),
                         [](const auto& param) { return std::string(param.param.name); });

struct EventCase {
    const char* name;
    std::vector<std::string> device;  // options of talpir-devsim
    std::size_t blocks;
    std::size_t payload;
    int exit;
    const char* outcome;
    const char* status;
};

void PrintTo(const EventCase& c, std::ostream* os) {
    *os << c.name;
}

const EventCase kEventCases[] = {
    // Short blocks at the line's pace: hundreds of blocks a second, ten events at most.
    {"Done", {"--baud", "38400"}, 300, 16, 0, "done", "Передача файла завершена."},
    {"VersionError", {"--version-error", "2"}, 4, 100, 4, "version error", "Ошибка версии."},
};

class EventTest : public ::testing::TestWithParam<EventCase> {};

TEST_P(EventTest, LineByLine) {
    const EventCase& c = GetParam();
    TempDir dir;
    // Quotes, a backslash, control characters and a byte that is no UTF-8 in the file's name.
    const std::string file = dir.file("fw \"a\\b\"\t\x01\xff.fwx");
    const UpdateImage image = makeUpdateImage(file, c.blocks, c.payload);
    std::vector<std::string> device{"--quiet"};
    device.insert(device.end(), c.device.begin(), c.device.end());
    DevSim sim(kDevSim, device);
    ASSERT_TRUE(sim.isReady()) << sim.error();
    RunOptions options;
    options.timeout = 30s;
    const RunResult result = runProgram(
        kFlash, {"write", "--json", "--port", sim.path(), "--log", dir.file("log"), file}, options);
    ASSERT_TRUE(result.exited(c.exit)) << describe(result);
    EXPECT_NE(result.err.find(std::string(c.status) + "\n"), std::string::npos) << result.err;

    const std::vector<Event> events = eventsOf(result.out);
    ASSERT_EQ(namesOf(events), (std::vector<std::string>{"started", "result"})) << result.out;
    const Event& started = events.front();
    const Event& end = events.back();
    EXPECT_EQ(started.at("port"), sim.path());
    EXPECT_EQ(started.at("file"), dir.file("fw \"a\\b\"\t\x01\\u65533.fwx"));
    EXPECT_EQ(started.at("sha256"), hashOf(image));
    EXPECT_EQ(started.at("image_bytes"), std::to_string(image.all().size()));
    EXPECT_EQ(end.at("outcome"), c.outcome);
    EXPECT_EQ(end.at("status"), c.status);
    // The result is the log's record, field for field.
    Event withoutEvent = end;
    withoutEvent.erase("event");
    const std::vector<std::string> logLines = splitLines(readText(dir.file("log")));
    ASSERT_EQ(logLines.size(), 1u);
    EXPECT_EQ(JsonObject::parse(logLines[0]), withoutEvent);

    std::size_t progress = 0;
    long last = -1;
    for (const Event& event : events) {
        if (event.at("event") == "progress") {
            ++progress;
            const long done = std::stol(event.at("done"));
            EXPECT_GE(done, last);
            EXPECT_LE(done, std::stol(event.at("image_bytes")));
            last = done;
        }
    }
    EXPECT_GE(progress, 1u);
    // At most ten a second, each at least a tenth of a second after the one before.
    const double seconds = std::stod(end.at("seconds"));
    EXPECT_LE(static_cast<double>(progress), seconds * 10 + 1) << seconds << " s";
}

INSTANTIATE_TEST_SUITE_P(Cases, EventTest, ::testing::ValuesIn(kEventCases),
                         [](const auto& param) { return std::string(param.param.name); });

// Ctrl+C once the transfer is under way: the result tells it was aborted, every line is whole.
TEST(Events, Abort) {
    TempDir dir;
    makeUpdateImage(dir.file("image.fwx"), 16, 1024);  // four seconds on this line
    DevSim sim(kDevSim, {"--quiet", "--baud", "38400"});
    ASSERT_TRUE(sim.isReady()) << sim.error();
    Child flash(kFlash, {"write", "--json", "--port", sim.path(), dir.file("image.fwx")});
    const Clock::time_point deadline = Clock::now() + 20s;
    ASSERT_TRUE(flash.waitForOut("{\"event\":\"progress\"", deadline)) << flash.out();
    flash.signal(SIGINT);
    EXPECT_EQ(flash.waitForExit(deadline), 130) << flash.err();
    const std::vector<Event> events = eventsOf(flash.out());
    ASSERT_EQ(namesOf(events), (std::vector<std::string>{"started", "result"})) << flash.out();
    EXPECT_EQ(events.back().at("outcome"), "aborted");
    EXPECT_NE(flash.err().find("interrupted"), std::string::npos) << flash.err();
}

// A station on a fixed cable: each device arrives, is programmed, and leaves on Enter.
TEST(Events, StationDevicesArriveAndLeave) {
    TempDir dir;
    makeUpdateImage(dir.file("image.fwx"), 2, 50);
    DevSim sim(kDevSim, {"--quiet"});
    ASSERT_TRUE(sim.isReady()) << sim.error();
    const std::string keys = dir.file("keys");
    ASSERT_EQ(::mkfifo(keys.c_str(), 0600), 0);
    const int keyboard = ::open(keys.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(keyboard, 0);
    Child station("/bin/sh",
                  {"-c", "exec \"$0\" station --json --next enter --port \"$1\" \"$2\" <\"$3\"",
                   kFlash, sim.path(), dir.file("image.fwx"), keys});
    const Clock::time_point deadline = Clock::now() + 20s;
    // The counts go to stderr: stdout is the events'.
    ASSERT_TRUE(station.waitForErr(sim.path() + ": good 1, failed 0\n", deadline)) << station.err();
    ASSERT_EQ(::write(keyboard, "\n", 1), 1);
    ASSERT_TRUE(station.waitForErr(sim.path() + ": good 2, failed 0\n", deadline)) << station.err();
    ::close(keyboard);
    EXPECT_EQ(station.waitForExit(deadline), 0) << station.err();
    const std::vector<Event> events = eventsOf(station.out());
    EXPECT_EQ(namesOf(events), (std::vector<std::string>{"arrived", "started", "result", "left",
                                                         "arrived", "started", "result"}))
        << station.out();
    for (const Event& event : events) {
        EXPECT_EQ(event.at("port"), sim.path());
        if (event.at("event") == "arrived") {
            EXPECT_TRUE(event.at("device") == "1" || event.at("device") == "2");
        }
    }
}

}  // namespace
}  // namespace talpir::test
