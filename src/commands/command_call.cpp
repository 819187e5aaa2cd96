/*
 * Looks up call arguments by key, with one set of null rules for both overloads.
 */
#include "commands/command_call.hpp"

#include <utility>

namespace tolvane {

const nlohmann::json* CommandArgs::find(std::string_view key) const
{
    if (!m_object.is_object())
        return nullptr;
    const auto it = m_object.find(key);
    return it == m_object.end() ? nullptr : &*it;
}

nlohmann::json* CommandArgs::find(std::string_view key)
{
    // Casting const away is valid because this overload runs on a non-const object.
    return const_cast<nlohmann::json*>(std::as_const(*this).find(key));
}

} // namespace tolvane
