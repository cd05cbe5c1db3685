// Low latency on open, given back at close: the flag rule, and a pseudo-terminal, whose driver
// has no such setting, going on untouched.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/serial.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include "serial/posix/low_latency.h"

namespace talpir::test {
namespace {

using serial::LatencyChange;

constexpr int kLow = ASYNC_LOW_LATENCY;
constexpr int kOther = ASYNC_SKIP_TEST | ASYNC_SPD_HI;  // the driver's other flags, kept

TEST(LowLatency, FlagRule) {
    EXPECT_EQ(serial::withLowLatency(0), kLow);
    EXPECT_EQ(serial::withLowLatency(kOther), kOther | kLow);
    EXPECT_EQ(serial::withLowLatency(kOther | kLow), kOther | kLow);

    struct Case {
        int now;
        bool changed;
        int restored;
    };
    // Only a bit this program set is taken back; what the port had, or got meanwhile, stays.
    const Case cases[] = {
        {kOther | kLow, true, kOther},
        {kLow, true, 0},
        {kOther | kLow, false, kOther | kLow},
        {kOther, false, kOther},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(serial::restoredLatency(c.now, LatencyChange{c.changed}), c.restored)
            << c.now << (c.changed ? " changed" : " unchanged");
    }
}

TEST(LowLatency, PseudoTerminalGoesOnUntouched) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(slave, 0);
    termios before{};
    ASSERT_EQ(::tcgetattr(slave, &before), 0);

    const LatencyChange change = serial::requestLowLatency(slave);
    EXPECT_FALSE(change.changed);
    serial::restoreLatency(slave, change);
    // Still a working terminal: its settings read and bytes pass.
    termios after{};
    EXPECT_EQ(::tcgetattr(slave, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    const char byte = 'x';
    EXPECT_EQ(::write(master, &byte, 1), 1);
    ::close(slave);
    ::close(master);
}

}  // namespace
}  // namespace talpir::test
