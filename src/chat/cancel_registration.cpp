/*
 * Ties a registry entry to an object's lifetime: construction with an id makes a signal on the new
 * strand and registers it, and destruction takes that same signal out.
 */
#include "chat/cancel_registration.hpp"

#include "chat/cancel_registry.hpp"

#include <boost/asio/strand.hpp>

namespace tolvane::chat {

CancelRegistration::CancelRegistration(boost::asio::io_context& io, std::optional<std::string> request_id)
    : m_strand(boost::asio::make_strand(io))
    , m_request_id(std::move(request_id))
{
    if (!m_request_id)
        return;
    m_signal = CancelSignal::create(m_strand);
    ChatCancelRegistry::instance().insert(*m_request_id, m_signal);
}

CancelRegistration::CancelRegistration(CancelRegistration&& other) noexcept
    : m_strand(other.m_strand)
    , m_request_id(std::move(other.m_request_id))
    , m_signal(std::move(other.m_signal))
{
    // A moved-from optional still holds a value, so without this the source would go on reporting
    // an id.
    other.m_request_id.reset();
}

CancelRegistration::~CancelRegistration()
{
    if (m_request_id && m_signal)
        ChatCancelRegistry::instance().remove_own(*m_request_id, m_signal.get());
}

} // namespace tolvane::chat
