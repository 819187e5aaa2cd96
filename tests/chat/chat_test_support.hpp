#pragma once

#include "fakes/fake_model_server.hpp"
#include "support/call_harness.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <latch>
#include <memory>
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
// The held threads share the gate, so it outlives the object when they wake after it has gone.
class BusyRuntime {
public:
    BusyRuntime(AsyncRuntime& runtime, int threads)
        : m_gate(std::make_shared<Gate>(threads))
    {
        for (int i = 0; i < threads; ++i) {
            boost::asio::post(runtime.io(), [gate = m_gate] {
                gate->started.count_down();
                gate->release.wait();
            });
        }
        m_gate->started.wait();
    }
    ~BusyRuntime() { m_gate->release.count_down(); }
    BusyRuntime(const BusyRuntime&) = delete;
    BusyRuntime& operator=(const BusyRuntime&) = delete;

private:
    struct Gate {
        explicit Gate(int threads)
            : started(threads)
        {
        }
        std::latch started;
        std::latch release{ 1 };
    };
    std::shared_ptr<Gate> m_gate;
};

} // namespace tolvane::test
