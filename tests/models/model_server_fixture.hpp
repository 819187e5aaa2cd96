#pragma once

#include "fakes/fake_model_server.hpp"
#include "support/call_harness.hpp"

#include <gtest/gtest.h>

namespace tolvane::test {

// A fake model server that the program's model-server address points at, and a harness that calls
// commands the way the page does.
class ModelServerTest : public ::testing::Test {
protected:
    std::vector<std::string> event_payloads(std::string_view name) const
    {
        std::vector<std::string> payloads;
        for (const auto& event : m_harness.app().events_named(name))
            payloads.push_back(event.payload.dump());
        return payloads;
    }

    FakeModelServer m_server;
    ScopedModelServerAddress m_address{ m_server.address() };
    mutable CallHarness m_harness;
};

} // namespace tolvane::test
