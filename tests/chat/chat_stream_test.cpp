/*
 * Runs the chat stream and cancel commands through a call harness against a fake model server,
 * then checks the request bytes the server received and the events the page was sent. A test
 * scripts the server's reply, starts the command, and reads deltas from "ollama-chunk" events and
 * the ending from "ollama-done" or "ollama-error". Failures of the model server still answer the
 * call with null and are told by an event; bad arguments are refused in the answer itself. Tests
 * that act in the middle of a stream use start and a bounded wait, so that a hang becomes a
 * failure.
 */
#include "chat/chat_test_support.hpp"
#include "core/page_backlog.hpp"
#include "core/stream_lines.hpp"

#include <gtest/gtest.h>

#include <random>
#include <thread>

namespace tolvane {
namespace {

using nlohmann::json;
using test::FakeReply;
using namespace std::chrono_literals;

// Gives the smallest valid arguments and lays `extra` over them. The update replaces whole
// top-level members, so a "messages" in `extra` takes the place of the default list and is not
// merged with it. No requestId is set unless the test gives one.
json stream_args(json extra = json::object())
{
    json args = { { "model", "m" }, { "messages", json::array({ { { "role", "user" }, { "content", "hi" } } }) },
        { "sessionId", "s1" } };
    args.update(extra);
    return args;
}

// Builds one reply line without its newline; callers add the line end themselves, which lets them
// leave it out or cut the line in the middle.
std::string chat_line(const std::string& content, bool done = false)
{
    return json{
        { "model", "m" }, { "message", { { "role", "assistant" }, { "content", content } } }, { "done", done }
    }.dump();
}

class ChatStream : public test::ChatFixture { };

TEST_F(ChatStream, RequestBodyWireBytesForThinkAndDefaults)
{
    const std::string messages
        = R"("messages":[{"content":"be brief","role":"system"},{"content":"hi","role":"user"}])";
    // The members "images" and "extra" are missing from the expected bodies: just role and content
    // of a message are passed on.
    const json two_messages = json::array({ { { "role", "system" }, { "content", "be brief" }, { "images", { "x" } } },
        { { "role", "user" }, { "content", "hi" }, { "extra", 1 } } });
    // The second case shows that null options count as absent and take the defaults. In the third,
    // the integer temperature 1 goes out as 1.0.
    const std::vector<std::pair<json, std::string>> cases = {
        { json::object(),
            R"({"keep_alive":"5m",)" + messages
                + R"(,"model":"m","options":{"num_ctx":4096,"temperature":0.7},"stream":true})" },
        { { { "think", false }, { "numCtx", nullptr }, { "keepAlive", nullptr }, { "temperature", nullptr } },
            R"({"keep_alive":"5m",)" + messages
                + R"(,"model":"m","options":{"num_ctx":4096,"temperature":0.7},"stream":true})" },
        { { { "think", true }, { "numCtx", 8192 }, { "keepAlive", "30m" }, { "temperature", 1 } },
            R"({"keep_alive":"30m",)" + messages
                + R"(,"model":"m","options":{"num_ctx":8192,"temperature":1.0},"stream":true,"think":true})" },
    };
    for (const auto& [extra, body] : cases) {
        // The server keeps its request list across the cases, so the check is for one more request
        // than before, not for a total of one.
        const std::size_t before = server.requests_to("/api/chat").size();
        json args = stream_args(extra);
        args["messages"] = two_messages;
        ASSERT_EQ(harness.call("ollama_chat_stream", args), json(nullptr)) << extra;
        const auto requests = server.requests_to("/api/chat");
        ASSERT_EQ(requests.size(), before + 1);
        EXPECT_EQ(requests.back().body, body) << extra;
        EXPECT_EQ(requests.back().content_type, "application/json");
    }
}

TEST_F(ChatStream, NegativeOrFractionalNumCtxIsRejectedBeforeAnyRequest)
{
    // The last value is 2^32, one more than an unsigned 32-bit number can hold; accepting it with
    // a plain cast would turn it into 0. The text "4096" is refused as well, not converted.
    for (const json& bad : { json(-1), json(4096.5), json("4096"), json(4294967296ULL) }) {
        auto result = harness.call("ollama_chat_stream", stream_args({ { "numCtx", bad } }));
        ASSERT_FALSE(result) << bad;
        EXPECT_TRUE(result.error().starts_with("invalid args `numCtx` for command `ollama_chat_stream`: "))
            << result.error();
    }
    auto no_role = harness.call("ollama_chat_stream", stream_args({ { "messages", { { { "content", "x" } } } } }));
    ASSERT_FALSE(no_role);
    EXPECT_EQ(no_role.error(), "invalid args `messages` for command `ollama_chat_stream`: missing field `role`");
    // A refused argument leaves no trace outside the answer: no request went out and the page got
    // no event, not even an error event.
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(harness.app().events().empty());
}

// The same reply body cut into random pieces must always give the same deltas and one "ollama-done".
TEST_F(ChatStream, RandomPieceBoundariesGiveTheSameDeltasAndOneDone)
{
    // Besides the three texts, the body holds lines that must give no delta: blank ones, one that
    // is not JSON, an empty content, a number as content and a message with thinking alone. The
    // last line comes after the done line and has no newline, so its text must not show up either.
    const std::string body = chat_line("Hel") + "\n" + chat_line("l\xE2\x82\xAC") + "\r\n" + "\n   \n"
        + "not json at all\n" + chat_line("") + "\n" + R"({"message":{"content":42}})" + "\n"
        + R"({"message":{"role":"assistant","thinking":"hmm"}})" + "\n" + chat_line("o \xE2\x82\xAC") + "\n"
        + chat_line("", true) + "\n" + chat_line("tail never ends");
    const std::vector<std::string> expected = { "Hel", "l\xE2\x82\xAC", "o \xE2\x82\xAC" };

    // The fixed seed makes a failing round come back on the next run.
    std::mt19937 random(20261217);
    for (int round = 0; round < 40; ++round) {
        std::vector<std::string> pieces;
        std::size_t at = 0;
        while (at < body.size()) {
            // Rounds 0 to 19 cut pieces of 1 to 4 bytes, which splits the three bytes of the euro
            // sign and the "\r\n" pair; later rounds cut up to 64 bytes, so that one piece can
            // hold several lines or parts of them. At the end of the body substr returns what is
            // left.
            const std::size_t size = std::uniform_int_distribution<std::size_t>(1, round < 20 ? 4 : 64)(random);
            pieces.push_back(body.substr(at, size));
            at += size;
        }
        // Hides the fixture's harness, so that a round starts with an empty event list and its
        // "ollama-done" count is its own.
        test::CallHarness harness;
        server.set_reply("POST", "/api/chat", FakeReply::stream(pieces));
        ASSERT_EQ(harness.call("ollama_chat_stream", stream_args()), json(nullptr));
        std::vector<std::string> got;
        for (const auto& event : harness.app().events_named("ollama-chunk"))
            got.push_back(event.payload.at("delta").get<std::string>());
        EXPECT_EQ(got, expected) << "round " << round;
        const auto events = harness.app().events();
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back().name, "ollama-done");
        // Without a requestId in the call the member is still present, as null.
        EXPECT_EQ(events.back().payload, (json{ { "requestId", nullptr }, { "sessionId", "s1" } }));
        EXPECT_EQ(harness.app().events_named("ollama-done").size(), 1U);
    }
}

TEST_F(ChatStream, EveryPayloadEchoesSessionAndRequestIds)
{
    ASSERT_EQ(harness.call("ollama_chat_stream", stream_args({ { "requestId", "r-1" }, { "sessionId", "s-9" } })),
        json(nullptr));
    const auto events = harness.app().events();
    // Asks for at least a delta and an ending, so the loop below cannot pass on an empty list. No
    // reply was scripted; the text comes from the fake server's own default answer.
    ASSERT_GE(events.size(), 2U);
    for (const auto& event : events) {
        EXPECT_EQ(event.payload.at("sessionId"), "s-9");
        EXPECT_EQ(event.payload.at("requestId"), "r-1");
    }
    EXPECT_EQ(events.front().payload, (json{ { "delta", "Hello" }, { "requestId", "r-1" }, { "sessionId", "s-9" } }));
}

// One scripted failure: the replies queued for the two endpoints, the deltas that still reach the
// page before it, the kind reported, and the requests expected at both endpoints together. That
// number is 2 where a 404 from the chat endpoint leads on to the generate endpoint.
struct FailureCase {
    std::string name;
    std::vector<FakeReply> chat_replies;
    std::vector<FakeReply> generate_replies;
    std::vector<std::string> deltas;
    std::string kind;
    std::size_t requests;
};

TEST_F(ChatStream, FailuresEndWithOneErrorKindAndNoDone)
{
    const std::string two_lines = chat_line("a") + "\n" + chat_line("b") + "\n";
    // The second piece is the first 10 bytes of a line. It never becomes a full line, so it must
    // give no delta, while "a" and "b" before it stay delivered.
    FakeReply cut = FakeReply::stream({ two_lines, chat_line("c").substr(0, 10) });
    cut.cut = true;
    // A 404 on the chat endpoint is not itself reported: the outcome of the generate request
    // decides the kind. A second 404 there ends the attempt, and its text is classified like that
    // of other failures. An error line inside a 200 reply ends the stream at once, so "late" must
    // not appear.
    const std::vector<FailureCase> cases = {
        { "500 with memory text",
            { FakeReply::json(
                500, { { "error", "model requires more system memory (9 GiB) than is available (4 GiB)" } }) },
            {}, {}, "memory_fit", 1 },
        { "500 with empty body", { FakeReply::text(500, "") }, {}, {}, "http", 1 },
        // A failure body without end is searched in its start only, and the request still ends.
        { "500 with memory text without end",
            { FakeReply::endless(500, R"({"error":"model requires more system memory)", " (9 GiB)") }, {}, {},
            "memory_fit", 1 },
        { "503 with garbage without end", { FakeReply::endless(503, "<html>", "<p>busy</p>") }, {}, {}, "http", 1 },
        { "404 then load text without end", { FakeReply::plain_not_found() },
            { FakeReply::endless(500, "error loading model", ".") }, {}, "model_load", 2 },
        { "404 then 404", { FakeReply::plain_not_found() },
            { FakeReply::json(404, { { "error", "llama runner exited" } }) }, {}, "model_load", 2 },
        { "404 then refused", { FakeReply::plain_not_found() }, { FakeReply::close() }, {}, "network", 2 },
        { "closed before head", { FakeReply::close() }, {}, {}, "network", 1 },
        { "body cut mid-answer", { cut }, {}, { "a", "b" }, "network", 1 },
        { "error line inside 200",
            { FakeReply::stream({ two_lines,
                R"({"error":"CUDA error: out of memory"})"
                "\n",
                chat_line("late") + "\n" }) },
            {}, { "a", "b" }, "memory_fit", 1 },
    };
    for (const auto& failure : cases) {
        // Fresh objects per case hide the fixture's, so queued replies, request counts and events
        // do not carry over. They are destroyed in reverse order: the harness first, then the
        // address, and last the server it was talking to.
        test::FakeModelServer server;
        test::ScopedModelServerAddress address(server.address());
        server.set_models({ "m" });
        for (const auto& reply : failure.chat_replies)
            server.queue_reply("POST", "/api/chat", reply);
        for (const auto& reply : failure.generate_replies)
            server.queue_reply("POST", "/api/generate", reply);
        test::CallHarness harness;
        ASSERT_EQ(harness.call("ollama_chat_stream", stream_args({ { "requestId", "f" } })), json(nullptr))
            << failure.name;
        std::vector<std::string> got;
        for (const auto& event : harness.app().events_named("ollama-chunk"))
            got.push_back(event.payload.at("delta").get<std::string>());
        EXPECT_EQ(got, failure.deltas) << failure.name;
        const auto errors = harness.app().events_named("ollama-error");
        ASSERT_EQ(errors.size(), 1U) << failure.name;
        EXPECT_EQ(errors[0].payload, (json{ { "kind", failure.kind }, { "requestId", "f" }, { "sessionId", "s1" } }))
            << failure.name;
        // The error has to be the last event, not merely present, since it is what tells the page
        // that the request is over.
        EXPECT_EQ(harness.app().events().back().name, "ollama-error") << failure.name;
        EXPECT_TRUE(harness.app().events_named("ollama-done").empty()) << failure.name;
        EXPECT_EQ(server.requests_to("/api/chat").size() + server.requests_to("/api/generate").size(), failure.requests)
            << failure.name;
    }
}

TEST_F(ChatStream, AStepThatThrowsEndsWithTheNetworkErrorInsteadOfHanging)
{
    server.set_reply("POST", "/api/chat",
        FakeReply::stream(
            { chat_line("a") + "\n", chat_line("b") + "\n", chat_line("c") + "\n", chat_line("", true) + "\n" }));
    // Makes the delivery of the second delta throw. The event must match in name and whole
    // payload, which is why the request has an id of its own here.
    harness.app().throw_on("ollama-chunk", json{ { "delta", "b" }, { "requestId", "t" }, { "sessionId", "s1" } });
    auto outcome = harness.start("ollama_chat_stream", stream_args({ { "requestId", "t" } }));
    EXPECT_EQ(outcome->wait(5s), json(nullptr));
    // The event that threw is still in the recorded list, so "b" is there; "c" is not, because the
    // stream stopped at the throw.
    EXPECT_EQ(deltas(), (std::vector<std::string>{ "a", "b" }));
    ASSERT_EQ(event_names(), (std::vector<std::string>{ "ollama-chunk", "ollama-chunk", "ollama-error" }));
    EXPECT_EQ(harness.app().events().back().payload,
        (json{ { "kind", "network" }, { "requestId", "t" }, { "sessionId", "s1" } }));
}

TEST_F(ChatStream, ALineWithoutEndPastTheLimitEndsAsANetworkFailure)
{
    // A quarter of the line limit. Five such pieces without a newline make one line of 1.25 times
    // the limit, so the limit is passed during the fifth at the latest.
    const std::string endless(LineSplitter::DEFAULT_MAX_LINE_BYTES / 4, 'x');
    server.set_reply(
        "POST", "/api/chat", FakeReply::stream({ chat_line("a") + "\n", endless, endless, endless, endless, endless }));
    // 80 MB cross the loopback: give a sanitizer build on a small machine its time.
    auto call = harness.start("ollama_chat_stream", stream_args({ { "requestId", "long" } }));
    ASSERT_EQ(call->wait(120s), json(nullptr));
    // The line before the endless one was complete and stays delivered; the overlong one gives one
    // error event and no delta.
    EXPECT_EQ(event_names(), (std::vector<std::string>{ "ollama-chunk", "ollama-error" }));
    EXPECT_EQ(harness.app().events_named("ollama-error").at(0).payload.at("kind"), "network");
}

TEST_F(ChatStream, APageFarBehindStopsTheReadingUntilItCatchesUpAndStopStillWorks)
{
    std::vector<std::string> lines;
    for (int i = 0; i < 50; ++i)
        lines.push_back(chat_line(std::to_string(i)) + "\n");
    lines.push_back(chat_line("", true) + "\n");
    server.set_reply("POST", "/api/chat", FakeReply::stream(lines));
    // One byte over the limit counts as behind. Further down the value is set to exactly the
    // limit, which counts as caught up, so the two settings pin both sides of the boundary.
    harness.app().set_undelivered_event_bytes(PAGE_BACKLOG_LIMIT + 1);
    auto behind = harness.start("ollama_chat_stream", stream_args({ { "requestId", "behind" } }));
    // Being behind does not hold back the request itself, just the reading of its reply.
    ASSERT_TRUE(server.wait_for_requests(1, 5s));
    // That nothing happens can only be seen by waiting a while. A stream that ignored the backlog
    // would have time to deliver events here.
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(harness.app().events().empty()) << "the stream was read while the page was behind";
    harness.app().set_undelivered_event_bytes(PAGE_BACKLOG_LIMIT);
    EXPECT_EQ(behind->wait(5s), json(nullptr));
    EXPECT_EQ(deltas().size(), 50U);
    EXPECT_EQ(event_names().back(), "ollama-done");

    // Behind again before the second request starts, so that the cancel meets a stream paused by
    // the backlog. The backlog is not lowered afterwards: the cancel alone has to end the wait.
    harness.app().set_undelivered_event_bytes(PAGE_BACKLOG_LIMIT + 1);
    auto stopped = harness.start("ollama_chat_stream", stream_args({ { "requestId", "stopped" } }));
    // The server counts requests from its start, so 2 means the second one has arrived.
    ASSERT_TRUE(server.wait_for_requests(2, 5s));
    EXPECT_EQ(harness.call("cancel_ollama_chat", { { "requestId", "stopped" } }), json(nullptr));
    EXPECT_EQ(stopped->wait(2s), json(nullptr));
    // The harness still holds the events of the first request; an unchanged 50 means the second
    // added no delta.
    EXPECT_EQ(deltas().size(), 50U) << "nothing of the stopped request reaches the page";
}

TEST_F(ChatStream, RefusedConnectionIsNetworkError)
{
    server.refuse_connections();
    ASSERT_EQ(harness.call("ollama_chat_stream", stream_args()), json(nullptr));
    // With no connection there is no reply to read, so the error is the one event, and no
    // "ollama-done" follows it.
    ASSERT_EQ(event_names(), std::vector<std::string>{ "ollama-error" });
    EXPECT_EQ(harness.app().events()[0].payload.at("kind"), "network");
}

TEST_F(ChatStream, FallbackStreamsGenerateWithLastUserMessageOnly)
{
    // This 404 makes the command turn to the generate endpoint. It stays set for the second call
    // in this test, which therefore takes the same way.
    server.set_reply("POST", "/api/chat", FakeReply::plain_not_found());
    json args = stream_args({ { "think", true }, { "numCtx", 2048 } });
    // The last message is from the assistant, so taking simply the last entry would be wrong: the
    // prompt must be "last", the newest user text. The think option is set but must be missing
    // from the generate body.
    args["messages"]
        = json::array({ { { "role", "system" }, { "content", "s" } }, { { "role", "user" }, { "content", "first" } },
            { { "role", "user" }, { "content", "last" } }, { { "role", "assistant" }, { "content", "a" } } });
    ASSERT_EQ(harness.call("ollama_chat_stream", args), json(nullptr));
    EXPECT_EQ(deltas(), (std::vector<std::string>{ "Hello", " from", " the", " fake", " model." }));
    EXPECT_EQ(event_names().back(), "ollama-done");
    const auto generate = server.requests_to("/api/generate");
    ASSERT_EQ(generate.size(), 1U);
    EXPECT_EQ(generate[0].body,
        R"({"keep_alive":"5m","model":"m","options":{"num_ctx":2048,"temperature":0.7},)"
        R"("prompt":"last","stream":true})");

    args["messages"] = json::array({ { { "role", "system" }, { "content", "s" } } });
    ASSERT_EQ(harness.call("ollama_chat_stream", args), json(nullptr));
    // Both calls left a generate request on the server; back() picks the one without a user
    // message.
    EXPECT_EQ(server.requests_to("/api/generate").back().body,
        R"({"keep_alive":"5m","model":"m","options":{"num_ctx":2048,"temperature":0.7},"prompt":"","stream":true})");
}

class ChatCancel : public test::ChatFixture { };

TEST_F(ChatCancel, StopDuringStalledStreamAnswersNullClosesConnectionAndSendsNothingMore)
{
    FakeReply stalled = FakeReply::stream(
        { chat_line("one") + "\n", chat_line("two") + "\n", chat_line("three") + "\n", chat_line("four") + "\n" });
    // The server sends three lines and holds back the fourth, so the command is waiting for data
    // when the cancel arrives.
    stalled.stall_after = 3;
    server.set_reply("POST", "/api/chat", stalled);

    // Capturing starts before the command and ends after the connection closed, so that log lines
    // written by both the cancel call and the streaming task are caught.
    testing::internal::CaptureStderr();
    auto outcome = harness.start("ollama_chat_stream", stream_args({ { "requestId", "stop-me" } }));
    ASSERT_TRUE(eventually([&] { return deltas().size() == 3; }));
    EXPECT_EQ(harness.call("cancel_ollama_chat", { { "requestId", "stop-me" } }), json(nullptr));
    // Counted as soon as the cancel has answered. The same count after the connection closed shows
    // that no late delta and no ending event slipped out in between.
    const auto events_at_cancel = harness.app().events().size();
    EXPECT_EQ(outcome->wait(2s), json(nullptr));
    EXPECT_TRUE(server.wait_for_client_closes(1, 5s));
    const std::string log = testing::internal::GetCapturedStderr();

    EXPECT_EQ(harness.app().events().size(), events_at_cancel);
    EXPECT_EQ(event_names(), (std::vector<std::string>{ "ollama-chunk", "ollama-chunk", "ollama-chunk" }));
    EXPECT_NE(log.find("[Tolvane ollama] cancel signalled - request_id=stop-me\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[Tolvane chat] cancelled by user - request_id=stop-me\n"), std::string::npos) << log;
    // Cancelling an id that has already ended is no error; it answers null as before.
    EXPECT_EQ(harness.call("cancel_ollama_chat", { { "requestId", "stop-me" } }), json(nullptr));
}

TEST_F(ChatCancel, StopBeforeResponseHeadClosesConnection)
{
    server.set_reply("POST", "/api/chat", FakeReply::hang());
    auto outcome = harness.start("ollama_chat_stream", stream_args({ { "requestId", "no-head" } }));
    // Waits until the server has the request, so the cancel hits the wait for the response head
    // and not an earlier step.
    ASSERT_TRUE(server.wait_for_requests(1, 5s));
    EXPECT_EQ(harness.call("cancel_ollama_chat", { { "requestId", "no-head" } }), json(nullptr));
    EXPECT_EQ(outcome->wait(2s), json(nullptr));
    EXPECT_TRUE(server.wait_for_client_closes(1, 5s));
    // A cancelled request ends without "ollama-done" and without "ollama-error"; the page learns
    // of it from the answer to the call.
    EXPECT_TRUE(harness.app().events().empty());
}

TEST_F(ChatCancel, StopRightAfterStartBeforeTheTaskRanIsNotLost)
{
    server.set_reply("POST", "/api/chat", FakeReply::hang());
    std::shared_ptr<test::CallOutcome> outcome;
    {
        // The number has to equal the runtime's task threads. With fewer threads the constructor
        // would wait for ever, because each held task blocks one; with more, a free thread could
        // run the chat task before the cancel.
        test::BusyRuntime busy(harness.runtime(), 4);
        outcome = harness.start("ollama_chat_stream", stream_args({ { "requestId", "early" } }));
        // The cancel comes while the chat task cannot run yet, so the id must already be known
        // when start returns. If the task itself registered it, this cancel would find nothing and
        // the hanging reply would keep the request open.
        EXPECT_EQ(harness.call("cancel_ollama_chat", { { "requestId", "early" } }), json(nullptr));
        EXPECT_FALSE(outcome->answered());
    }
    // The held threads were released at the end of the block; the task now runs, finds itself
    // cancelled and answers.
    EXPECT_EQ(outcome->wait(2s), json(nullptr));
    EXPECT_TRUE(harness.app().events().empty());
}

TEST_F(ChatCancel, SecondRequestUnderSameIdStaysStoppableAfterTheFirstEnds)
{
    // Replies are handed out in the order they were queued: the first request gets a short stream
    // with pauses, the second one gets no response head at all. The wait for request 1 before the
    // second start keeps them from swapping.
    server.queue_reply("POST", "/api/chat",
        FakeReply::lines({ json::parse(chat_line("first")), json::parse(chat_line("", true)) }, 20ms));
    server.queue_reply("POST", "/api/chat", FakeReply::hang());
    auto first = harness.start("ollama_chat_stream", stream_args({ { "requestId", "dup" }, { "sessionId", "a" } }));
    ASSERT_TRUE(server.wait_for_requests(1, 5s));
    auto second = harness.start("ollama_chat_stream", stream_args({ { "requestId", "dup" }, { "sessionId", "b" } }));
    ASSERT_TRUE(server.wait_for_requests(2, 5s));

    EXPECT_EQ(first->wait(5s), json(nullptr));
    // The first request has ended and cleaned up after itself. If that cleanup removed the entry
    // by id alone, it would take away the second request's entry and the cancel below would have
    // no effect.
    EXPECT_FALSE(second->answered());
    EXPECT_EQ(harness.call("cancel_ollama_chat", { { "requestId", "dup" } }), json(nullptr));
    EXPECT_EQ(second->wait(2s), json(nullptr));

    const auto done = harness.app().events_named("ollama-done");
    ASSERT_EQ(done.size(), 1U);
    EXPECT_EQ(done[0].payload.at("sessionId"), "a");
    // The second request never got a reply and was then cancelled, so no event may carry its
    // session "b".
    for (const auto& event : harness.app().events())
        EXPECT_EQ(event.payload.at("sessionId"), "a");
}

TEST_F(ChatCancel, RequestWithoutIdIsNeverRegistered)
{
    // The pauses keep the stream open for a while, so that the cancel is sent while it is still
    // running.
    FakeReply slow = FakeReply::lines({ json::parse(chat_line("x")), json::parse(chat_line("", true)) }, 30ms);
    server.set_reply("POST", "/api/chat", slow);
    auto outcome = harness.start("ollama_chat_stream", stream_args());
    ASSERT_TRUE(server.wait_for_requests(1, 5s));
    testing::internal::CaptureStderr();
    EXPECT_EQ(harness.call("cancel_ollama_chat", { { "requestId", "" } }), json(nullptr));
    // No log line means that no request was found to signal; the stream then runs to its normal
    // end.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(outcome->wait(5s), json(nullptr));
    EXPECT_EQ(event_names(), (std::vector<std::string>{ "ollama-chunk", "ollama-done" }));
}

} // namespace
} // namespace tolvane
