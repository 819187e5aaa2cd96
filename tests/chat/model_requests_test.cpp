/*
 * Sends the chat-edit and query-translation commands to a scripted HTTP server and checks what the
 * caller gets back, what body went out and what reached stderr. Most tests go through `harness`,
 * which runs a command by name, while `server` holds the replies; both come from the shared
 * fixture. Replies have to be set before the call that uses them, and stderr capture has to
 * surround the call whose log is compared. The two timeout tests call the request functions
 * directly, because that lets them pass a short time limit.
 */
#include "chat/chat_test_support.hpp"
#include "chat/model_requests.hpp"
#include "chat/translation.hpp"
#include "support/run_awaitable.hpp"
#include "support/scoped_env.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace tolvane {
namespace {

using nlohmann::json;
using test::FakeReply;
using namespace std::chrono_literals;

// Builds the smallest valid `ollama_chat` arguments. The user text is a two-byte character on
// purpose: the log's prompt_chars is 6, that is 4 bytes of `edit` plus 2 of `é`, so the count is
// of UTF-8 bytes and not of characters.
json edit_args(json extra = json::object())
{
    json args = { { "model", "m" },
        { "messages",
            json::array(
                { { { "role", "system" }, { "content", "edit" } }, { { "role", "user" }, { "content", "é" } } }) } };
    // The merge is shallow: a top-level key in `extra` replaces the default whole, so passing
    // `messages` would drop both messages above, and prompt_chars=6 would no longer hold.
    args.update(extra);
    return args;
}

// The stderr lines of one call, with every elapsed time written as "<n>ms" replaced by "Nms".
std::vector<std::string> log_lines(const std::string& captured)
{
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < captured.size()) {
        const std::size_t end = captured.find('\n', at);
        std::string line = captured.substr(at, end - at);
        // Only a number after `after` or `in` is masked, and `$1` puts that word back. Other
        // numbers, such as http_status=500 or num_ctx=4096, stay as they are and are compared
        // exactly.
        line = std::regex_replace(line, std::regex("(after|in) [0-9]+ms"), "$1 Nms");
        // Lines without this tag are dropped, so the tests can compare the whole list even if
        // something else writes to stderr during the call.
        if (line.starts_with("[Tolvane ai-edit]"))
            lines.push_back(line);
        // A last line without a newline gives npos, and npos + 1 would wrap to 0 and start the
        // scan again without end; jumping to the size ends the loop instead.
        at = end == std::string::npos ? captured.size() : end + 1;
    }
    return lines;
}

// The first log line for `edit_args()` without extras. Since those arguments name neither numCtx
// nor keepAlive, 4096 and 5m are the defaults, and changing either default means changing this
// text.
const std::string START
    = "[Tolvane ai-edit] request start \u2014 model=m messages=2 prompt_chars=6 num_ctx=4096 keep_alive=5m";

// One scripted call: the replies queued for /api/chat and for /api/generate, the exact command
// result, and the full list of tagged log lines in order. An empty `generate_replies` goes with
// the cases that expect no fallback line.
struct EditCase {
    std::string name;
    std::vector<FakeReply> chat_replies;
    std::vector<FakeReply> generate_replies;
    CommandResult result;
    std::vector<std::string> log;
};

class AiEdit : public test::ChatFixture { };

// Covers how a reply becomes a result and a log line. A plain 404 from /api/chat leads to a second
// request to /api/generate, whose outcome then decides; a 404 from there is final and gives
// kind=http. For a 500 the kind comes from the error text, as with memory_fit and model_load. A
// 200 body that never ends fails as too large, while an endless 500 body is still classed by the
// message at its start.
TEST_F(AiEdit, OutcomesKindsAndLogLines)
{
    // A std::string and not a plain literal, because `"..." + dash + "..."` needs one operand of
    // class type to compile.
    const std::string dash = " \u2014 ";
    const std::vector<EditCase> cases = {
        { "chat success",
            { FakeReply::json(
                200, { { "message", { { "role", "assistant" }, { "content", "\xC3\xA9" } } }, { "done", true } }) },
            {}, json("\xC3\xA9"), { START, "[Tolvane ai-edit] success" + dash + "response_chars=2 in Nms" } },
        { "chat success without content", { FakeReply::json(200, { { "message", "not an object" } }) }, {}, json(""),
            { START, "[Tolvane ai-edit] success" + dash + "response_chars=0 in Nms" } },
        { "fallback success", { FakeReply::plain_not_found() }, { FakeReply::json(200, { { "response", "done" } }) },
            json("done"),
            { START, "[Tolvane ai-edit] /api/chat returned 404" + dash + "falling back to /api/generate",
                "[Tolvane ai-edit] success" + dash + "response_chars=4 in Nms (/api/generate)" } },
        { "fallback 404", { FakeReply::plain_not_found() },
            { FakeReply::json(404, { { "error", "model 'm' not found, try pulling it first" } }) },
            std::unexpected(std::string("Tolvane_ERR:http")),
            { START, "[Tolvane ai-edit] /api/chat returned 404" + dash + "falling back to /api/generate",
                "[Tolvane ai-edit] failed" + dash + "kind=http http_status=404 after Nms (/api/generate)" } },
        { "chat 500 memory", { FakeReply::json(500, { { "error", "model requires more system memory" } }) }, {},
            std::unexpected(std::string("Tolvane_ERR:memory_fit")),
            { START, "[Tolvane ai-edit] failed" + dash + "kind=memory_fit http_status=500 after Nms" } },
        { "chat 500 load", { FakeReply::text(500, "error loading model") }, {},
            std::unexpected(std::string("Tolvane_ERR:model_load")),
            { START, "[Tolvane ai-edit] failed" + dash + "kind=model_load http_status=500 after Nms" } },
        { "chat bad JSON", { FakeReply::text(200, "{\"message\":", "application/json") }, {},
            std::unexpected(std::string("Tolvane_ERR:http")),
            { START, "[Tolvane ai-edit] failed" + dash + "kind=http (bad JSON) after Nms" } },
        { "generate bad JSON", { FakeReply::plain_not_found() }, { FakeReply::text(200, "nope") },
            std::unexpected(std::string("Tolvane_ERR:http")),
            { START, "[Tolvane ai-edit] /api/chat returned 404" + dash + "falling back to /api/generate",
                "[Tolvane ai-edit] failed" + dash + "kind=http (bad JSON from /api/generate) after Nms" } },
        { "chat answer without end",
            { FakeReply::endless(200, R"({"message":{"role":"assistant","content":")", "word ") }, {},
            std::unexpected(std::string("Tolvane_ERR:http")),
            { START,
                "[Tolvane ai-edit] failed" + dash
                    + "kind=http (Chat answer too large: more than 16 MiB from the model server) after Nms" } },
        { "generate answer without end", { FakeReply::plain_not_found() },
            { FakeReply::endless(200, R"({"response":")", "word ") }, std::unexpected(std::string("Tolvane_ERR:http")),
            { START, "[Tolvane ai-edit] /api/chat returned 404" + dash + "falling back to /api/generate",
                "[Tolvane ai-edit] failed" + dash
                    + "kind=http (Generate answer too large: more than 16 MiB from the model server) after Nms" } },
        { "chat 500 memory without end",
            { FakeReply::endless(500, R"({"error":"model requires more system memory)", " (9 GiB)") }, {},
            std::unexpected(std::string("Tolvane_ERR:memory_fit")),
            { START, "[Tolvane ai-edit] failed" + dash + "kind=memory_fit http_status=500 after Nms" } },
        { "chat closed", { FakeReply::close() }, {}, std::unexpected(std::string("Tolvane_ERR:network")),
            { START, "[Tolvane ai-edit] failed" + dash + "kind=network after Nms (transport)" } },
        { "generate closed", { FakeReply::plain_not_found() }, { FakeReply::close() },
            std::unexpected(std::string("Tolvane_ERR:network")),
            { START, "[Tolvane ai-edit] /api/chat returned 404" + dash + "falling back to /api/generate",
                "[Tolvane ai-edit] failed" + dash + "kind=network after Nms (transport, /api/generate)" } },
    };
    for (const auto& edit : cases) {
        // All cases share one server, so each should use up what it queues here: a reply left over
        // could answer the next case and make that one fail instead.
        for (const auto& reply : edit.chat_replies)
            server.queue_reply("POST", "/api/chat", reply);
        for (const auto& reply : edit.generate_replies)
            server.queue_reply("POST", "/api/generate", reply);
        // googletest allows one stderr capture at a time, so each start needs its
        // GetCapturedStderr before the next round of the loop begins.
        testing::internal::CaptureStderr();
        // Answers without end put 16 MB through the loopback: give a sanitizer build its time.
        const auto result = harness.call("ollama_chat", edit_args(), 30s);
        const auto log = log_lines(testing::internal::GetCapturedStderr());
        // EXPECT and not ASSERT, so that one failing case doesn't hide the ones after it; the case
        // name tells them apart.
        EXPECT_EQ(result, edit.result) << edit.name;
        EXPECT_EQ(log, edit.log) << edit.name;
    }
}

// Pins both request bodies as text. That works because nlohmann's default object type keeps its
// keys sorted, so the order in which the code fills in the fields doesn't matter.
TEST_F(AiEdit, RequestBodiesAndStartLine)
{
    testing::internal::CaptureStderr();
    // No reply is queued here, so the call depends on the fixture's server answering /api/chat
    // with a success by itself.
    ASSERT_TRUE(harness.call("ollama_chat",
        edit_args({ { "think", true }, { "numCtx", 8192 }, { "keepAlive", "30m" }, { "temperature", 0.3 },
            { "requestId", "body" } })));
    const auto log = log_lines(testing::internal::GetCapturedStderr());
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(
        log[0], "[Tolvane ai-edit] request start \u2014 model=m messages=2 prompt_chars=6 num_ctx=8192 keep_alive=30m");
    // numCtx and temperature move under `options`, keepAlive becomes `keep_alive`, and `requestId`
    // must not be sent to the model server.
    EXPECT_EQ(server.requests_to("/api/chat").back().body,
        R"({"keep_alive":"30m","messages":[{"content":"edit","role":"system"},{"content":"é","role":"user"}],)"
        R"("model":"m","options":{"num_ctx":8192,"temperature":0.3},"stream":false,"think":true})");

    // The 404 forces the fallback, which makes the second body visible. `think` is passed again to
    // show that it is left out there.
    server.queue_reply("POST", "/api/chat", FakeReply::plain_not_found());
    ASSERT_TRUE(harness.call("ollama_chat", edit_args({ { "think", true } })));
    // The fallback body has a single `prompt` with the user text alone; the system message `edit`
    // does not appear in it. The remaining options show the defaults, including temperature 0.7.
    EXPECT_EQ(server.requests_to("/api/generate").back().body,
        R"({"keep_alive":"5m","model":"m","options":{"num_ctx":4096,"temperature":0.7},"prompt":"é","stream":false})");
}

TEST_F(AiEdit, TimeLimitGivesTimeoutKind)
{
    // The server takes the request but never answers, so the 150 ms total limit given below is
    // what ends the call, well before the 5 s connect limit could matter.
    server.set_reply("POST", "/api/chat", FakeReply::hang());
    testing::internal::CaptureStderr();
    const auto result = test::run_awaitable(chat::ai_edit_request("m", { { "user", "x" } }, chat::ModelOptions{},
        http::Limits{ std::chrono::seconds(5), std::chrono::milliseconds(150) }));
    const auto log = log_lines(testing::internal::GetCapturedStderr());
    EXPECT_EQ(result, std::unexpected(std::string("Tolvane_ERR:timeout")));
    // Guards the index below and also shows that a timeout isn't followed by a try at
    // /api/generate, which would add a fallback line.
    ASSERT_EQ(log.size(), 2U);
    EXPECT_EQ(log[1], "[Tolvane ai-edit] failed \u2014 kind=timeout after Nms (transport)");
}

// The variable counts only as a whole number of seconds from 1 up to the normal 180: `179` gives
// 179 s, while `100000`, `0`, `-5` and `2s` all leave 180 s. The connect limit stays at 5 s
// throughout.
TEST(AiEditLimits, TestOverrideOnlyShortensTheTotalLimit)
{
    const std::vector<std::pair<const char*, std::chrono::milliseconds>> cases = {
        { nullptr, 180s },
        { "3", 3s },
        { "179", 179s },
        { "180", 180s },
        { "100000", 180s },
        { "0", 180s },
        { "-5", 180s },
        { "2s", 180s },
        { "", 180s },
    };
    for (const auto& [value, total] : cases) {
        test::ScopedEnv scoped("TOLVANE_TEST_AI_EDIT_TIMEOUT_SECONDS", value);
        // The environment has to be read on every call. A value cached at the first case, 180 s,
        // would fail the second one, which expects 3 s.
        const auto limits = chat::ai_edit_limits();
        EXPECT_EQ(limits.total, total) << (value ? value : "<unset>");
        EXPECT_EQ(limits.connect, std::chrono::milliseconds(5s));
    }
}

TEST_F(AiEdit, CancelWhileWaitingAndBeforeStartGiveCancelledWithOnlyTheCancelLine)
{
    // Stays in force for both halves of the test, so neither edit can finish by itself and only
    // the cancel can end it.
    server.set_reply("POST", "/api/chat", FakeReply::hang());
    testing::internal::CaptureStderr();
    auto waiting = harness.start("ollama_chat", edit_args({ { "requestId", "edit-1" } }));
    // Without this wait the cancel could arrive before the request was sent, and the first half
    // would no longer test a cancel in mid-request.
    ASSERT_TRUE(server.wait_for_requests(1, 5s));
    EXPECT_EQ(harness.call("cancel_ollama_chat", { { "requestId", "edit-1" } }), json(nullptr));
    EXPECT_EQ(waiting->wait(2s), std::unexpected(std::string("Tolvane_ERR:cancelled")));
    // The cancel must also drop the connection to the model server, not just answer the caller.
    EXPECT_TRUE(server.wait_for_client_closes(1, 5s));

    // Declared outside the block because its result is read after `busy` has been destroyed.
    std::shared_ptr<test::CallOutcome> early;
    {
        // Both the start and the cancel of edit-2 happen while `busy` lives, so the cancel comes
        // in before the edit gets to run. Waiting for the outcome inside the block would defeat
        // this.
        test::BusyRuntime busy(harness.runtime(), 4);
        early = harness.start("ollama_chat", edit_args({ { "requestId", "edit-2" } }));
        EXPECT_EQ(harness.call("cancel_ollama_chat", { { "requestId", "edit-2" } }), json(nullptr));
    }
    EXPECT_EQ(early->wait(2s), std::unexpected(std::string("Tolvane_ERR:cancelled")));
    const auto log = log_lines(testing::internal::GetCapturedStderr());
    // Counting exact lines checks that each cancel is logged once, without fixing where the lines
    // stand or whether a start line was written.
    EXPECT_EQ(std::count(log.begin(), log.end(), "[Tolvane ai-edit] cancelled by user \u2014 request_id=edit-1"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "[Tolvane ai-edit] cancelled by user \u2014 request_id=edit-2"), 1);
    for (const auto& line : log)
        EXPECT_EQ(line.find("failed"), std::string::npos) << line;
}

class Translation : public test::ChatFixture { };

TEST_F(Translation, UsableAnswerAndExactBody)
{
    // Leads through each cleaning step: the blank first line is skipped, the label and the quotes
    // are removed, and `more` on the next line is dropped.
    server.set_reply(
        "POST", "/api/generate", FakeReply::json(200, { { "response", "\n Translation: \"Where is it?\"\nmore" } }));
    EXPECT_EQ(harness.call("translate_query_to_english", { { "query", "¿Dónde está?" }, { "model", "m" } }),
        json("Where is it?"));
    const auto requests = server.requests_to("/api/generate");
    ASSERT_EQ(requests.size(), 1U);
    // The temperature has to be the floating-point 0.0: it is dumped as `0.0`, whereas an integer
    // 0 would be dumped as `0` and the texts would differ.
    const json expected = { { "model", "m" }, { "options", { { "temperature", 0.0 } } },
        { "prompt", std::string(chat::TRANSLATION_INSTRUCTION) + "¿Dónde está?" }, { "stream", false } };
    EXPECT_EQ(requests[0].body, expected.dump());
}

TEST_F(Translation, RefusalsGiveTheirErrorTexts)
{
    // The status is judged before the body: the usable-looking `response` in a 500 must not come
    // back as a translation.
    server.queue_reply("POST", "/api/generate", FakeReply::json(500, { { "response", "ignored" } }));
    EXPECT_EQ(harness.call("translate_query_to_english", { { "query", "q" }, { "model", "m" } }),
        std::unexpected(std::string("HTTP 500 Internal Server Error")));
    server.queue_reply("POST", "/api/generate", FakeReply::json(200, { { "response", " ``'' " } }));
    EXPECT_EQ(harness.call("translate_query_to_english", { { "query", "q" }, { "model", "m" } }),
        std::unexpected(std::string("empty translation")));
    // A `response` that isn't a string counts as no text, so it gives the same error as an answer
    // that cleans down to nothing.
    server.queue_reply("POST", "/api/generate", FakeReply::json(200, { { "response", 7 } }));
    EXPECT_EQ(harness.call("translate_query_to_english", { { "query", "q" }, { "model", "m" } }),
        std::unexpected(std::string("empty translation")));
    // The wording for a body that isn't JSON is left open; it only has to be non-empty and
    // distinct from the empty-translation error.
    server.queue_reply("POST", "/api/generate", FakeReply::text(200, "plain words"));
    auto not_json = harness.call("translate_query_to_english", { { "query", "q" }, { "model", "m" } });
    ASSERT_FALSE(not_json);
    EXPECT_FALSE(not_json.error().empty());
    EXPECT_NE(not_json.error(), "empty translation");

    // Comes last because the calls above need a server that answers.
    server.refuse_connections();
    auto refused = harness.call("translate_query_to_english", { { "query", "q" }, { "model", "m" } });
    ASSERT_FALSE(refused);
    EXPECT_FALSE(refused.error().empty());
}

TEST_F(Translation, AnAnswerWithoutEndIsRefusedPastSixteenMebibytes)
{
    server.set_reply("POST", "/api/generate", FakeReply::endless(200, R"({"response":")", "Where is it? "));
    EXPECT_EQ(harness.call("translate_query_to_english", { { "query", "q" }, { "model", "m" } }, 30s),
        std::unexpected(std::string("Translation answer too large: more than 16 MiB from the model server")));
    // Past the limit the client must hang up; otherwise the endless reply would go on being sent.
    EXPECT_TRUE(server.wait_for_client_closes(1));
}

TEST_F(Translation, SilentServerEndsAtTheTotalLimit)
{
    server.set_reply("POST", "/api/generate", FakeReply::hang());
    const auto result = test::run_awaitable(chat::translate_query_to_english(
        "q", "m", http::Limits{ std::chrono::seconds(5), std::chrono::milliseconds(150) }));
    ASSERT_FALSE(result);
    // Only the ending is fixed, so the text before it may change.
    EXPECT_TRUE(result.error().ends_with("timed out")) << result.error();
}

} // namespace
} // namespace tolvane
