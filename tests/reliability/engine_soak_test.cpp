// Soak of the engine on one POSIX serial port: a round of faults, over and over, leaves nothing.
//
// Each transfer must end as its fault calls for; threads, descriptors and memory after the last
// are compared with those after the first.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "link/transfer_engine.h"
#include "serial/posix/posix_serial_port.h"
#include "soak_bench.h"

namespace talpir::test {
namespace {

using namespace std::chrono_literals;

const std::string kDevSim = TALPIR_DEVSIM;
constexpr auto kAnswerTimeout = 500ms;  // ends the silent step; far above a pty's answer time

// The observer of the command line, reduced to what a soak checks.
class SoakHost : public link::TransferObserver {
public:
    void progressStarted(std::size_t) override {}
    void progressed(std::size_t) override {}
    void statusText(const std::string& text) override { status = text; }
    void acknowledgeError(const std::string& text) override { error = text; }
    link::StopRequest stopRequest() override { return link::StopRequest::None; }

    std::string status;
    std::string error;
};

TEST(EngineSoak, TransfersInARowLeaveNothingBehind) {
    SoakBench bench(kDevSim);
    ASSERT_EQ(bench.error(), "");
    serial::PosixSerialPort port;
    link::TransferOptions options;
    options.answerTimeout = kAnswerTimeout;
    const auto& round = soakRound();
    SoakFigures figures;
    const int transfers = soakTransfers();
    for (int i = 0; i < transfers; ++i) {
        const std::size_t step = static_cast<std::size_t>(i) % round.size();
        const SoakStep& s = round[step];
        link::TransferRequest request;
        request.fileName = bench.image();
        request.portName = bench.prepare(step);
        request.options = options;
        ASSERT_EQ(bench.error(), "") << "transfer " << i;
        SoakHost host;
        const link::Outcome outcome = link::runTransfer(port, request, host).outcome;
        ASSERT_STREQ(link::outcomeName(outcome), link::outcomeName(s.outcome))
            << "transfer " << i << ", " << s.name;
        ASSERT_EQ(host.status, s.status) << "transfer " << i << ", " << s.name;
        ASSERT_EQ(host.error.empty(), outcome != link::Outcome::PortNotOpened) << s.name;
        ASSERT_FALSE(port.isOpen()) << s.name;
        ASSERT_TRUE(bench.finish(step)) << bench.error();
        (i == 0 ? figures.first : figures.last) = processStats();
    }
    std::printf("engine soak, %d transfers: %s\n", transfers, figures.describe().c_str());
    EXPECT_EQ(figures.problems(), "") << figures.describe();
}

}  // namespace
}  // namespace talpir::test
