// Device selectors: which names are selectors, their forms, and the lookup among the ports.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "serial/device_selector.h"

namespace talpir::serial {
namespace {

// Ids are read as hex numbers, so "403" and "0403" give the same vendor 0x0403, and the prefix is
// matched regardless of case; for a malformed name parseSelector yields nothing and its fields go
// unchecked.
TEST(DeviceSelector, FormsAreReadByTheirColons) {
    // An absent id, as parseSelector reports for forms with no vendor and product.
    const std::optional<std::uint16_t> none;
    const struct {
        const char* name;
        bool selector;  // isSelector
        bool wellFormed;
        std::optional<std::uint16_t> vendor, product;
        const char* serial;
        const char* location;
    } cases[] = {
        {"usb:A50285BI", true, true, none, none, "A50285BI", ""},
        // No colon after the prefix: a serial number, however much it looks like an id.
        {"usb:0001", true, true, none, none, "0001", ""},
        {"usb:0403:6001", true, true, 0x0403, 0x6001, "", ""},
        {"usb:403:6001", true, true, 0x0403, 0x6001, "", ""},
        {"usb:1a86:7523", true, true, 0x1A86, 0x7523, "", ""},
        {"usb:0403:6001:A50285BI", true, true, 0x0403, 0x6001, "A50285BI", ""},
        // A serial number holding colons: everything after the second one.
        {"usb:0403:6001:AB:CD", true, true, 0x0403, 0x6001, "AB:CD", ""},
        {"USB:0403:6001", true, true, 0x0403, 0x6001, "", ""},
        {"usb-path:1-1.4", true, true, none, none, "", "1-1.4"},
        {"usb-path:Port_#0004.Hub_#0003", true, true, none, none, "", "Port_#0004.Hub_#0003"},
        // Malformed: empty parts, ids that are not 1 to 4 hex digits.
        {"usb:", true, false, none, none, "", ""},
        {"usb-path:", true, false, none, none, "", ""},
        {"usb:zz:1", true, false, none, none, "", ""},
        {"usb:0403:", true, false, none, none, "", ""},
        {"usb::6001", true, false, none, none, "", ""},
        {"usb:04030:6001", true, false, none, none, "", ""},
        {"usb:0x403:6001", true, false, none, none, "", ""},
        {"usb:-403:6001", true, false, none, none, "", ""},
        {"usb:0403:6001:", true, false, none, none, "", ""},
        {"usb:0403:zz:A1", true, false, none, none, "", ""},
        // Everything else is a port's own name.
        {"COM5", false, false, none, none, "", ""},
        {"/dev/ttyUSB0", false, false, none, none, "", ""},
        {"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", false, false, none, none,
         "", ""},
        {"usb", false, false, none, none, "", ""},
        {"usbpath:1-1", false, false, none, none, "", ""},
        {"", false, false, none, none, "", ""},
    };
    // ASSERT_EQ ends the whole test at the first case whose form is read wrongly, since the fields
    // of a missing result cannot be compared.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isSelector(c.name), c.selector);
        const std::optional<DeviceSelector> parsed = parseSelector(c.name);
        ASSERT_EQ(parsed.has_value(), c.wellFormed);
        if (parsed) {
            EXPECT_EQ(parsed->vendorId, c.vendor);
            EXPECT_EQ(parsed->productId, c.product);
            EXPECT_EQ(parsed->serialNumber, c.serial);
            EXPECT_EQ(parsed->location, c.location);
        }
    }
}

// Builds a port whose system location is /dev/ followed by its name.
PortInfo port(const char* name, std::uint16_t vendor, std::uint16_t product, const char* serial,
              const char* location) {
    PortInfo info;
    info.name = name;
    info.systemLocation = std::string("/dev/") + name;
    info.vendorId = vendor;
    info.productId = product;
    info.serialNumber = serial;
    info.location = location;
    return info;
}

// Two FTDI adapters, a CH340 without a serial number, a CDC device, and a port on no bus.
std::vector<PortInfo> bench() {
    // The last entry is a default PortInfo given only its names, so it reports no ids, serial
    // number or bus location.
    std::vector<PortInfo> ports = {
        port("ttyUSB0", 0x0403, 0x6001, "A50285BI", "1-1.2"),
        port("ttyUSB1", 0x0403, 0x6001, "A50285BJ", "1-1.3"),
        port("ttyUSB2", 0x1A86, 0x7523, "", "1-1.4"),
        port("ttyACM0", 0x2341, 0x0043, "75833353934351E0A1C1", "2-1"),
        PortInfo{},
    };
    ports.back().name = "ttyS0";
    ports.back().systemLocation = "/dev/ttyS0";
    return ports;
}

// Serial numbers match regardless of case; ids match as numbers, so "43" finds 0x0043; a bare id
// pair matching both FTDI ports is Ambiguous with both listed in order; a serial number with
// another port's ids finds nothing; usb-path needs the whole location, so "1-1" does not find
// "1-1.4".
TEST(DeviceSelector, LookupAmongThePortsPresent) {
    using Result = Selection::Result;
    const struct {
        const char* selector;
        Result result;
        std::vector<std::string> names;  // the ports chosen
    } cases[] = {
        {"usb:A50285BI", Result::Found, {"ttyUSB0"}},
        {"usb:a50285bj", Result::Found, {"ttyUSB1"}},
        {"usb:1a86:7523", Result::Found, {"ttyUSB2"}},
        {"usb:2341:43", Result::Found, {"ttyACM0"}},
        {"usb:0403:6001:A50285BJ", Result::Found, {"ttyUSB1"}},
        {"usb-path:1-1.4", Result::Found, {"ttyUSB2"}},
        {"usb:0403:6001", Result::Ambiguous, {"ttyUSB0", "ttyUSB1"}},
        {"usb:A50285BX", Result::NotFound, {}},
        {"usb:0403:6015", Result::NotFound, {}},
        {"usb:0403:6001:75833353934351E0A1C1", Result::NotFound, {}},
        {"usb-path:1-1", Result::NotFound, {}},
        // A port that tells nothing is matched by nothing, not by an empty part.
        {"usb:0:0", Result::NotFound, {}},
        {"usb:zz:1", Result::Malformed, {}},
    };
    const std::vector<PortInfo> ports = bench();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selector);
        const Selection selection = selectPort(c.selector, ports);
        EXPECT_EQ(selection.result, c.result);
        std::vector<std::string> names;
        for (const PortInfo& chosen : selection.ports) {
            names.push_back(chosen.name);
        }
        EXPECT_EQ(names, c.names);
        // The text is empty exactly when a port was found; every other result carries a message.
        EXPECT_EQ(selection.text.empty(), c.result == Result::Found);
    }
}

// Both a port list with no match and an empty list give the same not-found text; an ambiguous
// result lists each candidate with its ids as four hex digits, its serial number and its location.
TEST(DeviceSelector, TextsNameTheSelectorAndTheCandidates) {
    const std::vector<PortInfo> ports = bench();
    EXPECT_EQ(selectPort("usb:A1", ports).text, "ни один порт не подходит к usb:A1");
    EXPECT_EQ(selectPort("usb:A1", {}).text, "ни один порт не подходит к usb:A1");
    EXPECT_EQ(selectPort("usb:0403:6001", ports).text,
              "к usb:0403:6001 подходят несколько портов: "
              "ttyUSB0 (0403:6001, серийный номер A50285BI, место 1-1.2), "
              "ttyUSB1 (0403:6001, серийный номер A50285BJ, место 1-1.3)");
    // What a port does not tell is left out of its line.
    std::vector<PortInfo> bare(2);
    bare[0].name = "COM3";
    bare[1].name = "COM4";
    bare[1].location = "Port_#0002.Hub_#0001";
    bare[0].serialNumber = bare[1].serialNumber = "0001";
    EXPECT_EQ(selectPort("usb:0001", bare).text,
              "к usb:0001 подходят несколько портов: COM3 (серийный номер 0001), "
              "COM4 (серийный номер 0001, место Port_#0002.Hub_#0001)");
    // A selector containing a percent sign must appear in the message literally; rfind at position
    // 0 tests that the message starts with it and the format help.
    const std::string malformed = selectPort("usb:%s:1", ports).text;
    EXPECT_EQ(malformed.rfind("usb:%s:1 записан неверно: нужно usb:СЕРИЙНЫЙ_НОМЕР", 0), 0u)
        << malformed;
}

}  // namespace
}  // namespace talpir::serial
