/*
 * Runs the fake model server as a separate process and talks to it with the program's own HTTP
 * client, then checks the shape of the graphics card answer. The child announces its port on
 * standard output, which the test reads through a pipe before it can send anything. Each fetch
 * flattens its outcome into one string, status and body or an error text, so the test can compare
 * or cut it directly.
 */
#include "core/http_client.hpp"
#include "support/call_harness.hpp"
#include "support/run_awaitable.hpp"
#include "support/temp_dir.hpp"

#include <boost/asio/this_coro.hpp>
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tolvane {
namespace {

// The standalone fake model server, started the way end-to-end tests and the fake `ollama serve`
// start it; stopped with SIGTERM.
class FakeProgram {
public:
    explicit FakeProgram(std::vector<std::string> arguments)
    {
        int pipe_ends[2];
        EXPECT_EQ(pipe(pipe_ends), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child writes its standard output into the pipe, and the parent keeps the read end.
        posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
        arguments.insert(arguments.begin(), TOLVANE_FAKE_MODEL_SERVER_EXE);
        std::vector<char*> argv;
        // The pointers refer to the strings inside `arguments`, so they are collected only after
        // the program path is inserted, which may move the strings. The vector must not change
        // again before the spawn.
        for (auto& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        EXPECT_EQ(posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        // With the parent's copy of the write end closed, a child that exits without printing
        // gives end of file instead of a read that blocks forever.
        close(pipe_ends[1]);
        m_output = fdopen(pipe_ends[0], "r");
    }
    ~FakeProgram()
    {
        kill(m_pid, SIGTERM);
        int status = 0;
        // Waiting reaps the child, so no zombie remains. The pipe is closed only afterwards, so
        // the child never writes to a pipe without a reader.
        waitpid(m_pid, &status, 0);
        fclose(m_output);
    }
    std::string first_line()
    {
        char line[256] = {};
        // Blocks until a newline, end of file or 255 characters. The newline is kept, and end of
        // file with nothing read gives an empty string.
        return fgets(line, sizeof line, m_output) ? std::string(line) : std::string();
    }

private:
    pid_t m_pid = 0;
    FILE* m_output = nullptr;
};

boost::asio::awaitable<std::string> fetch(
    std::uint16_t port, http::Method method, std::string path, nlohmann::json body)
{
    // The executor is fetched in a statement of its own: GCC 12 mishandles temporaries that share a
    // full-expression with co_await.
    const auto executor = co_await boost::asio::this_coro::executor;
    http::Client client(executor, {}, ModelServerAddress{ "127.0.0.1", port });
    // The empty error is only a starting value, since one of the two branches below always
    // replaces it. A null body selects the send without a body.
    std::expected<http::Response, std::string> response = std::unexpected(std::string());
    if (body.is_null())
        response = co_await client.send(method, path);
    else
        response = co_await client.send(method, path, body);
    if (!response)
        co_return response.error();
    auto whole = co_await response->read_all(std::size_t{ 1 } << 20, "Answer");
    co_return std::to_string(response->status()) + " " + (whole ? *whole : whole.error());
}

TEST(FakeModelServerProgram, AnnouncesItsPortAndServesModelsAndScriptedReplies)
{
    test::TempDir dir;
    const auto script = dir.path() / "script.json";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the child is started and reads it.
    std::ofstream(script)
        << R"({"chat_answer":"Hi there","replies":[{"method":"POST","path":"/api/embed","status":500,)"
           R"("body":{"error":"boom"},"times":1}]})";
    FakeProgram program({ "--port", "0", "--models", "llama3.2:latest,nomic-embed-text", "--script", script.string() });
    const std::string line = program.first_line();
    ASSERT_TRUE(line.starts_with("listening ")) << line;
    // "listening " is ten characters long, so the port starts at index 10, and stoi stops at the
    // newline that follows it.
    const auto port = static_cast<std::uint16_t>(std::stoi(line.substr(10)));

    const auto tags = test::run_awaitable(fetch(port, http::Method::Get, "/api/tags", nullptr));
    ASSERT_TRUE(tags.starts_with("200 ")) << tags;
    // Index 4 skips the "200 " that fetch puts before the body.
    const auto names = nlohmann::json::parse(tags.substr(4)).at("models");
    ASSERT_EQ(names.size(), 2U);
    EXPECT_EQ(names[0].at("name"), "llama3.2:latest");
    EXPECT_EQ(names[1].at("name"), "nomic-embed-text");

    const nlohmann::json chat
        = { { "model", "llama3.2" }, { "messages", { { { "role", "user" }, { "content", "hi" } } } } };
    const auto answer = test::run_awaitable(fetch(port, http::Method::Post, "/api/chat", chat));
    // " there" with its leading blank is a content value of its own, which shows that "Hi there"
    // is streamed in pieces.
    EXPECT_NE(answer.find(R"("content":" there")"), std::string::npos) << answer;

    const nlohmann::json embed = { { "model", "nomic-embed-text" }, { "input", { "a", "b" } } };
    // The scripted reply has `times` 1, so it serves this request only and the same request below
    // gets real vectors.
    EXPECT_EQ(test::run_awaitable(fetch(port, http::Method::Post, "/api/embed", embed)), R"(500 {"error":"boom"})");
    const auto vectors = test::run_awaitable(fetch(port, http::Method::Post, "/api/embed", embed));
    ASSERT_TRUE(vectors.starts_with("200 ")) << vectors;
    const auto embeddings = nlohmann::json::parse(vectors.substr(4)).at("embeddings");
    ASSERT_EQ(embeddings.size(), 2U);
    EXPECT_EQ(embeddings[0].size(), 768U);
    EXPECT_NE(embeddings[0], embeddings[1]);
}

TEST(GpuInfoCommand, AlwaysAnswersACardRecord)
{
    test::CallHarness harness;
    const auto result = harness.call("get_gpu_info");
    ASSERT_TRUE(result) << result.error();
    ASSERT_TRUE(result->is_object());
    // The values depend on the machine, so only the two keys and their types are checked. The
    // memory size may be null.
    EXPECT_EQ(result->size(), 2U);
    EXPECT_TRUE(result->at("has_gpu").is_boolean());
    EXPECT_TRUE(result->at("vram_gb").is_null() || result->at("vram_gb").is_number_unsigned());
    EXPECT_EQ(result->dump().find("{\"has_gpu\":"), 0U);
}

} // namespace
} // namespace tolvane
