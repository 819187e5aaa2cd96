#pragma once

#include "fakes/fake_model_server.hpp"
#include "support/call_harness.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <latch>
#include <thread>

namespace tolvane::test {

// A fake model server with one installed model "m", the program pointed at it, and a call harness.
class ChatFixture : public ::testing::Test {
protected:
    ChatFixture() { server.set_models({ "m" }); }

    // Polls `done` until it holds; fails the test after `limit` (the watchdog of a wait that could hang).
    static bool eventually(
        const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "watchdog: condition not reached within " << limit.count() << " ms";
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    std::vector<std::string> deltas() const
    {
        std::vector<std::string> texts;
        for (const auto& event : harness.app().events_named("ollama-chunk"))
            texts.push_back(event.payload.at("delta").get<std::string>());
        return texts;
    }

    std::vector<std::string> event_names() const
    {
        std::vector<std::string> names;
        for (const auto& event : harness.app().events())
            names.push_back(event.name);
        return names;
    }

    FakeModelServer server;
    ScopedModelServerAddress address{ server.address() };
    mutable CallHarness harness;
};

// Holds every task thread of a runtime busy until released, so a test can act before a task runs.
class BusyRuntime {
public:
    BusyRuntime(AsyncRuntime& runtime, int threads)
        : m_started(threads)
    {
        for (int i = 0; i < threads; ++i) {
            boost::asio::post(runtime.io(), [this] {
                m_started.count_down();
                m_release.wait();
            });
        }
        m_started.wait();
    }
    ~BusyRuntime() { release(); }
    void release()
    {
        if (!m_released) {
            m_released = true;
            m_release.count_down();
        }
    }

private:
    std::latch m_started;
    std::latch m_release{ 1 };
    bool m_released = false;
};

} // namespace tolvane::test
