// TExchange: runs its procedure once on a thread of its own, then frees itself.
#include "window/worker_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>

namespace talpir::test {
namespace {

using window::TExchange;
constexpr std::chrono::seconds kDeadline{10};

struct Case {
    const char* name;
    bool throws;  // the procedure ends by an exception, which ends the worker only
};

class WorkerThread : public testing::TestWithParam<Case> {};

TEST_P(WorkerThread, RunsOnceElsewhereAndFreesItselfBeforeItsEndIsTold) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<std::thread::id> ranOn;
    auto held = std::make_shared<int>(0);  // freed with the worker
    int runs = 0;
    const bool throws = GetParam().throws;

    auto end = TExchange::start([&, held, released] {
        ++runs;
        ranOn.set_value(std::this_thread::get_id());
        released.wait();
        if (throws) {
            throw std::runtime_error("port failed");
        }
        return true;
    });
    std::future<std::thread::id> worker = ranOn.get_future();
    ASSERT_EQ(worker.wait_for(kDeadline), std::future_status::ready);
    EXPECT_NE(worker.get(), std::this_thread::get_id());
    EXPECT_FALSE(end->ended()) << "still in its procedure";

    release.set_value();
    ASSERT_TRUE(end->waitFor(kDeadline));
    EXPECT_TRUE(end->ended());
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(held.use_count(), 1) << "the worker and its procedure are gone";
}

INSTANTIATE_TEST_SUITE_P(Endings, WorkerThread,
                         testing::Values(Case{"Returns", false}, Case{"Throws", true}),
                         [](const testing::TestParamInfo<Case>& c) { return c.param.name; });

TEST(WorkerThreadEnd, OutlivesItsWorkerAndAnswersEveryWaiter) {
    auto end = TExchange::start([] { return false; });
    ASSERT_TRUE(end->waitFor(kDeadline));
    end->wait();  // again: at once
    EXPECT_TRUE(end->ended());
}

// Start after start, each as the window makes them: the last one's end waited for, the next
// started at once. Every one must run: a thread lost at its start holds the window for good.
TEST(WorkerThreadEnd, EveryWorkerOfAQuickSeriesRuns) {
    constexpr int kStarts = 3000;
    std::atomic<int> runs{0};
    std::shared_ptr<window::WorkerEnd> last;
    for (int i = 0; i < kStarts; ++i) {
        if (last) {
            ASSERT_TRUE(last->waitFor(kDeadline)) << "worker " << i - 1 << " never ended";
        }
        last = TExchange::start([&runs] {
            runs.fetch_add(1);
            return true;
        });
    }
    ASSERT_TRUE(last->waitFor(kDeadline));
    EXPECT_EQ(runs.load(), kStarts);
}

}  // namespace
}  // namespace talpir::test
