#pragma once

#include <optional>
#include <string>

namespace tolvane::test {

// Sets an environment variable for one scope, or removes it when the value is null, and restores the
// old state afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value);
    ScopedEnv(const char* name, const std::string& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

} // namespace tolvane::test
