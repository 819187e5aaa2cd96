/*
 * Checks how JSON command arguments are turned into typed values and which error text a bad
 * argument gives. Each `arg::` spec names a key and reads it from a `CommandArgs`; `read_args`
 * applies several in order and gives all the values or the first error. The texts are compared
 * literally, so rewording one in the reader breaks these tests. `take_text` differs in that it
 * moves the string out of the arguments.
 */
#include "commands/arg_reader.hpp"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

using nlohmann::json;

// Gives `<ok>` when the read succeeds, so a bad value that is wrongly accepted shows up as an
// ordinary text mismatch and `error()` is never called on a success.
std::string error_of(const json& args, auto spec)
{
    auto value = spec.read(CommandArgs("cmd", args));
    return value ? std::string("<ok>") : value.error();
}

// The specs are of different types, so each case hides its own behind a std::function from JSON to
// error text; that lets them share one table.
struct ErrorCase {
    const char* label;
    json args;
    std::function<std::string(const json&)> read;
    std::string expected;
};

// Separates a wrong kind from a wrong range: 1.5 for a u32 is an `invalid type`, while -1 and
// 4294967296, one past the largest u32, are an `invalid value`.
TEST(ArgReader, RejectsWrongKindsWithTheCallersErrorTexts)
{
    // This start is common to all the cases, which is why each of them uses the key `k` and
    // `error_of` the command `cmd`.
    const std::string p = "invalid args `k` for command `cmd`: ";
    const std::vector<ErrorCase> cases = {
        { "text absent", json::object(), [](const json& a) { return error_of(a, arg::Text{ "k" }); },
            p + "command cmd missing required key k" },
        { "text null", { { "k", nullptr } }, [](const json& a) { return error_of(a, arg::Text{ "k" }); },
            p + "invalid type: null, expected a string" },
        { "text number", { { "k", 5 } }, [](const json& a) { return error_of(a, arg::Text{ "k" }); },
            p + "invalid type: integer `5`, expected a string" },
        { "bool as string", { { "k", "true" } }, [](const json& a) { return error_of(a, arg::OptBool{ "k" }); },
            p + "invalid type: string \"true\", expected a boolean" },
        { "u32 too large", { { "k", 4294967296LL } }, [](const json& a) { return error_of(a, arg::OptU32{ "k" }); },
            p + "invalid value: integer `4294967296`, expected u32" },
        { "u32 negative", { { "k", -1 } }, [](const json& a) { return error_of(a, arg::OptU32{ "k" }); },
            p + "invalid value: integer `-1`, expected u32" },
        { "u32 fraction", { { "k", 1.5 } }, [](const json& a) { return error_of(a, arg::OptU32{ "k" }); },
            p + "invalid type: floating point `1.5`, expected u32" },
        { "u64 negative", { { "k", -1 } }, [](const json& a) { return error_of(a, arg::U64{ "k" }); },
            p + "invalid value: integer `-1`, expected u64" },
        { "u64 fraction", { { "k", 1.5 } }, [](const json& a) { return error_of(a, arg::U64{ "k" }); },
            p + "invalid type: floating point `1.5`, expected u64" },
        { "u64 null", { { "k", nullptr } }, [](const json& a) { return error_of(a, arg::U64{ "k" }); },
            p + "invalid type: null, expected u64" },
        { "number as string", { { "k", "1" } }, [](const json& a) { return error_of(a, arg::OptNumber{ "k" }); },
            p + "invalid type: string \"1\", expected f64" },
        { "byte 256", { { "k", { 1, 256 } } }, [](const json& a) { return error_of(a, arg::Bytes{ "k" }); },
            p + "invalid value: integer `256`, expected u8" },
        { "byte -1", { { "k", { -1 } } }, [](const json& a) { return error_of(a, arg::Bytes{ "k" }); },
            p + "invalid value: integer `-1`, expected u8" },
        { "messages not a list", { { "k", "hi" } }, [](const json& a) { return error_of(a, arg::ChatMessages{ "k" }); },
            p + "invalid type: string \"hi\", expected a sequence" },
        { "message without content", { { "k", { { { "role", "user" } } } } },
            [](const json& a) { return error_of(a, arg::ChatMessages{ "k" }); }, p + "missing field `content`" },
        { "message content number", { { "k", { { { "role", "user" }, { "content", 3 } } } } },
            [](const json& a) { return error_of(a, arg::ChatMessages{ "k" }); },
            p + "invalid type: integer `3`, expected a string" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.read(c.args), c.expected) << c.label;
}

TEST(ArgReader, AcceptsEveryKindAndTreatsNullOptionalsAsAbsent)
{
    // Uses the largest values that still fit: 4294967295 for u32, 18446744073709551615 for u64 and
    // 255 for a byte. The integer 1 must be accepted as a floating-point number, and both the
    // unknown key `unused` and the message's `extra` must be ignored.
    const json args = { { "text", "hé" }, { "nullBool", nullptr }, { "u32", 4294967295LL }, { "temperature", 1 },
        { "size", 18446744073709551615ULL }, { "bytes", { 0, 255 } },
        { "messages", { { { "role", "user" }, { "content", "q" }, { "extra", 1 } } } }, { "unused", "ignored" } };
    auto values = read_args(CommandArgs("cmd", args), arg::Text{ "text" }, arg::OptBool{ "nullBool" },
        arg::OptBool{ "absent" }, arg::OptU32{ "u32" }, arg::OptNumber{ "temperature" }, arg::U64{ "size" },
        arg::Bytes{ "bytes" }, arg::ChatMessages{ "messages" }, arg::OptText{ "absentText" });
    ASSERT_TRUE(values) << values.error();
    // The values come in the order of the specs above, so a spec added or moved there needs the
    // same change in these names.
    auto [text, null_bool, absent, u32, temperature, size, bytes, messages, absent_text] = *values;
    EXPECT_EQ(text, "hé");
    EXPECT_FALSE(null_bool);
    EXPECT_FALSE(absent);
    EXPECT_EQ(u32, 4294967295U);
    EXPECT_EQ(temperature, 1.0);
    EXPECT_EQ(size, 18446744073709551615ULL);
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{ 0, 255 }));
    EXPECT_EQ(messages, (std::vector<ChatMsg>{ { "user", "q" } }));
    EXPECT_FALSE(absent_text);
}

TEST(ArgReader, FirstFailingArgumentInReadingOrderDecides)
{
    const json args = { { "modifiedMs", "wrong" } };
    // Both keys are missing, so the error shows which was read first. The bad `modifiedMs` has no
    // spec here and plays no part.
    auto values = read_args(CommandArgs("lookup_doc_chunks", args), arg::Text{ "path" }, arg::U64{ "fileSize" });
    ASSERT_FALSE(values);
    EXPECT_EQ(values.error(),
        "invalid args `path` for command `lookup_doc_chunks`: command lookup_doc_chunks "
        "missing required key path");

    // Here two arguments are wrong, `fileSize` missing and `modifiedMs` a string; the one listed
    // first among the specs must be reported.
    auto second = read_args(CommandArgs("lookup_doc_chunks", { { "path", "/a" }, { "modifiedMs", "x" } }),
        arg::Text{ "path" }, arg::U64{ "fileSize" }, arg::U64{ "modifiedMs" });
    ASSERT_FALSE(second);
    EXPECT_NE(second.error().find("`fileSize`"), std::string::npos);
}

TEST(ArgReader, BytesPayloadFailsRequiredAndOptionalArguments)
{
    // With a bytes payload there are no keys to look up, so even an optional argument is an error
    // here and isn't treated as absent.
    const auto args = CommandArgs::bytes_payload("save_chats");
    const std::string expected = "invalid args `data` for command `save_chats`: command save_chats expected a value "
                                 "for key data but the IPC call used a bytes payload";
    EXPECT_EQ(arg::Text{ "data" }.read(args).error(), expected);
    EXPECT_EQ(arg::OptText{ "data" }.read(args).error(), expected);
}

TEST(ArgReader, TakenTextLeavesTheArgumentsWithoutItsCharactersAndFailsAsTextDoes)
{
    // Long enough to be stored on the heap. A short string may keep its characters inside the
    // object itself, and then even a true move would change their address.
    const std::string large(1'000'000, 'x');
    CommandArgs args("save_chats", { { "data", large } });
    // Noted before the move and later compared only as an address, never read through.
    const char* characters = args.find("data")->get_ref<const std::string&>().data();
    auto taken = take_text(args, "data");
    ASSERT_TRUE(taken);
    EXPECT_EQ(*taken, large);
    EXPECT_EQ(taken->data(), characters) << "the text was copied, not moved";

    for (const json& bad : { json::object(), json{ { "data", nullptr } }, json{ { "data", 5 } } }) {
        CommandArgs wrong("save_chats", bad);
        // Both operands use the same `wrong`, and C++ doesn't fix which is evaluated first, so a
        // failing `take_text` has to leave the arguments unchanged.
        EXPECT_EQ(take_text(wrong, "data").error(), arg::Text{ "data" }.read(wrong).error()) << bad.dump();
    }
    // Kept out of the loop because a bytes payload is built by its own factory and not from a JSON
    // value.
    auto bytes = CommandArgs::bytes_payload("save_chats");
    EXPECT_EQ(take_text(bytes, "data").error(), arg::Text{ "data" }.read(bytes).error());
}

} // namespace
} // namespace tolvane
