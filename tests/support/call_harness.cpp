/*
 * Sends a command through the dispatcher and turns its answer, which may come from another thread,
 * into something a test can wait for. start creates a CallOutcome, gives the call a responder that
 * fills it, and returns it at once; call does the same and then waits. RecordingApp and
 * CallOutcome each have a mutex of their own, because commands may emit and answer on worker
 * threads while the test reads.
 */
#include "support/call_harness.hpp"

#include <stdexcept>

#include "commands/dispatcher.hpp"

#include <gtest/gtest.h>

namespace tolvane::test {
namespace {

class OutcomeResponder : public Responder {
public:
    explicit OutcomeResponder(std::shared_ptr<CallOutcome> outcome)
        : m_outcome(std::move(outcome))
    {
    }
    void resolve(nlohmann::json value) override { m_outcome->set(std::move(value)); }
    void reject(std::string error) override { m_outcome->set(std::unexpected(std::move(error))); }

private:
    // Shared, so a late answer still has a place to go after the test has stopped waiting.
    std::shared_ptr<CallOutcome> m_outcome;
};

} // namespace

std::unique_ptr<Responder> outcome_responder(std::shared_ptr<CallOutcome> outcome)
{
    return std::make_unique<OutcomeResponder>(std::move(outcome));
}

void RecordingApp::emit(std::string_view event, nlohmann::json payload)
{
    std::lock_guard lock(m_mutex);
    m_events.push_back({ std::string(event), std::move(payload) });
    // Compares with the stored payload because the parameter has been moved from. The trigger
    // stays set, so each matching emission throws.
    if (m_throw_on && m_throw_on->name == event && m_throw_on->payload == m_events.back().payload)
        throw std::runtime_error("emit failed: " + std::string(event));
}

void RecordingApp::throw_on(std::string event, nlohmann::json payload)
{
    std::lock_guard lock(m_mutex);
    m_throw_on = RecordedEvent{ std::move(event), std::move(payload) };
}

std::expected<void, std::string> RecordingApp::open_url(const std::string& url)
{
    std::lock_guard lock(m_mutex);
    m_opened.push_back(url);
    return {};
}

std::expected<void, std::string> RecordingApp::open_path(const std::string& path)
{
    std::lock_guard lock(m_mutex);
    m_opened.push_back(path);
    return {};
}

std::vector<RecordedEvent> RecordingApp::events() const
{
    std::lock_guard lock(m_mutex);
    return m_events;
}

std::vector<RecordedEvent> RecordingApp::events_named(std::string_view name) const
{
    std::lock_guard lock(m_mutex);
    std::vector<RecordedEvent> matching;
    for (const auto& event : m_events) {
        if (event.name == name)
            matching.push_back(event);
    }
    return matching;
}

std::vector<std::string> RecordingApp::opened() const
{
    std::lock_guard lock(m_mutex);
    return m_opened;
}

void CallOutcome::set(CommandResult result)
{
    {
        std::lock_guard lock(m_mutex);
        // Later answers are counted but do not replace the first, which lets answer_count reveal a
        // command that answers twice.
        ++m_count;
        if (!m_result)
            m_result = std::move(result);
    }
    m_changed.notify_all();
}

CommandResult CallOutcome::wait(std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_mutex);
    // The predicate is checked before sleeping, so an answer that came before the wait is not
    // missed.
    if (!m_changed.wait_for(lock, limit, [&] { return m_result.has_value(); })) {
        ADD_FAILURE() << "call was not answered within " << limit.count() << " ms";
        return std::unexpected(std::string("<no answer>"));
    }
    return *m_result;
}

bool CallOutcome::answered() const
{
    std::lock_guard lock(m_mutex);
    return m_result.has_value();
}

int CallOutcome::answer_count() const
{
    std::lock_guard lock(m_mutex);
    return m_count;
}

CallHarness::CallHarness()
    : m_runtime(4, 4)
    , m_context{ m_runtime, m_app }
{
}

CallHarness::~CallHarness()
{
    // Stops the runtime while m_app and m_context still exist. Both are declared after it and
    // would otherwise be destroyed first.
    m_runtime.shutdown();
}

std::shared_ptr<CallOutcome> CallHarness::start(const std::string& name, nlohmann::json args)
{
    auto outcome = std::make_shared<CallOutcome>();
    PageCall call{ name, CommandArgs(name, std::move(args)), outcome_responder(outcome) };
    // Nobody else will answer an unknown name, so without this the caller would wait for the full
    // limit.
    if (!dispatch_command(call, m_context))
        outcome->set(std::unexpected("Command " + name + " not found"));
    return outcome;
}

CommandResult CallHarness::call(const std::string& name, nlohmann::json args, std::chrono::milliseconds limit)
{
    return start(name, std::move(args))->wait(limit);
}

} // namespace tolvane::test
