// Windows hardware and instance ids of real USB serial adapters, read into ids and serials.
#include <gtest/gtest.h>

#include <optional>

#include "serial/windows_device_id.h"

namespace talpir::serial {
namespace {

TEST(WindowsDeviceId, RealWorldIds) {
    const std::optional<std::uint16_t> none;
    const struct {
        const char* id;
        std::optional<std::uint16_t> vendor, product;
        const char* serial;
        char portLetter;
        bool interface;
    } cases[] = {
        // CH340: a hardware id, then its instance id made up by the system (no serial number).
        {"USB\\VID_1A86&PID_7523&REV_0264", 0x1A86, 0x7523, "", 0, false},
        {"USB\\VID_1A86&PID_7523\\5&2B4E2A6F&0&3", 0x1A86, 0x7523, "", 0, false},
        // FTDI: the port on FTDI's bus carries the serial number and the chip's port letter.
        {"FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000", 0x0403, 0x6001, "A50285BI", 'A', false},
        {"FTDIBUS\\VID_0403+PID_6010+FT4XYZ12B\\0000", 0x0403, 0x6010, "FT4XYZ12", 'B', false},
        {"FTDIBUS\\COMPORT&VID_0403&PID_6001", 0x0403, 0x6001, "", 0, false},
        {"USB\\VID_0403&PID_6001\\A50285BI", 0x0403, 0x6001, "A50285BI", 0, false},
        // CP210x, whose serial number is often just "0001".
        {"USB\\VID_10C4&PID_EA60\\0001", 0x10C4, 0xEA60, "0001", 0, false},
        {"USB\\VID_067B&PID_2303\\6&1F5C2B1D&0&2", 0x067B, 0x2303, "", 0, false},
        // A CDC device (an Arduino Uno) with its own serial number.
        {"USB\\VID_2341&PID_0043\\75833353934351E0A1C1", 0x2341, 0x0043, "75833353934351E0A1C1", 0,
         false},
        // One function of a composite device: the serial is its parent's.
        {"USB\\VID_2341&PID_8036&MI_00\\7&2A3B4C5D&0&0000", 0x2341, 0x8036, "", 0, true},
        {"usb\\vid_2341&pid_8036\\HIDPC", 0x2341, 0x8036, "HIDPC", 0, false},
        // Not on USB: a motherboard's port, a Bluetooth link, nonsense.
        {"ACPI\\PNP0501\\1", none, none, "", 0, false},
        {"BTHENUM\\{00001101-0000-1000-8000-00805F9B34FB}_LOCALMFG&0002\\7&1C9E5E2C&0&0", none,
         none, "", 0, false},
        {"USB\\ROOT_HUB30\\4&1B2C3D4E&0&0", none, none, "", 0, false},
        {"USB\\VID_XYZ&PID_6001\\A1", none, none, "", 0, false},
        {"", none, none, "", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const WindowsDeviceId parsed = parseWindowsDeviceId(c.id);
        EXPECT_EQ(parsed.vendorId, c.vendor);
        EXPECT_EQ(parsed.productId, c.product);
        EXPECT_EQ(parsed.serialNumber, c.serial);
        EXPECT_EQ(parsed.portLetter, c.portLetter);
        EXPECT_EQ(parsed.interface, c.interface);
    }
}

}  // namespace
}  // namespace talpir::serial
