#include "shell/body_calls.hpp"

#include "commands/dispatcher.hpp"
#include "support/call_harness.hpp"
#include "support/temp_dir.hpp"

#include <gio/gunixinputstream.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace tolvane::shell {
namespace {

TEST(ReadWholeStream, ReadsABodyOfManyChunksByteForByteAndNoneAsEmpty)
{
    std::string body;
    for (std::size_t i = 0; body.size() < (3U << 20) + 17; ++i)
        body.push_back(static_cast<char>((i * 7919) & 0xff));
    GBytes* bytes = g_bytes_new(body.data(), body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    const auto read = read_whole_stream(stream);
    g_object_unref(stream);
    g_bytes_unref(bytes);
    ASSERT_TRUE(read);
    EXPECT_TRUE(*read == body);

    const auto none = read_whole_stream(nullptr);
    ASSERT_TRUE(none);
    EXPECT_EQ(*none, "");
}

TEST(ReadWholeStream, AFailedReadGivesTheStreamsErrorText)
{
    // Reading a folder fails on its first read.
    GInputStream* stream = g_unix_input_stream_new(open("/", O_RDONLY | O_DIRECTORY), TRUE);
    const auto read = read_whole_stream(stream);
    g_object_unref(stream);
    ASSERT_FALSE(read);
    EXPECT_NE(read.error().find("Is a directory"), std::string::npos) << read.error();
}

// Runs the main loop until `done` holds; false when it has not within ten seconds.
template <typename Done> bool run_main_loop_until(Done done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        if (!g_main_context_iteration(nullptr, FALSE))
            g_usleep(1000);
    }
    return true;
}

std::string file_text(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// A store save the page sent just before its window closed: the window's queue is closed while the
// body is still on its way in, and the call must still be routed, and so saved; one whose body is
// cut short is refused. Either way the call stays open until then, which is what a closing window
// waits for.
TEST(BodyCalls, ACallWhoseBodyIsStillBeingReadWhenTheWindowClosesIsStillRoutedAndSaved)
{
    const struct {
        const char* announced_length;
        CommandResult answer;
        const char* file;
    } cases[] = {
        { "7", nlohmann::json(nullptr), "[\"new\"]" },
        { "9", std::unexpected(std::string("invalid page call: the body is not the length the page sent")),
            "[\"old\"]" },
    };
    for (const auto& c : cases) {
        test::ScopedDataHome home;
        std::filesystem::create_directories(home.data_dir());
        std::ofstream(home.data_dir() / "quick_chats.json") << "[\"old\"]";
        test::CallHarness harness;
        auto queue = std::make_shared<DeliveryQueue>([] {}, [](std::vector<PageEvent>, std::size_t) {});
        int changes = 0;
        BodyCalls calls(
            harness.runtime().blocking_pool(), queue,
            [&harness](std::string name, nlohmann::json args, std::unique_ptr<Responder> responder) {
                PageCall call{ name, CommandArgs(name, std::move(args)), std::move(responder) };
                ASSERT_TRUE(dispatch_command(call, harness.context()));
            },
            [&changes] { ++changes; });

        int pipe_ends[2];
        ASSERT_EQ(pipe(pipe_ends), 0);
        auto answer = std::make_shared<test::CallOutcome>();
        auto head = read_body_call_head("tolvane://localhost/__call/save_chats", c.announced_length);
        ASSERT_TRUE(head);
        calls.read_and_route(
            std::move(*head), g_unix_input_stream_new(pipe_ends[0], TRUE), test::outcome_responder(answer));
        EXPECT_EQ(calls.open_calls(), 1U);
        EXPECT_EQ(changes, 1);

        queue->close();
        const std::string body = "[\"new\"]";
        ASSERT_EQ(write(pipe_ends[1], body.data(), body.size()), static_cast<ssize_t>(body.size()));
        close(pipe_ends[1]);
        ASSERT_TRUE(run_main_loop_until([&] { return calls.open_calls() == 0; })) << c.announced_length;
        EXPECT_EQ(changes, 2);
        EXPECT_EQ(answer->wait(), c.answer) << c.announced_length;
        EXPECT_EQ(file_text(home.data_dir() / "quick_chats.json"), c.file) << c.announced_length;
    }
}

} // namespace
} // namespace tolvane::shell
