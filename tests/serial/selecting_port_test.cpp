// SelectingPort: what reaches the inner port, how a selector that chose nothing fails, and a
// device found again after it moved.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "link/fake_port.h"
#include "serial/selecting_port.h"

namespace talpir::serial {
namespace {

using link::OpenFailure;

PortInfo usbPort(const char* name, const char* systemLocation, const char* serial) {
    PortInfo info;
    info.name = name;
    info.systemLocation = systemLocation;
    info.vendorId = 0x0403;
    info.productId = 0x6001;
    info.serialNumber = serial;
    return info;
}

// The ports present, as a test moves them: a device unplugged and plugged in again.
struct MovingList {
    std::vector<PortInfo> ports;
    int lookups = 0;
};

struct Fixture {
    MovingList list;
    test::FakePort* inner = nullptr;
    std::unique_ptr<SelectingPort> port;

    Fixture() {
        auto fake = std::make_unique<test::FakePort>(
            [](int, int, const std::vector<std::uint8_t>&) { return test::Answer{}; });
        inner = fake.get();
        port = std::make_unique<SelectingPort>(std::move(fake), [this] {
            ++list.lookups;
            return list.ports;
        });
    }
};

TEST(SelectingPort, PlainNamesGoThroughUnlooked) {
    Fixture f;
    ASSERT_TRUE(f.port->open("/dev/ttyUSB7"));
    EXPECT_EQ(f.inner->openedName, "/dev/ttyUSB7");
    EXPECT_EQ(f.port->openedName(), "/dev/ttyUSB7");
    EXPECT_TRUE(f.port->isOpen());
    EXPECT_EQ(f.list.lookups, 0);

    // The inner port's failure is told as it is.
    f.inner->failOpen = true;
    f.inner->failKind = OpenFailure::Busy;
    const link::OpenResult busy = f.port->open("COM9");
    EXPECT_EQ(busy.failure, OpenFailure::Busy);
    EXPECT_EQ(busy.error, "no such device");
}

TEST(SelectingPort, SelectorOpensThePortItChoseAndFindsItAgainAfterAMove) {
    Fixture f;
    f.list.ports = {usbPort("ttyUSB0", "/dev/ttyUSB0", "A1"),
                    usbPort("ttyUSB1", "/dev/ttyUSB1", "B2")};
    ASSERT_TRUE(f.port->open("usb:B2").ok());
    EXPECT_EQ(f.inner->openedName, "/dev/ttyUSB1");
    EXPECT_EQ(f.port->openedName(), "/dev/ttyUSB1");
    f.port->close();

    // Replugged: the same adapter under another name, the other one gone.
    f.list.ports = {usbPort("ttyUSB2", "/dev/ttyUSB2", "B2")};
    ASSERT_TRUE(f.port->open("usb:B2").ok());
    EXPECT_EQ(f.inner->openedName, "/dev/ttyUSB2");
    EXPECT_EQ(f.list.lookups, 2);

    // A list that gives no device path: the name is opened.
    f.list.ports = {usbPort("COM7", "", "B2")};
    ASSERT_TRUE(f.port->open("usb:B2").ok());
    EXPECT_EQ(f.inner->openedName, "COM7");
}

TEST(SelectingPort, SelectorThatChoosesNothingFailsTheOpen) {
    const struct {
        const char* selector;
        OpenFailure failure;
        const char* text;
    } cases[] = {
        {"usb:C3", OpenFailure::NotFound, "ни один порт не подходит к usb:C3"},
        {"usb:0403:6001", OpenFailure::Unresolved, "к usb:0403:6001 подходят несколько портов: "},
        {"usb:zz:1", OpenFailure::Unresolved, "usb:zz:1 записан неверно"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selector);
        Fixture f;
        f.list.ports = {usbPort("ttyUSB0", "/dev/ttyUSB0", "A1"),
                        usbPort("ttyUSB1", "/dev/ttyUSB1", "B2")};
        // Open on another port first: a failed open leaves the port closed.
        ASSERT_TRUE(f.port->open("usb:A1"));
        const link::OpenResult opened = f.port->open(c.selector);
        EXPECT_FALSE(f.port->isOpen());
        EXPECT_EQ(opened.failure, c.failure);
        EXPECT_EQ(opened.error.rfind(c.text, 0), 0u) << opened.error;
        EXPECT_EQ(f.port->openedName(), "");
        EXPECT_EQ(f.inner->opens, 1);
    }
}

TEST(SelectingPort, InnerFailureNamesThePortTheSelectorChose) {
    Fixture f;
    f.list.ports = {usbPort("ttyUSB0", "/dev/ttyUSB0", "A1")};
    f.inner->failOpen = true;
    f.inner->failKind = OpenFailure::PermissionDenied;
    f.inner->failWords = "Permission denied";
    const link::OpenResult opened = f.port->open("usb:A1");
    EXPECT_EQ(opened.failure, OpenFailure::PermissionDenied);
    EXPECT_EQ(opened.error, "/dev/ttyUSB0: Permission denied");
    EXPECT_EQ(f.port->openedName(), "");
}

}  // namespace
}  // namespace talpir::serial
