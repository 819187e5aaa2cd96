/*
 * Keeps the ids of the page's listeners grouped by event name and tells whether a name has any.
 * listen and unlisten both take the name through event_name, whose error text becomes the
 * command's error. A name stays in the map only while its set holds an id, so wanted needs just a
 * key lookup.
 */
#include "shell/event_listeners.hpp"

namespace tolvane::shell {
namespace {

std::expected<std::string, std::string> event_name(const nlohmann::json& args)
{
    if (!args.is_object() || !args.contains("event"))
        return std::unexpected("missing required key event");
    const auto& value = args.at("event");
    if (!value.is_string() || value.get_ref<const std::string&>().empty())
        return std::unexpected("invalid type for key event: expected a non-empty string");
    return value.get<std::string>();
}

} // namespace

CommandResult EventListeners::listen(const nlohmann::json& args)
{
    auto event = event_name(args);
    if (!event)
        return std::unexpected(event.error());
    const std::uint64_t id = m_next_id++;
    m_listeners[*event].insert(id);
    return id;
}

CommandResult EventListeners::unlisten(const nlohmann::json& args)
{
    auto event = event_name(args);
    if (!event)
        return std::unexpected(event.error());
    const auto id = args.find("eventId");
    if (id == args.end() || !id->is_number_integer() || id->get<std::int64_t>() < 0)
        return std::unexpected("invalid type for key eventId: expected an unsigned integer");
    if (const auto found = m_listeners.find(*event); found != m_listeners.end()) {
        found->second.erase(id->get<std::uint64_t>());
        if (found->second.empty())
            m_listeners.erase(found);
    }
    return nullptr;
}

bool EventListeners::wanted(std::string_view event) const
{
    return m_listeners.contains(event);
}

void EventListeners::clear()
{
    // The id counter is not reset, so an id given out before the clear cannot remove a listener
    // registered after it.
    m_listeners.clear();
}

} // namespace tolvane::shell
