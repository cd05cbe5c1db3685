// The ports command, and ports chosen by the adapter behind them, end to end: talpir-flash reads
// a sysfs tree made here (TALPIR_SYSFS_ROOT), whose device entries (TALPIR_DEV_ROOT) lead to
// the simulated device.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "flash_helpers.h"
#include "support/child_process.h"
#include "support/devsim_fixture.h"
#include "support/flash_programs.h"
#include "support/subprocess.h"
#include "support/sysfs_tree.h"

namespace talpir::test {
namespace {

namespace fs = std::filesystem;

// The machine as the lookup sees it: adapters in sysfs, their ports' device entries leading
// wherever the test says.
class Bench {
public:
    // The device directory is made at once because plug puts each port's entry inside it, and
    // std::filesystem::create_symlink fails when the parent folder does not exist.
    Bench() { fs::create_directories(m_devRoot); }

    // Adds the adapter to the sysfs tree and makes the port's device entry a symbolic link to
    // device, so whatever the program opens through that entry reaches device. Plugging the same
    // name twice without an unplug in between throws, since create_symlink refuses an existing
    // path.
    void plug(const std::string& name, const std::string& location, const std::string& vendor,
              const std::string& product, const std::string& serial, const std::string& device) {
        m_sys.usbAdapter(name, location, vendor, product, serial);
        fs::create_symlink(device, m_devRoot / name);
    }
    // Takes the adapter out of the tree and drops its device entry; std::filesystem::remove does
    // not throw when the entry is already gone.
    void unplug(const std::string& name, const std::string& location) {
        m_sys.unplug(name, location);
        fs::remove(m_devRoot / name);
    }
    // The path of the link under the device root, which is the path the program reports as opened,
    // not the simulator's own path.
    std::string devicePath(const std::string& name) const { return (m_devRoot / name).string(); }
    // Both variables are needed: the first points the lookup at the made sysfs tree, the second
    // tells it where the ports' device entries live.
    std::vector<std::string> environment() const {
        return {"TALPIR_SYSFS_ROOT=" + m_sys.root().string(),
                "TALPIR_DEV_ROOT=" + m_devRoot.string()};
    }
    const TempDir& dir() const { return m_dir; }
    SysfsTree& sys() { return m_sys; }

private:
    TempDir m_dir;
    SysfsTree m_sys;
    // Initialised from m_dir, so it must stay declared after m_dir, which is constructed first in
    // declaration order.
    fs::path m_devRoot = fs::path(m_dir.path()) / "dev";
};

// A line a port with its details indented below, within 80 columns; or one JSON object a port.
TEST(PortsCommand, EveryPortWithWhatSysfsTells) {
    // One USB adapter with its manufacturer and latency attributes, and one platform UART, given
    // only a type, that has no USB details at all.
    Bench bench;
    bench.sys().usbAdapter("ttyUSB0", "1-1.4", "0403", "6001", "A50285BI");
    bench.sys().attribute(kSysfsUsbBus + "/1-1.4", "manufacturer", "Future Technology Devices");
    bench.sys().attribute(kSysfsUsbBus + "/1-1.4/1-1.4:1.0/ttyUSB0", "latency_timer", "16");
    fs::create_directories(bench.sys().root() / "devices/pnp0/00:04");
    bench.sys().tty("devices/pnp0/00:04/tty/ttyS0", "devices/pnp0/00:04");
    bench.sys().attribute("devices/pnp0/00:04/tty/ttyS0", "type", "4");
    RunOptions options;
    // The paths as on a machine, so that the lines break where they would there.
    options.environment = {"TALPIR_SYSFS_ROOT=" + bench.sys().root().string(),
                           "TALPIR_DEV_ROOT=/dev"};

    // ttyS0 comes before ttyUSB0. The USB port's details take two indented lines because one line
    // would pass 80 columns.
    const RunResult listed = runProgram(kFlash, {"ports"}, options);
    ASSERT_TRUE(listed.exited(0)) << describe(listed);
    EXPECT_EQ(listed.out,
              "ttyS0\n"
              "    /dev/ttyS0\n"
              "ttyUSB0  FT232R USB UART\n"
              "    /dev/ttyUSB0, USB 0403:6001, serial number A50285BI,\n"
              "    manufacturer Future Technology Devices, location 1-1.4, latency timer 16 ms\n");

    // With --json, each port is one line holding one object, in the same order as the listing.
    const RunResult json = runProgram(kFlash, {"ports", "--json"}, options);
    ASSERT_TRUE(json.exited(0)) << describe(json);
    const std::vector<std::string> lines = splitLines(json.out);
    ASSERT_EQ(lines.size(), 2u) << json.out;
    const auto uart = JsonObject::parse(lines[0]);
    const auto usb = JsonObject::parse(lines[1]);
    ASSERT_TRUE(uart && usb) << json.out;
    // A port without USB details still carries description, manufacturer, serial_number and
    // location as empty strings. vendor_id, product_id and latency_timer_ms appear only for the
    // USB port.
    EXPECT_EQ(*uart, (std::map<std::string, std::string>{{"name", "ttyS0"},
                                                         {"path", "/dev/ttyS0"},
                                                         {"description", ""},
                                                         {"manufacturer", ""},
                                                         {"serial_number", ""},
                                                         {"location", ""}}));
    EXPECT_EQ(*usb,
              (std::map<std::string, std::string>{{"name", "ttyUSB0"},
                                                  {"path", "/dev/ttyUSB0"},
                                                  {"description", "FT232R USB UART"},
                                                  {"manufacturer", "Future Technology Devices"},
                                                  {"serial_number", "A50285BI"},
                                                  {"vendor_id", "0403"},
                                                  {"product_id", "6001"},
                                                  {"location", "1-1.4"},
                                                  {"latency_timer_ms", "16"}}));

    // No ports: said in words, and no line at all for a program.
    options.environment = {"TALPIR_SYSFS_ROOT=" + bench.dir().file("dev")};
    // The root now names the empty device folder, which holds no sysfs entries, so the lookup
    // finds nothing.
    const RunResult none = runProgram(kFlash, {"ports"}, options);
    EXPECT_TRUE(none.exited(0) && none.out == "no serial ports found\n") << describe(none);
    const RunResult noneJson = runProgram(kFlash, {"ports", "--json"}, options);
    EXPECT_TRUE(noneJson.exited(0) && noneJson.out.empty()) << describe(noneJson);
}

TEST(Selectors, FoundNotFoundAmbiguousMalformed) {
    // Three adapters: only ttyUSB0 leads to the simulator. ttyUSB1 shares its vendor and product,
    // and ttyUSB2 differs in both. The last two lead to a path that does not exist.
    Bench bench;
    const std::string save = bench.dir().file("saved");
    DevSim sim(kDevSim, {"--quiet", "--save", save});
    ASSERT_TRUE(sim.isReady()) << sim.error();
    const std::string nowhere = bench.dir().file("nowhere");  // never opened
    bench.plug("ttyUSB0", "1-1.1", "0403", "6001", "A1B2", sim.path());
    bench.plug("ttyUSB1", "1-1.2", "0403", "6001", "C3D4", nowhere);
    bench.plug("ttyUSB2", "1-1.3", "1a86", "7523", "E5", nowhere);
    const std::string image = bench.dir().file("image.fwx");
    const UpdateImage blocks = makeUpdateImage(image, 3, 100);
    const std::string log = bench.dir().file("log.jsonl");

    struct Case {
        std::string command;
        std::string selector;
        int exit;
        std::vector<std::string> said;  // on stderr
    };
    // Every case runs against the same simulator and the same log, so saved bytes and records pile
    // up in case order. The serial number matches regardless of case, and a vendor written without
    // its leading zero still matches.
    const std::vector<Case> cases = {
        {"write", "usb:a1b2", 0, {}},
        {"write", "usb:403:6001:A1B2", 0, {}},
        {"write", "usb-path:1-1.1", 0, {}},
        {"write", "usb:ZZZ", 3, {"ни один порт не подходит к usb:ZZZ"}},
        {"write",
         "usb:0403:6001",
         1,
         {"к usb:0403:6001 подходят несколько портов: ttyUSB0 (0403:6001, серийный номер A1B2, "
          "место 1-1.1), ttyUSB1 (0403:6001, серийный номер C3D4, место 1-1.2)"}},
        // Written wrong: told with the usage, before any port is looked up.
        {"write", "usb:", 1, {"usb: записан неверно", "Usage: talpir-flash write"}},
        {"write", "usb:zz:1", 1, {"usb:zz:1 записан неверно", "Usage: talpir-flash write"}},
        {"station", "usb-path:", 1, {"usb-path: записан неверно", "Usage: talpir-flash station"}},
        {"station",
         "usb:0403:6001",
         1,
         {"к usb:0403:6001 подходят несколько портов", "matches several ports"}},
    };
    RunOptions options;
    options.environment = bench.environment();
    std::size_t found = 0;
    for (const Case& c : cases) {
        const RunResult result =
            runProgram(kFlash, {c.command, "--port", c.selector, "--log", log, image}, options);
        EXPECT_TRUE(result.exited(c.exit)) << c.selector << ": " << describe(result);
        for (const std::string& text : c.said) {
            EXPECT_NE(result.err.find(text), std::string::npos) << c.selector << ": " << result.err;
        }
        // Counts the runs that reached the device: the three cases with status 0 here.
        found += c.exit == 0 ? 1 : 0;
    }
    // Each successful transfer appends the whole image to the save file. With found = 3, the
    // expected bytes are blocks.all() three times in a row.
    Bytes expected;
    for (std::size_t i = 0; i < found; ++i) {
        const Bytes all = blocks.all();
        expected.insert(expected.end(), all.begin(), all.end());
    }
    EXPECT_EQ(readFileBytes(save), expected);
    // The log names the port each selector led to.
    std::size_t opened = 0;
    // Only records whose outcome is done are checked, and each must name the ttyUSB0 entry. Their
    // count must equal found, so no failing selector wrote a done record.
    for (const std::string& line : splitLines(readText(log))) {
        const auto record = JsonObject::parse(line);
        ASSERT_TRUE(record) << line;
        if (record->at("outcome") == "done") {
            EXPECT_EQ(record->at("opened_port"), bench.devicePath("ttyUSB0")) << line;
            ++opened;
        }
    }
    EXPECT_EQ(opened, found);
}

// A device that comes back on another hub port under another name is found by its serial
// number: the station looks the selector up at every probe and every transfer.
TEST(Selectors, StationFindsTheDeviceAgainUnderANewName) {
    Bench bench;
    const std::string image = bench.dir().file("image.fwx");
    const UpdateImage blocks = makeUpdateImage(image, 4, 200);
    const std::string log = bench.dir().file("log.jsonl");
    // The station is started as a Child with no environment option, so the variables are set in
    // this process just before it starts and removed just after, keeping later runs free of them.
    for (const std::string& variable : bench.environment()) {
        const std::size_t equals = variable.find('=');
        ASSERT_EQ(
            ::setenv(variable.substr(0, equals).c_str(), variable.substr(equals + 1).c_str(), 1),
            0);
    }
    // Vendor, product and serial number together select the adapter, so its name and hub location
    // may change between devices.
    const std::string selector = "usb:0403:6001:R1";
    Child station(kFlash, {"station", "--port", selector, "--log", log, image});
    ::unsetenv("TALPIR_SYSFS_ROOT");
    ::unsetenv("TALPIR_DEV_ROOT");
    ASSERT_TRUE(station.started());
    const Clock::time_point deadline = Clock::now() + 30s;

    const std::vector<std::pair<std::string, std::string>> plugs = {{"ttyUSB0", "1-1.4"},
                                                                    {"ttyUSB1", "1-1.5"}};
    // n counts devices from 1, matching the station's "ready for device n" and "good n" lines.
    for (std::size_t n = 1; n <= plugs.size(); ++n) {
        const auto& [name, location] = plugs[n - 1];
        // A replug faster than the station looks would go unseen: wait until it is ready.
        ASSERT_TRUE(station.waitForOut(selector + ": ready for device " + std::to_string(n) + "\n",
                                       deadline))
            << station.out() << station.err();
        const std::string save = bench.dir().file("saved" + std::to_string(n));
        // A fresh simulator for each device, each saving to its own file, so every device's bytes
        // can be checked on their own.
        auto sim =
            std::make_unique<DevSim>(kDevSim, std::vector<std::string>{"--quiet", "--save", save});
        ASSERT_TRUE(sim->isReady()) << sim->error();
        bench.plug(name, location, "0403", "6001", "R1", sim->path());
        ASSERT_TRUE(
            station.waitForOut(selector + ": good " + std::to_string(n) + ", failed 0", deadline))
            << station.out() << station.err();
        // Unplugged before the simulator stops, so the station sees the device leave and then
        // waits for the next one.
        bench.unplug(name, location);
        sim->stop();
        EXPECT_EQ(readFileBytes(save), blocks.all()) << "device " << n;
    }
    // An interrupted station ends with 130, which is 128 plus SIGINT's number 2.
    station.signal(SIGINT);
    EXPECT_EQ(station.waitForExit(deadline), 130) << station.err();
    const std::vector<std::string> records = splitLines(readText(log));
    // One record per device. port keeps the selector as given, and opened_port names the entry the
    // selector led to at that transfer, ttyUSB0 and then ttyUSB1.
    ASSERT_EQ(records.size(), plugs.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        const auto record = JsonObject::parse(records[i]);
        ASSERT_TRUE(record) << records[i];
        EXPECT_EQ(record->at("port"), selector);
        EXPECT_EQ(record->at("opened_port"), bench.devicePath(plugs[i].first));
    }
}

}  // namespace
}  // namespace talpir::test
