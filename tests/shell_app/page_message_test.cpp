#include "commands/command_table.hpp"
#include "shell/page_message.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tolvane::shell {
namespace {

constexpr const char* INVALID = "invalid page call: expected {cmd, args}";

// A piece of text with everything JSON escapes or UTF-8 spells in more than one byte: quotes,
// backslashes, control characters, NUL, two-byte, three-byte and non-BMP characters.
constexpr const char* PIECE_SCRIPT = R"js("q\"b\\n\n\t\u0000\u001fé€😀\ufffd")js";
const std::string PIECE = std::string("q\"b\\n\n\t") + std::string(1, '\0') + "\x1f" + "é€😀\xEF\xBF\xBD";

class PageMessageTest : public ::testing::Test {
protected:
    void TearDown() override { g_object_unref(m_context); }

    std::expected<PageMessage, std::string> read(const std::string& script)
    {
        JSCValue* message = jsc_context_evaluate(m_context, ("(" + script + ")").c_str(), -1);
        auto call = read_page_message(message, &bulk_text_key);
        g_object_unref(message);
        return call;
    }

    JSCContext* m_context = jsc_context_new();
};

TEST_F(PageMessageTest, ReadsEveryShapeAsItsJsonTextReads)
{
    struct Case {
        std::string script;
        std::string name;
        nlohmann::json args;
    };
    const Case cases[] = {
        { "{cmd: 'get_system_ram_gb', args: {extra: [1, 'two', null, 2.5]}}", "get_system_ram_gb",
            { { "extra", { 1, "two", nullptr, 2.5 } } } },
        { "{cmd: 'get_system_ram_gb'}", "get_system_ram_gb", nlohmann::json::object() },
        { "{cmd: 'save_chats', args: null}", "save_chats", nlohmann::json::object() },
        { "{cmd: 'save_chats', args: ['data']}", "save_chats", { "data" } },
        { "{cmd: 'save_chats', args: {data: 5}}", "save_chats", { { "data", 5 } } },
        { "{cmd: 'save_chats', args: {data: undefined, keepUnreadable: true}}", "save_chats",
            { { "keepUnreadable", true } } },
        { "{cmd: 'save_chats', args: {data: '', keepUnreadable: false, more: {a: [1]}}}", "save_chats",
            { { "data", "" }, { "keepUnreadable", false }, { "more", { { "a", { 1 } } } } } },
        { std::string("{cmd: 'save_documents', args: {data: ") + PIECE_SCRIPT + "}}", "save_documents",
            { { "data", PIECE } } },
        { std::string("{cmd: 'path.dirname', args: {path: ") + PIECE_SCRIPT + "}}", "path.dirname",
            { { "path", PIECE } } },
        { "{cmd: 'Command with \"quotes\"', args: {}}", "Command with \"quotes\"", nlohmann::json::object() },
    };
    for (const auto& c : cases) {
        auto call = read(c.script);
        ASSERT_TRUE(call) << c.script << ": " << call.error();
        EXPECT_EQ(call->name, c.name) << c.script;
        EXPECT_EQ(call->args, c.args) << c.script;
    }
}

TEST_F(PageMessageTest, ABulkTextArrivesWholeBesideTheOtherArguments)
{
    auto call = read(std::string("globalThis.sent = {cmd: 'save_chats', args: {keepUnreadable: true, data: ")
        + PIECE_SCRIPT + ".repeat(200000), later: 'x'}}");
    ASSERT_TRUE(call) << call.error();
    JSCValue* skipped = jsc_context_evaluate(m_context, "sent.args.data === ''", -1);
    EXPECT_TRUE(jsc_value_to_boolean(skipped)) << "the text was taken from the script value, not from its JSON";
    g_object_unref(skipped);
    std::string expected;
    for (int i = 0; i < 200000; ++i)
        expected += PIECE;
    EXPECT_EQ(call->name, "save_chats");
    ASSERT_TRUE(call->args["data"].is_string());
    EXPECT_TRUE(call->args["data"].get_ref<const std::string&>() == expected) << "the text must arrive unchanged";
    call->args.erase("data");
    EXPECT_EQ(call->args, nlohmann::json({ { "keepUnreadable", true }, { "later", "x" } }));
}

TEST_F(PageMessageTest, WhatJsonCannotCarryIsAnInvalidCallWhereverItIs)
{
    for (const std::string script : {
             "'save_chats'",
             "null",
             "[1, 2]",
             "{args: {data: 'x'}}",
             "{cmd: 5, args: {}}",
             R"({cmd: 'save_chats', args: {data: 'before \ud800 after'}})",
             R"({cmd: 'save_chats', args: {data: 'ends on a high half \ud83d'}})",
             R"({cmd: 'save_chats', args: {data: 'x', keepUnreadable: '\udc00'}})",
             R"({cmd: 'save_chats\ud800', args: {data: 'x'}})",
             R"({cmd: 'get_system_ram_gb', args: {path: '\udfff'}})",
         }) {
        auto call = read(script);
        ASSERT_FALSE(call) << script << " read as " << call->name << " " << call->args.dump();
        EXPECT_EQ(call.error(), INVALID) << script;
    }
}

} // namespace
} // namespace tolvane::shell
