/*
 * The old value is saved before the change, and an empty m_old marks a variable that was unset, so
 * the destructor knows whether to set or remove it.
 */
#include "support/scoped_env.hpp"

#include <cstdlib>

namespace tolvane::test {

ScopedEnv::ScopedEnv(const char* name, const char* value)
    : m_name(name)
{
    if (const char* old = std::getenv(name))
        m_old = old;
    if (value != nullptr)
        ::setenv(name, value, 1);
    else
        ::unsetenv(name);
}

ScopedEnv::ScopedEnv(const char* name, const std::string& value)
    : ScopedEnv(name, value.c_str())
{
}

ScopedEnv::~ScopedEnv()
{
    if (m_old)
        ::setenv(m_name.c_str(), m_old->c_str(), 1);
    else
        ::unsetenv(m_name.c_str());
}

} // namespace tolvane::test
