// Texts of a device selector that chose no port (UTF-8). They follow "Порт %s не
// открывается: " in the window and "talpir-flash write: PORT: " on the command line, so they
// begin in lower case and end without a full stop, as the system's own words do.
#pragma once

namespace talpir::serial::texts {

// %s: the selector.
inline constexpr char kSelectorNotFound[] = "ни один порт не подходит к %s";
// %s: the selector, then the ports, "ttyUSB0 (серийный номер A1, место 1-1.2), ttyUSB1 (...)".
inline constexpr char kSelectorAmbiguous[] = "к %s подходят несколько портов: %s";
inline constexpr char kSerialNumber[] = "серийный номер ";
inline constexpr char kLocation[] = "место ";
// %s: the selector.
inline constexpr char kSelectorMalformed[] =
    "%s записан неверно: нужно usb:СЕРИЙНЫЙ_НОМЕР, usb:VID:PID, usb:VID:PID:СЕРИЙНЫЙ_НОМЕР или "
    "usb-path:МЕСТО (VID и PID шестнадцатеричные, до 4 цифр)";

}  // namespace talpir::serial::texts
