#pragma once

#include "commands/command_call.hpp"

#include <atomic>
#include <functional>
#include <string>

namespace tolvane::shell {

// The answer of every page call, as JSON text: {"ok":true,"value":…} or {"error":…,"ok":false}. The
// text is written around the dumped value rather than built as a JSON object and dumped whole, which
// would copy the value (a whole store, for a load) once more.
std::string ok_envelope(const nlohmann::json& value);
std::string error_envelope(const std::string& error);

// Answers one page call with its envelope through `send`, exactly once, from any thread. A responder
// dropped without an answer (a bug) still answers, so no call of the page waits forever. Given
// `send_text`, a text value that is valid UTF-8 goes there as it is instead (text that is not goes
// through JSON, which replaces what cannot be decoded).
class EnvelopeResponder final : public Responder {
public:
    explicit EnvelopeResponder(
        std::function<void(std::string envelope)> send, std::function<void(std::string text)> send_text = {});
    ~EnvelopeResponder() override;
    EnvelopeResponder(const EnvelopeResponder&) = delete;
    EnvelopeResponder& operator=(const EnvelopeResponder&) = delete;

    void resolve(nlohmann::json value) override;
    void reject(std::string error) override;

private:
    void answer(std::string envelope);

    std::function<void(std::string envelope)> m_send;
    std::function<void(std::string text)> m_send_text;
    std::atomic<bool> m_answered = false;
};

} // namespace tolvane::shell
