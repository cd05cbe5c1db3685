// The queue of changes to the UI thread: order, wake-ups, changes that post, closing.
#include "window/post_queue.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace talpir::test {
namespace {

using window::PostQueue;

// A UI thread's side, run by the test itself: it counts the wake-ups and sends them or not.
struct Ui {
    int wakeUps = 0;
    bool wakeSent = true;
    std::vector<std::string> ran;
    PostQueue queue{[this] {
        ++wakeUps;
        return wakeSent;
    }};
    std::function<void()> note(std::string name) {
        return [this, name] { ran.push_back(name); };
    }
};

TEST(PostQueue, RunsInOrderWithOneWakeUpWhilePending) {
    Ui ui;
    ui.queue.post(ui.note("a"));
    ui.queue.post(ui.note("b"));
    ui.queue.post(ui.note("c"));
    EXPECT_EQ(ui.wakeUps, 1) << "one wake-up finds them all";
    EXPECT_TRUE(ui.ran.empty()) << "nothing runs before the UI thread does";

    ui.queue.runPending();
    EXPECT_EQ(ui.ran, (std::vector<std::string>{"a", "b", "c"}));
    ui.queue.post(ui.note("d"));
    EXPECT_EQ(ui.wakeUps, 2) << "the first wake-up is spent";
}

TEST(PostQueue, AChangeThatPostsHasItsChangeRunInTurn) {
    Ui ui;
    ui.queue.post([&] {
        ui.ran.push_back("a");
        ui.queue.post(ui.note("c"));
    });
    ui.queue.post(ui.note("b"));
    ui.queue.runPending();
    EXPECT_EQ(ui.ran, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(ui.wakeUps, 2) << "posted while running: woken again, for a modal loop to see it";
}

// A change that opens a modal box: the box's loop runs the queue again on the next wake-up.
TEST(PostQueue, AModalLoopInsideAChangeRunsWhatIsPostedMeanwhile) {
    Ui ui;
    ui.queue.post([&] {
        ui.queue.post(ui.note("inner"));
        ASSERT_EQ(ui.wakeUps, 2);
        ui.queue.runPending();  // the modal loop, on its wake-up
        ui.ran.push_back("box closed");
    });
    ui.queue.runPending();
    EXPECT_EQ(ui.ran, (std::vector<std::string>{"inner", "box closed"}));
}

TEST(PostQueue, NothingRunsOnceClosedAndWhatWasPendingIsFreed) {
    Ui ui;
    auto captured = std::make_shared<int>(0);
    ui.queue.post([captured, &ui] { ui.ran.push_back("pending"); });
    ui.queue.close();
    EXPECT_EQ(captured.use_count(), 1) << "freed at close";
    ui.queue.post(ui.note("late"));
    ui.queue.runPending();
    ui.queue.runStalled();
    EXPECT_TRUE(ui.ran.empty());
    EXPECT_EQ(ui.wakeUps, 1);
}

// A closed queue also stops the rest of a drain: the window went during a change.
TEST(PostQueue, ClosingInsideAChangeEndsTheDrain) {
    Ui ui;
    ui.queue.post([&] { ui.queue.close(); });
    ui.queue.post(ui.note("after"));
    ui.queue.runPending();
    EXPECT_TRUE(ui.ran.empty());
}

TEST(PostQueue, AWakeUpThatCouldNotBeSentIsNotCountedOn) {
    Ui ui;
    ui.wakeSent = false;
    ui.queue.post(ui.note("a"));
    ui.queue.post(ui.note("b"));
    EXPECT_EQ(ui.wakeUps, 2) << "tried again";

    ui.wakeSent = true;
    ui.queue.runStalled();
    EXPECT_EQ(ui.ran, (std::vector<std::string>{"a", "b"})) << "the message loop runs them";
    ui.queue.post(ui.note("c"));
    EXPECT_EQ(ui.wakeUps, 3);
}

// A wake-up sent but never delivered (a system's modal loop may drop a message): the timer's
// run takes what waits, and the next post wakes the UI thread again.
TEST(PostQueue, AWakeUpLostOnTheWayHoldsNothingForGood) {
    Ui ui;
    ui.queue.post(ui.note("a"));
    ui.queue.post(ui.note("b"));
    ASSERT_EQ(ui.wakeUps, 1);
    ui.queue.runStalled();
    EXPECT_EQ(ui.ran, (std::vector<std::string>{"a", "b"}));
    ui.queue.post(ui.note("c"));
    EXPECT_EQ(ui.wakeUps, 2) << "a lost wake-up must not silence the next one";
    ui.queue.runPending();
    EXPECT_EQ(ui.ran.back(), "c");
}

// Many threads post while the UI thread drains: each change runs once, in each thread's order,
// and the last post is never left without a wake-up.
TEST(PostQueue, NothingIsLostBetweenThreads) {
    constexpr int kThreads = 3;
    constexpr int kPosts = 2000;
    std::mutex mutex;
    std::condition_variable woken;
    bool wakeUp = false;
    PostQueue queue([&] {
        {
            std::lock_guard lock(mutex);
            wakeUp = true;
        }
        woken.notify_one();
        return true;
    });
    std::vector<int> last(kThreads, -1);
    int ran = 0;
    bool inOrder = true;
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < kPosts; ++i) {
                queue.post([&, t, i] {
                    inOrder = inOrder && last[t] == i - 1;
                    last[t] = i;
                    ++ran;
                });
            }
        });
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (ran < kThreads * kPosts) {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(woken.wait_until(lock, deadline, [&] { return wakeUp; }))
            << ran << " changes ran: a wake-up was lost";
        wakeUp = false;
        lock.unlock();
        queue.runPending();
    }
    for (std::thread& poster : posters) {
        poster.join();
    }
    EXPECT_EQ(ran, kThreads * kPosts);
    EXPECT_TRUE(inOrder);
}

}  // namespace
}  // namespace talpir::test
