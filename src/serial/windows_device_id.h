// What a Windows hardware id or device instance id tells of a USB serial adapter: vendor and
// product id, serial number, and FTDI's port letter. Plain text work, so it is tested anywhere.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace talpir::serial {

struct WindowsDeviceId {
    std::optional<std::uint16_t> vendorId;
    std::optional<std::uint16_t> productId;
    std::string serialNumber;  // empty: none (the system made the instance id up)
    char portLetter = 0;       // the port of an FTDI chip ('A', 'B', ...); 0 when not told
    bool interface = false;    // one function of a composite device (MI_xx): the serial
                               // number is in its parent's instance id
};

// id: "USB\VID_1A86&PID_7523&REV_0264" (a hardware id), "USB\VID_0403&PID_6001\A50285BI",
// "FTDIBUS\VID_0403+PID_6001+A50285BIA\0000" (instance ids). Anything that is not a USB or
// FTDI bus id ("ACPI\PNP0501\1") gives no ids and no serial number.
WindowsDeviceId parseWindowsDeviceId(std::string_view id);

}  // namespace talpir::serial
