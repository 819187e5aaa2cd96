#pragma once

#include "platform/process.hpp"
#include "runtime/ollama/health_check.hpp"
#include "runtime/ollama/owned_process.hpp"
#include "support/loopback_server.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>

namespace tolvane::test {

// One test's world for the model server process: its own data folder and HOME, PATH leading to the
// fake "ollama", a free loopback port as the server address, and a clean OwnedOllamaProcess. Every
// process a test starts is killed afterwards, whatever the test did.
class RuntimeFixture : public ::testing::Test {
protected:
    RuntimeFixture()
        : m_path("PATH", std::string(TOLVANE_FAKE_BIN_DIR) + ":" + std::getenv("PATH"))
        , m_home_env("HOME", m_home.path().string())
        , m_address("TOLVANE_MODEL_SERVER", "127.0.0.1:" + std::to_string(unused_port()))
    {
        ollama::owned_ollama_process().owned = false;
        ollama::owned_ollama_process().pid = 0;
    }

    ~RuntimeFixture() override
    {
        for (const platform::ProcessId pid : m_started)
            (void)platform::kill_process_tree(pid);
        if (ollama::owned_ollama_process().owned)
            (void)platform::kill_process_tree(ollama::owned_ollama_process().pid);
    }

    // Remembers a process to kill when the test ends.
    platform::ProcessId track(platform::ProcessId pid)
    {
        m_started.push_back(pid);
        return pid;
    }

    std::optional<std::string> marker() const
    {
        std::ifstream in(m_data.data_dir() / "runtime.pid", std::ios::binary);
        if (!in)
            return std::nullopt;
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    void write_marker(const std::string& text) const
    {
        std::filesystem::create_directories(m_data.data_dir());
        std::ofstream(m_data.data_dir() / "runtime.pid", std::ios::binary) << text;
    }

    // Polls `condition` until it holds or 10 s have passed (a watchdog, not a timing claim).
    template <typename Condition> static bool eventually(Condition condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            if (condition())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return condition();
    }

    static bool is_alive(platform::ProcessId pid)
    {
        const auto info = platform::read_process(pid);
        return info && platform::is_running(*info);
    }

    const std::filesystem::path& home() const { return m_home.path(); }

private:
    ScopedDataHome m_data;
    TempDir m_home;
    ScopedEnv m_path;
    ScopedEnv m_home_env;
    ScopedEnv m_address;
    std::vector<platform::ProcessId> m_started;
};

} // namespace tolvane::test
