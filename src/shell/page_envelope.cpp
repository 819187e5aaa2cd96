/*
 * Turns the outcome of a page call into the text that is sent back. Resolve, reject and the
 * destructor compete for one atomic flag: whichever sets it first sends, and later answers are
 * dropped without an error. Text values can bypass the JSON envelope through a second callback.
 */
#include "shell/page_envelope.hpp"

#include "core/unicode_text.hpp"

#include <utility>

namespace tolvane::shell {
namespace {

// The replace handler keeps dump from throwing on invalid UTF-8, so an answer can still be built.
std::string dump_json(const nlohmann::json& value)
{
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace

std::string ok_envelope(const nlohmann::json& value)
{
    return R"({"ok":true,"value":)" + dump_json(value) + "}";
}

std::string error_envelope(const std::string& error)
{
    // Dumping the error supplies its quotes and escapes, so a message containing quotes keeps the
    // envelope valid JSON.
    return R"({"error":)" + dump_json(error) + R"(,"ok":false})";
}

EnvelopeResponder::EnvelopeResponder(
    std::function<void(std::string envelope)> send, std::function<void(std::string text)> send_text)
    : m_send(std::move(send))
    , m_send_text(std::move(send_text))
{
}

EnvelopeResponder::~EnvelopeResponder()
{
    if (!m_answered.load())
        reject("internal error: the call ended without an answer");
}

void EnvelopeResponder::resolve(nlohmann::json value)
{
    if (m_send_text && value.is_string() && unicode::is_valid_utf8(value.get_ref<const std::string&>())) {
        if (!m_answered.exchange(true))
            m_send_text(std::move(value.get_ref<std::string&>()));
        return;
    }
    answer(ok_envelope(value));
}

void EnvelopeResponder::reject(std::string error)
{
    answer(error_envelope(error));
}

void EnvelopeResponder::answer(std::string envelope)
{
    if (!m_answered.exchange(true))
        m_send(std::move(envelope));
}

} // namespace tolvane::shell
