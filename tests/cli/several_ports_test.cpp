// talpir-flash write on several ports at once, the transfer log and the byte trace, run
// against talpir-devsim on pseudo-terminals.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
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

// The status a finished port reports, compared with the per-port status lines and the log's
// "status" field.
constexpr char kDone[] = "Передача файла завершена.";
constexpr std::size_t kBlocks = 8;
// The images here have 8 blocks of 256 payload bytes each.
constexpr std::size_t kPayload = 256;

// A device with its save file.
struct Device {
    std::string save;
    std::unique_ptr<DevSim> sim;
};

Device startDevice(const TempDir& dir, const std::string& name,
                   const std::vector<std::string>& faults = {}) {
    // The simulator saves what it receives to <name>.saved, and the tests compare that file with
    // the image's blocks.
    Device device{dir.file(name + ".saved"), nullptr};
    std::vector<std::string> args{"--quiet", "--save", device.save};
    // Fault options come after the fixed ones, so each test can make a device refuse, fall silent
    // or hang up.
    args.insert(args.end(), faults.begin(), faults.end());
    device.sim = std::make_unique<DevSim>(kDevSim, args);
    return device;
}

std::string imageSha(const UpdateImage& image) {
    const Bytes bytes = image.all();
    // This matches the hash the log records for the image file.
    return cli::sha256Hex({bytes.data(), bytes.size()});
}

// The log's records, each checked to be one whole JSON object.
std::vector<std::map<std::string, std::string>> readLog(const std::string& path) {
    const std::string text = readText(path);
    // A record cut short would leave the text without a final newline. An empty log still passes
    // this check and fails later on the record count.
    EXPECT_TRUE(text.empty() || text.back() == '\n') << "the last record is whole";
    std::vector<std::map<std::string, std::string>> records;
    for (const std::string& line : splitLines(text)) {
        const auto record = JsonObject::parse(line);
        // A line that is not one JSON object is reported and left out, so the count check later
        // fails as well.
        EXPECT_TRUE(record.has_value()) << "not one JSON object: " << line;
        if (record) {
            records.push_back(*record);
        }
    }
    return records;
}

// Four devices, two of them failing their own way: each port's outcome in the table, the
// worst of them as the status, the good devices programmed in full, every record logged.
TEST(SeveralPorts, FourDevicesEachWithItsOwnOutcome) {
    TempDir dir;
    const UpdateImage image = makeUpdateImage(dir.file("image.fwx"), kBlocks, kPayload);
    struct Expected {
        const char* name;
        std::vector<std::string> faults;
        const char* outcome;
        std::size_t saved;  // blocks
        const char* status;
    };
    // The saved counts follow the faults: a refusal at block 2 leaves 2 saved blocks, and silence
    // from block 3 leaves 3.
    const Expected expected[] = {
        {"good1", {}, "done", kBlocks, kDone},
        {"refusing", {"--refuse-block", "2"}, "refused", 2, "default error. File damaged."},
        {"silent", {"--silent", "3"}, "no answer", 3, "Устройство не отвечает."},
        {"good2", {}, "done", kBlocks, kDone},
    };
    std::vector<Device> devices;
    // A one-second timeout keeps the silent device's wait short within the 30s run limit.
    std::vector<std::string> args{"write", "--timeout", "1", "--log", dir.file("log.jsonl")};
    for (const Expected& e : expected) {
        devices.push_back(startDevice(dir, e.name, e.faults));
        ASSERT_TRUE(devices.back().sim->isReady()) << devices.back().sim->error();
        // Ports are added in the order of expected, so devices[i] and the table row for
        // expected[i] name the same port.
        args.insert(args.end(), {"--port", devices.back().sim->path()});
    }
    args.push_back(dir.file("image.fwx"));
    RunOptions options;
    options.timeout = 30s;
    const RunResult result = runProgram(kFlash, args, options);

    // No answer (5) is more serious than a refusal (4).
    EXPECT_TRUE(result.exited(5)) << describe(result);
    const auto records = readLog(dir.file("log.jsonl"));
    // There is one record per port, whether it failed or not.
    EXPECT_EQ(records.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const std::string& port = devices[i].sim->path();
        SCOPED_TRACE(expected[i].name);
        // A table row starts with the port path and a space; its outcome follows after two spaces.
        const auto row = lineStartingWith(result.out, port + " ");
        ASSERT_TRUE(row.has_value()) << result.out;
        EXPECT_NE(row->find(std::string("  ") + expected[i].outcome), std::string::npos) << *row;
        EXPECT_TRUE(lineStartingWith(result.out, port + ": " + expected[i].status)) << result.out;
        EXPECT_TRUE(lineStartingWith(result.err, port + ": progress: ")) << result.err;
        // The simulator is stopped before its save file is read, so the comparison sees the file
        // after the simulator has ended.
        devices[i].sim->stop();
        EXPECT_EQ(readFileBytes(devices[i].save), image.firstBlocks(expected[i].saved));
        for (const auto& record : records) {
            // Records are matched by their port, not by position, because the ports run at once
            // and their order in the log is not fixed.
            if (record.at("port") != port) {
                continue;
            }
            EXPECT_EQ(record.at("outcome"), expected[i].outcome);
            EXPECT_EQ(record.at("status"), expected[i].status);
            EXPECT_EQ(record.at("blocks"), std::to_string(expected[i].saved));
            EXPECT_EQ(record.at("sha256"), imageSha(image));
            EXPECT_EQ(record.at("image_bytes"), std::to_string(image.all().size()));
            EXPECT_EQ(record.at("file"), dir.file("image.fwx"));
            // Only the length of the time field is checked, not its content.
            EXPECT_EQ(record.at("time").size(), 24u);
            EXPECT_GT(std::stod(record.at("seconds")), 0.0);
        }
    }
    // The table has a header line starting with "port ".
    EXPECT_TRUE(lineStartingWith(result.out, "port ")) << "the table's head: " << result.out;
}

TEST(SeveralPorts, UsageAndFileErrorsComeBeforeAnyPort) {
    TempDir dir;
    makeUpdateImage(dir.file("image.fwx"), 1, 16);
    // A file the program must reject as damaged, which is exit status 2 in the cases below.
    std::ofstream(dir.file("damaged.fwx")) << "00 09 41 42\n";
    // Set to hang up after one byte, this device shows whether any case sent it anything.
    Device device = startDevice(dir, "device", {"--hangup-after", "1"});
    ASSERT_TRUE(device.sim->isReady()) << device.sim->error();
    const std::string port = device.sim->path();
    const std::string missing = dir.file("no-such-port");
    const std::string link = dir.file("by-id");
    // A second path to the same device, for the case that must detect the same port named through
    // a link.
    ASSERT_EQ(::symlink(port.c_str(), link.c_str()), 0);
    // Usage errors exit with 1 and file errors with 2. Pairing the good port with a missing one
    // shows that file checks come before any port is opened.
    const struct {
        const char* name;
        std::vector<std::string> args;
        int exit;
        const char* errHas;
    } cases[] = {
        {"PortNamedTwice", {"--port", port, "--port", port, dir.file("image.fwx")}, 1, "twice"},
        {"ShortAndLongNameTwice",
         {"-p", port, "--port=" + port, dir.file("image.fwx")},
         1,
         "twice"},
        {"DeviceAndALinkToIt",
         {"--port", port, "--port", link, dir.file("image.fwx")},
         1,
         "same port"},
        {"DamagedFile", {"--port", port, "--port", missing, dir.file("damaged.fwx")}, 2, "damaged"},
        {"MissingFile",
         {"--port", port, "--port", missing, dir.file("none.fwx")},
         2,
         "No such file"},
        {"LogNotWritable",
         {"--port", port, "--log", dir.file("no-dir/log"), dir.file("image.fwx")},
         1,
         "log"},
        {"StationDamagedFile", {"--port", port, dir.file("damaged.fwx")}, 2, "damaged"},
        {"StationLogNotWritable",
         {"--port", port, "--log", dir.file("no-dir/log"), dir.file("image.fwx")},
         1,
         "log"},
    };
    for (const auto& c : cases) {
        // rfind at position 0 is a prefix test, so names starting with "Station" run the station
        // command.
        const bool station = std::string(c.name).rfind("Station", 0) == 0;
        std::vector<std::string> args{station ? "station" : "write"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult result = runProgram(kFlash, args);
        EXPECT_TRUE(result.exited(c.exit)) << c.name << ": " << describe(result);
        EXPECT_NE(result.err.find(c.errHas), std::string::npos) << c.name << ": " << result.err;
    }
    // A zero wait that returns nullopt means the simulator is still running; with --hangup-after
    // 1, the test takes that as no byte having reached it.
    EXPECT_EQ(device.sim->waitForExit(0ms), std::nullopt) << "the device got a byte";
    // Nothing was saved either.
    EXPECT_EQ(readFileBytes(device.save), Bytes{});
}

// Two programs, each with two ports, append to one log at the same time: every line whole.
TEST(TransferLog, TwoProgramsAppendWholeLines) {
    TempDir dir;
    makeUpdateImage(dir.file("image.fwx"), kBlocks, kPayload);
    std::vector<Device> devices;
    for (int i = 0; i < 4; ++i) {
        devices.push_back(startDevice(dir, "d" + std::to_string(i)));
        ASSERT_TRUE(devices.back().sim->isReady()) << devices.back().sim->error();
    }
    std::vector<std::unique_ptr<Child>> flashes;
    for (int p = 0; p < 2; ++p) {
        // Child starts each program without waiting, so both write to the log at the same time;
        // runProgram would run them one after the other.
        flashes.push_back(std::make_unique<Child>(
            kFlash,
            std::vector<std::string>{"write", "--log", dir.file("log.jsonl"), "--port",
                                     devices[2 * p].sim->path(), "--port",
                                     devices[2 * p + 1].sim->path(), dir.file("image.fwx")}));
        ASSERT_TRUE(flashes.back()->started());
    }
    // One deadline covers both waits, so the total wait stays within 30s.
    const Clock::time_point deadline = Clock::now() + 30s;
    for (const auto& flash : flashes) {
        EXPECT_EQ(flash->waitForExit(deadline), 0) << flash->err();
    }
    const auto records = readLog(dir.file("log.jsonl"));
    ASSERT_EQ(records.size(), 4u);
    std::set<std::string> ports;
    for (const auto& record : records) {
        EXPECT_EQ(record.at("outcome"), "done");
        ports.insert(record.at("port"));
    }
    // Four distinct ports among four records means no record is lost or duplicated for another
    // port.
    EXPECT_EQ(ports.size(), 4u);
}

// What the trace says went out is the image, block by block; what came back is each
// block's echo and its acceptance; the times never run backwards.
TEST(ByteTrace, RoundTripsToTheBytesSent) {
    TempDir dir;
    const UpdateImage image = makeUpdateImage(dir.file("image.fwx"), 5, 300);
    std::vector<Device> devices;
    std::vector<std::string> args{"write", "--trace", dir.file("trace.txt")};
    for (const char* name : {"a", "b"}) {
        devices.push_back(startDevice(dir, name));
        ASSERT_TRUE(devices.back().sim->isReady()) << devices.back().sim->error();
        args.insert(args.end(), {"--port", devices.back().sim->path()});
    }
    args.push_back(dir.file("image.fwx"));
    const RunResult result = runProgram(kFlash, args);
    ASSERT_TRUE(result.exited(0)) << describe(result);

    Bytes answers;
    // Each block comes back as its echo followed by the 0x11 acceptance byte, in block order.
    for (const Bytes& block : image.blocks) {
        answers.insert(answers.end(), block.begin(), block.end());
        answers.push_back(0x11);
    }
    const std::vector<std::string> lines = splitLines(readText(dir.file("trace.txt")));
    ASSERT_FALSE(lines.empty());
    for (const Device& device : devices) {
        Bytes sent;
        Bytes received;
        double last = 0;
        for (const std::string& line : lines) {
            std::istringstream in(line);
            double time = -1;
            std::string port;
            std::string direction;
            in >> time >> port >> direction;
            ASSERT_FALSE(in.fail()) << line;
            // Every line is checked here, including the other port's lines, before they are
            // filtered out below.
            ASSERT_TRUE(direction == ">" || direction == "<") << line;
            if (port != device.sim->path()) {
                continue;
            }
            // Times are compared only within one port, starting from 0.
            EXPECT_GE(time, last) << line;
            last = time;
            Bytes& bytes = direction == ">" ? sent : received;
            for (std::string hex; in >> hex;) {
                // Each byte is exactly two hex digits; anything else would change the byte count.
                ASSERT_EQ(hex.size(), 2u) << line;
                bytes.push_back(static_cast<unsigned char>(std::stoul(hex, nullptr, 16)));
            }
        }
        // Joined in order, the sent bytes make up the whole image; with 5 blocks of 300 bytes, any
        // missing or repeated block changes the result.
        EXPECT_EQ(sent, image.all()) << device.sim->path();
        EXPECT_EQ(received, answers) << device.sim->path();
    }
}

}  // namespace
}  // namespace talpir::test
