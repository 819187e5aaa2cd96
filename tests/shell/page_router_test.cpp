#include "shell/page_router.hpp"

#include "support/call_harness.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tolvane::shell {
namespace {

// Records every answer, so a second answer to one call shows up as a failure.
class CountingResponder : public Responder {
public:
    explicit CountingResponder(std::shared_ptr<test::CallOutcome> outcome)
        : m_outcome(std::move(outcome))
    {
    }
    void resolve(nlohmann::json value) override { m_outcome->set(std::move(value)); }
    void reject(std::string error) override { m_outcome->set(std::unexpected(std::move(error))); }

private:
    std::shared_ptr<test::CallOutcome> m_outcome;
};

class PageRouterTest : public ::testing::Test {
protected:
    std::shared_ptr<test::CallOutcome> route(
        const std::string& name, nlohmann::json args = nlohmann::json::object(), CallOrigin origin = { "main", true })
    {
        auto outcome = std::make_shared<test::CallOutcome>();
        route_page_call(name, std::move(args), std::make_unique<CountingResponder>(outcome), origin, m_tables,
            m_handlers, m_harness.context());
        return outcome;
    }

    test::CallHarness m_harness;
    PermissionTables m_tables = page_capability();
    FacilityHandlers m_handlers;
};

TEST_F(PageRouterTest, EachRefusalHasItsOwnTextAndRunsNothing)
{
    int runs = 0;
    m_handlers["window.close"] = answer_now([&](const FacilityCall&) -> CommandResult { return ++runs; });
    m_handlers["path.join"] = answer_now([&](const FacilityCall&) -> CommandResult { return ++runs; });
    const struct {
        const char* name;
        CallOrigin origin;
        const char* error;
    } cases[] = {
        { "no_such_command", { "main", true }, "Command no_such_command not found" },
        { "Get_System_Ram_Gb", { "main", true }, "Command Get_System_Ram_Gb not found" },
        { "window.close", { "main", true }, "Command window.close not allowed by ACL" },
        { "window.theme", { "main", true }, "Command window.theme not found" },
        { "path.join", { "main", false }, "Command path.join not allowed by ACL" },
        { "path.join", { "other", true }, "Command path.join not allowed by ACL" },
    };
    for (const auto& c : cases) {
        const auto outcome = route(c.name, nlohmann::json::object(), c.origin);
        const auto result = outcome->wait();
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error(), c.error);
        EXPECT_EQ(outcome->answer_count(), 1);
    }
    EXPECT_EQ(runs, 0);
}

TEST_F(PageRouterTest, OwnCommandsAreNeverCheckedAgainstTheCapability)
{
    // Even a page the capability does not cover reaches the program's commands; the capability
    // governs facility operations only.
    const auto result = route("get_system_ram_gb", nlohmann::json::object(), { "other", false })->wait();
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->is_number_unsigned() || result->is_null());
}

TEST_F(PageRouterTest, HandlerGetsItsArgumentsAndScope)
{
    m_handlers["http.fetch"] = answer_now([](const FacilityCall& call) -> CommandResult {
        return nlohmann::json{ { "args", call.args }, { "allow", call.scope.allow.size() } };
    });
    const auto result = route("http.fetch", { { "url", "http://localhost:11434/" } })->wait();
    ASSERT_TRUE(result);
    EXPECT_EQ((*result)["args"]["url"], "http://localhost:11434/");
    EXPECT_EQ((*result)["allow"], 1);
}

TEST_F(PageRouterTest, ThrowingHandlerIsAnsweredExactlyOnce)
{
    m_handlers["path.join"] = [](FacilityCall&) { throw std::runtime_error("boom"); };
    m_handlers["path.dirname"] = [](FacilityCall& call) {
        call.responder->resolve("early");
        throw std::runtime_error("after answering");
    };
    const auto thrown = route("path.join");
    EXPECT_EQ(thrown->wait().error(), "internal error: boom");
    EXPECT_EQ(thrown->answer_count(), 1);
    const auto answered = route("path.dirname");
    EXPECT_EQ(*answered->wait(), "early");
    EXPECT_EQ(answered->answer_count(), 1);
}

} // namespace
} // namespace tolvane::shell
