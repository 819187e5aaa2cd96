#include "commands/command_call.hpp"

namespace tolvane {

const nlohmann::json* CommandArgs::find(std::string_view key) const
{
    if (!m_object.is_object())
        return nullptr;
    const auto it = m_object.find(key);
    return it == m_object.end() ? nullptr : &*it;
}

} // namespace tolvane
