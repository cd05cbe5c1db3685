// The port provider's core: the order of names, what a selector offers, the advice on a failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "serial/open_advice.h"
#include "serial/port_names.h"

namespace talpir::serial {
namespace {

using Names = std::vector<std::string>;

// Only the name is set, so each port has no description, location or USB ids, as a plain entry the
// listing functions still accept.
std::vector<PortInfo> present(const Names& names) {
    std::vector<PortInfo> ports;
    for (const std::string& name : names) {
        PortInfo port;
        port.name = name;
        ports.push_back(port);
    }
    return ports;
}

TEST(PortNames, OrderedAsOperatorsCount) {
    Names names = {"COM10", "COM2",     "COM1",    "COM9",    "COM100",
                   "CNCA0", "ttyUSB10", "ttyUSB2", "ttyACM0", "COM"};
    // Runs of digits compare as numbers and letters before them as text: COM9 comes before COM10,
    // and COM before COM1 since the shorter name ends first.
    std::sort(names.begin(), names.end(), portNameLess);
    EXPECT_EQ(names, (Names{"CNCA0", "COM", "COM1", "COM2", "COM9", "COM10", "COM100", "ttyACM0",
                            "ttyUSB2", "ttyUSB10"}));
}

TEST(PortNames, OfferedAreThePresentMergedWithTheFixed) {
    const Names windows = {"COM1", "COM2", "COM3"};
    const struct {
        const char* name;
        Names present;
        Names fixed;
        Names offered;
    } cases[] = {
        {"nothing fixed", {"ttyUSB10", "ttyUSB2"}, {}, {"ttyUSB2", "ttyUSB10"}},
        {"none present", {}, windows, windows},
        {"present among the fixed once",
         {"COM12", "COM2"},
         windows,
         {"COM1", "COM2", "COM3", "COM12"}},
    };
    // In the third case COM2, both present and fixed, is offered once, and COM12 falls after COM3
    // by number order rather than after COM1 by plain text order.
    for (const auto& c : cases) {
        EXPECT_EQ(offeredPortNames(present(c.present), c.fixed), c.offered) << c.name;
    }
#ifdef _WIN32
    // On Windows the fixed names run COM1 to COM9; elsewhere nothing is fixed, so only present
    // ports are offered.
    EXPECT_EQ(fixedPortNames().size(), 9u);
    EXPECT_EQ(fixedPortNames().back(), "COM9");
#else
    EXPECT_TRUE(fixedPortNames().empty());
#endif
}

// Each name with the present port's description beside it; a chosen item gives the name.
TEST(PortNames, ListItemsShowTheDescription) {
    std::vector<PortInfo> ports = present({"ttyUSB0", "COM5", "ttyS0"});
    ports[0].description = "FT232R USB UART";
    ports[1].description = "USB-SERIAL CH340 (COM5)";
    // COM1 comes only from the fixed names and ttyS0 has no description, so both show the bare
    // name; the items follow the same name order as above.
    const std::vector<PortListItem> items = portListItems(ports, {"COM1"});
    std::vector<std::string> texts;
    for (const PortListItem& item : items) {
        texts.push_back(item.name + "|" + item.text);
    }
    EXPECT_EQ(texts, (Names{"COM1|COM1", "COM5|COM5 \u2014 USB-SERIAL CH340 (COM5)", "ttyS0|ttyS0",
                            "ttyUSB0|ttyUSB0 \u2014 FT232R USB UART"}));
    const struct {
        const char* field;
        const char* name;
    } fields[] = {
        {"ttyUSB0 \u2014 FT232R USB UART", "ttyUSB0"},
        {"ttyUSB0", "ttyUSB0"},
        {"/dev/ttyUSB0", "/dev/ttyUSB0"},
        {"usb:A1", "usb:A1"},
        {"ttyUSB0 \u2014 FT232R", "ttyUSB0 \u2014 FT232R"},  // no item's text: as typed
    };
    // A field equal to an item's text gives that item's name; anything else, a path, a selector or
    // a shortened text, is returned as typed.
    for (const auto& f : fields) {
        EXPECT_EQ(portNameInField(f.field, items), f.name) << f.field;
    }
}

TEST(OpenAdvice, TheSystemsWordsAndForAMissingPermissionTheFix) {
    using link::OpenFailure;
    EXPECT_EQ(openFailureAdvice({OpenFailure::NotFound, "No such file or directory"}),
              "No such file or directory");
    EXPECT_EQ(openFailureAdvice({OpenFailure::Busy, "the port is in use by another program"}),
              "the port is in use by another program");
    // Only a denied permission gets the group advice added below the system's words; every other
    // failure passes those words through unchanged.
    EXPECT_EQ(openFailureAdvice({OpenFailure::PermissionDenied, "Permission denied"}),
              "Permission denied\n"
              "This user may not use serial ports. Add it to the group that may, with\n"
              "    sudo usermod -aG dialout $USER\n"
              "then log out and in again.");
}

}  // namespace
}  // namespace talpir::serial
