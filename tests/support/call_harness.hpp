#pragma once

#include "commands/command_call.hpp"
#include "core/app_handle.hpp"
#include "core/async_runtime.hpp"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tolvane::test {

// A recorded event, as the page would receive it.
struct RecordedEvent {
    std::string name;
    nlohmann::json payload;
};

// An AppHandle that records events and opened addresses instead of showing them.
class RecordingApp : public AppHandle {
public:
    void emit(std::string_view event, nlohmann::json payload) override;
    std::size_t undelivered_event_bytes() const override { return m_backlog.load(); }
    std::expected<void, std::string> open_url(const std::string& url) override;
    std::expected<void, std::string> open_path(const std::string& path) override;

    std::vector<RecordedEvent> events() const;
    std::vector<RecordedEvent> events_named(std::string_view name) const;
    std::vector<std::string> opened() const;
    // Makes the emission of this event with this payload throw (after recording it), as a failing
    // step would.
    void throw_on(std::string event, nlohmann::json payload);
    // Plays a page that is this many bytes of events behind.
    void set_undelivered_event_bytes(std::size_t bytes) { m_backlog = bytes; }

private:
    mutable std::mutex m_mutex;
    std::vector<RecordedEvent> m_events;
    std::optional<RecordedEvent> m_throw_on;
    std::atomic<std::size_t> m_backlog{ 0 };
    std::vector<std::string> m_opened;
};

// The answer of one call, filled by its responder.
class CallOutcome {
public:
    void set(CommandResult result);
    // Waits up to `limit` for the answer; fails the test when none came.
    CommandResult wait(std::chrono::milliseconds limit = std::chrono::seconds(10));
    bool answered() const;
    int answer_count() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::optional<CommandResult> m_result;
    int m_count = 0;
};

// A responder that fills `outcome` with the call's answer.
std::unique_ptr<Responder> outcome_responder(std::shared_ptr<CallOutcome> outcome);

// Calls commands the way the page does: through the dispatcher, with JSON arguments, on a runtime of
// its own, recording events.
class CallHarness {
public:
    CallHarness();
    ~CallHarness();

    // Dispatches and waits for the answer. An unknown name answers "Command <name> not found", as the
    // window shell does.
    CommandResult call(const std::string& name, nlohmann::json args = nlohmann::json::object(),
        std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Dispatches without waiting; the outcome fills in when the call is answered.
    std::shared_ptr<CallOutcome> start(const std::string& name, nlohmann::json args = nlohmann::json::object());

    RecordingApp& app() { return m_app; }
    AsyncRuntime& runtime() { return m_runtime; }
    CommandContext& context() { return m_context; }

private:
    AsyncRuntime m_runtime;
    RecordingApp m_app;
    CommandContext m_context;
};

} // namespace tolvane::test
