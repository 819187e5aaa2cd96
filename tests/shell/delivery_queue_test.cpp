#include "shell/delivery_queue.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <thread>
#include <vector>

namespace tolvane::shell {
namespace {

// Plays the UI thread: drains whenever the queue asks to be woken.
class FakeMainLoop {
public:
    FakeMainLoop()
        : m_queue([this] {
            std::lock_guard lock(m_mutex);
            ++m_wakes;
            m_changed.notify_one();
        })
    {
    }
    DeliveryQueue& queue() { return m_queue; }
    int wakes()
    {
        std::lock_guard lock(m_mutex);
        return m_wakes;
    }
    // Drains until `done` holds, waiting for wakes in between; gives up after ten seconds.
    template <typename Done> bool run_until(Done done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            {
                std::unique_lock lock(m_mutex);
                if (!m_changed.wait_until(lock, deadline, [&] { return m_wakes > m_drained; }))
                    return false;
                m_drained = m_wakes;
            }
            m_queue.drain();
        }
        return true;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_wakes = 0;
    int m_drained = 0;
    DeliveryQueue m_queue;
};

TEST(DeliveryQueue, DeliveriesOfEachThreadArriveInTheOrderPosted)
{
    FakeMainLoop loop;
    constexpr int THREADS = 4;
    constexpr int PER_THREAD = 20000;
    std::vector<std::vector<int>> seen(THREADS); // touched only by the draining thread
    std::atomic<int> delivered = 0;
    std::vector<std::jthread> producers;
    for (int t = 0; t < THREADS; ++t) {
        producers.emplace_back([&, t] {
            for (int i = 0; i < PER_THREAD; ++i)
                loop.queue().post([&, t, i] {
                    seen[t].push_back(i);
                    ++delivered;
                });
        });
    }
    ASSERT_TRUE(loop.run_until([&] { return delivered == THREADS * PER_THREAD; }));
    for (int t = 0; t < THREADS; ++t) {
        ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(PER_THREAD));
        for (int i = 0; i < PER_THREAD; ++i)
            ASSERT_EQ(seen[t][i], i) << "thread " << t;
    }
}

TEST(DeliveryQueue, AnAnswerPostedAfterItsEventsIsDeliveredAfterThem)
{
    // A command body emits on a task thread, then the task's answer is posted: the page must see the
    // events first even when the answer is posted while an earlier batch is being drained.
    FakeMainLoop loop;
    std::vector<std::string> page;
    std::jthread task([&] {
        for (int i = 0; i < 100; ++i)
            loop.queue().post([&, i] { page.push_back("chunk " + std::to_string(i)); });
        loop.queue().post([&] { page.push_back("done"); });
        loop.queue().post([&] { page.push_back("answer"); });
    });
    ASSERT_TRUE(loop.run_until([&] { return !page.empty() && page.back() == "answer"; }));
    ASSERT_EQ(page.size(), 102u);
    EXPECT_EQ(page[99], "chunk 99");
    EXPECT_EQ(page[100], "done");
}

TEST(DeliveryQueue, WakesOncePerIdlePeriodAndRunsWhatADeliveryPosts)
{
    FakeMainLoop loop;
    std::vector<int> order;
    loop.queue().post([&] {
        order.push_back(1);
        loop.queue().post([&] { order.push_back(3); });
    });
    loop.queue().post([&] { order.push_back(2); });
    EXPECT_EQ(loop.wakes(), 1);
    loop.queue().drain();
    EXPECT_EQ(order, (std::vector<int>{ 1, 2, 3 }));
    loop.queue().post([&] { order.push_back(4); });
    EXPECT_EQ(loop.wakes(), 2);
}

TEST(DeliveryQueue, RunsInPlaceOnlyOnTheUiThreadWithNothingAheadOfIt)
{
    FakeMainLoop loop;
    std::vector<std::string> page;
    loop.queue().run_or_post([&] { page.push_back("idle answer"); });
    EXPECT_EQ(page, (std::vector<std::string>{ "idle answer" }));
    EXPECT_EQ(loop.wakes(), 0);

    loop.queue().post([&] { page.push_back("event"); });
    loop.queue().run_or_post([&] { page.push_back("answer after event"); });
    EXPECT_EQ(page.size(), 1u);
    loop.queue().drain();
    EXPECT_EQ(page.back(), "answer after event");

    // Inside a drain the queue is not idle: an answer given there still waits for its turn.
    loop.queue().post([&] {
        loop.queue().run_or_post([&] { page.push_back("answer in drain"); });
        page.push_back("rest of delivery");
    });
    loop.queue().drain();
    EXPECT_EQ(page.back(), "answer in drain");

    std::jthread([&] { loop.queue().run_or_post([&] { page.push_back("from task"); }); }).join();
    EXPECT_EQ(page.back(), "answer in drain");
    ASSERT_TRUE(loop.run_until([&] { return page.back() == "from task"; }));

    loop.queue().close();
    loop.queue().run_or_post([&] { page.push_back("after close"); });
    EXPECT_EQ(page.back(), "from task");
}

TEST(DeliveryQueue, ClosedQueueDropsQueuedAndLaterDeliveries)
{
    FakeMainLoop loop;
    int runs = 0;
    loop.queue().post([&] { ++runs; });
    loop.queue().close();
    loop.queue().post([&] { ++runs; });
    loop.queue().drain();
    EXPECT_EQ(runs, 0);
}

} // namespace
} // namespace tolvane::shell
