// The port list from a sysfs tree laid out as the kernel lays it out, built here in a temporary
// folder: USB adapters (FTDI, CH340), a CDC modem, UARTs with and without a chip, a virtual tty.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "serial/posix/sysfs_ports.h"
#include "support/devsim_fixture.h"
#include "support/sysfs_tree.h"

namespace talpir::serial {
namespace {

namespace fs = std::filesystem;

const std::string& kUsb = test::kSysfsUsbBus;
using test::SysfsTree;

std::string describe(const PortInfo& port) {
    std::ostringstream text;
    text << port.name << " at " << port.systemLocation << ", '" << port.description << "' by '"
         << port.manufacturer << "', serial '" << port.serialNumber << "', ";
    if (port.vendorId && port.productId) {
        text << std::hex << *port.vendorId << ':' << *port.productId << std::dec;
    } else {
        text << "no USB ids";
    }
    text << " at '" << port.location << "', latency ";
    if (port.latencyTimerMs) {
        text << *port.latencyTimerMs << " ms";
    } else {
        text << "unknown";
    }
    return text.str();
}

TEST(SysfsPorts, DevicesWithWhatSysfsTellsOfThem) {
    SysfsTree sys;
    // An FTDI adapter: the port is a usb-serial device below the interface, with its latency.
    sys.usbDevice(
        kUsb + "/1-1/1-1.4", "0403", "6001",
        {{"serial", "A50285BI"}, {"manufacturer", "FTDI"}, {"product", "FT232R USB UART"}});
    sys.attribute(kUsb + "/1-1/1-1.4/1-1.4:1.0/ttyUSB0", "latency_timer", "16");
    sys.tty(kUsb + "/1-1/1-1.4/1-1.4:1.0/ttyUSB0/tty/ttyUSB0",
            kUsb + "/1-1/1-1.4/1-1.4:1.0/ttyUSB0");
    // A CH340: no serial number.
    sys.usbDevice(kUsb + "/1-1/1-1.5", "1a86", "7523", {{"product", "USB Serial"}});
    fs::create_directories(sys.root() / (kUsb + "/1-1/1-1.5/1-1.5:1.0/ttyUSB1"));
    sys.tty(kUsb + "/1-1/1-1.5/1-1.5:1.0/ttyUSB1/tty/ttyUSB1",
            kUsb + "/1-1/1-1.5/1-1.5:1.0/ttyUSB1");
    // A CDC modem: the tty hangs off the interface itself.
    sys.usbDevice(kUsb + "/1-2", "2341", "0043",
                  {{"serial", "7583"}, {"manufacturer", "Arduino"}, {"product", "Uno"}});
    fs::create_directories(sys.root() / (kUsb + "/1-2/1-2:1.0"));
    sys.tty(kUsb + "/1-2/1-2:1.0/tty/ttyACM0", kUsb + "/1-2/1-2:1.0");
    // A UART with a chip (type 4, a 16550A), and a placeholder without one (type 0).
    fs::create_directories(sys.root() / "devices/pnp0/00:04");
    sys.tty("devices/pnp0/00:04/tty/ttyS0", "devices/pnp0/00:04");
    sys.attribute("devices/pnp0/00:04/tty/ttyS0", "type", "4");
    fs::create_directories(sys.root() / "devices/platform/serial8250");
    sys.tty("devices/platform/serial8250/tty/ttyS1", "devices/platform/serial8250");
    sys.attribute("devices/platform/serial8250/tty/ttyS1", "type", "0");
    // A virtual terminal: no device behind it.
    sys.tty("devices/virtual/tty/tty0", "");

    std::vector<std::string> listed;
    for (const PortInfo& port : sysfsPorts(sys.root().string(), "/dev")) {
        listed.push_back(describe(port));
    }
    EXPECT_EQ(listed, (std::vector<std::string>{
                          "ttyACM0 at /dev/ttyACM0, 'Uno' by 'Arduino', serial '7583', 2341:43 "
                          "at '1-2', latency unknown",
                          "ttyS0 at /dev/ttyS0, '' by '', serial '', no USB ids at '', latency "
                          "unknown",
                          "ttyUSB0 at /dev/ttyUSB0, 'FT232R USB UART' by 'FTDI', serial "
                          "'A50285BI', 403:6001 at '1-1.4', latency 16 ms",
                          "ttyUSB1 at /dev/ttyUSB1, 'USB Serial' by '', serial '', 1a86:7523 at "
                          "'1-1.5', latency unknown",
                      }));
}

TEST(SysfsPorts, NoTtyClassIsNoPorts) {
    test::TempDir dir;
    EXPECT_TRUE(sysfsPorts(dir.path(), "/dev").empty());
}

}  // namespace
}  // namespace talpir::serial
