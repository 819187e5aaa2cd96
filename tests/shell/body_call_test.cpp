/*
 * Checks calls whose large argument travels as a request body, and the envelopes that carry
 * answers back to the page. A call is read in two steps: the address and length header give a head
 * with the command, its small arguments and the expected length, then the body is checked against
 * that head and joined to the arguments. Some tests stop after these steps, while others dispatch
 * the result through a harness and look at the files or index it leaves behind. The last tests
 * drive the responder directly and collect what it sends.
 */
#include "core/unicode_text.hpp"
#include "db/doc_index.hpp"
#include "shell/body_call.hpp"
#include "shell/page_envelope.hpp"

#include "support/call_harness.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace tolvane::shell {
namespace {

// The shared refusal for a malformed call. An unknown command has its own text that names it.
constexpr const char* INVALID = "invalid page call: expected {cmd, args}";

// Both the method and the origin must fit. A missing origin is accepted with POST, but an empty
// one or the text "null" is a value that differs from the page's origin and is refused. The
// comparison is exact, so a port, a longer host name or upper case also fails.
TEST(BodyCall, OnlyAPostFromThePagesOwnOriginMayCall)
{
    const struct {
        const char* method;
        std::optional<std::string_view> origin;
        bool allowed;
    } cases[] = {
        { "POST", std::nullopt, true },
        { "POST", "tolvane://localhost", true },
        { "GET", std::nullopt, false },
        { "GET", "tolvane://localhost", false },
        { "PUT", "tolvane://localhost", false },
        { "POST", "", false },
        { "POST", "null", false },
        { "POST", "tolvane://localhost:8080", false },
        { "POST", "tolvane://localhost.evil", false },
        { "POST", "http://localhost", false },
        { "POST", "TOLVANE://LOCALHOST", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(body_call_allowed(c.method, c.origin), c.allowed) << c.method << " " << c.origin.value_or("(none)");
}

// A navigation to a call's address would replace the page with the call's answer.
TEST(BodyCall, NoNavigationReachesTheCallAddressHoweverItIsSpelled)
{
    // What counts is the path as it reads after decoding: "%5F%5Fcall" is "__call", "%2F" acts as
    // a slash, and repeated slashes do not hide it. The name must be the whole first segment, so
    // "/__callback/..." and "/assets/__call/..." stay reachable, as does the same text inside a
    // query or fragment. An unknown command is blocked as well, since the rule looks at the
    // address and not at the command list.
    const struct {
        const char* uri;
        bool allowed;
    } cases[] = {
        { "tolvane://localhost", true },
        { "tolvane://localhost/", true },
        { "tolvane://localhost/index.html?x=1#top", true },
        { "tolvane://localhost/__call", true },
        { "tolvane://localhost/__callback/save_chats", true },
        { "tolvane://localhost/assets/__call/save_chats", true },
        { "tolvane://localhost/?/__call/save_chats", true },
        { "tolvane://localhost/#/__call/save_chats", true },
        { "tolvane://localhost/__call/save_chats", false },
        { "tolvane://localhost/__call/save_chats?%7B%22keepUnreadable%22%3Atrue%7D", false },
        { "tolvane://localhost/__call/save_chats#top", false },
        { "tolvane://localhost/__call/", false },
        { "tolvane://localhost/__call/no_such_command", false },
        { "tolvane://localhost/%5F%5Fcall/save_chats", false },
        { "tolvane://localhost/%5f%5fcall/save_chats", false },
        { "tolvane://localhost/__call%2Fsave_chats", false },
        { "tolvane://localhost//__call/save_chats", false },
        { "tolvane://localhost///__call//save_chats", false },
        { "tolvane://localhost.evil/", false },
        { "http://localhost/", false },
        { "about:blank", false },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(may_navigate_to(c.uri), c.allowed) << c.uri;
        // Ties the two functions together: an address recognised as a call must be refused as a
        // navigation, even if a row in the table were marked wrongly.
        if (is_body_call(c.uri)) {
            EXPECT_FALSE(may_navigate_to(c.uri)) << "a call's address: " << c.uri;
        }
    }
}

TEST(BodyCall, ReadsTheCommandAndItsOtherArgumentsFromTheAddress)
{
    // The query, once percent-decoded, is a JSON object with the small arguments. No query and a
    // bare "?" both give an empty object.
    const struct {
        std::string uri;
        std::string name;
        nlohmann::json args;
        BodyKind kind;
    } cases[] = {
        { "tolvane://localhost/__call/save_chats", "save_chats", nlohmann::json::object(), BodyKind::Text },
        { "tolvane://localhost/__call/save_ai_edit_presets?", "save_ai_edit_presets", nlohmann::json::object(),
            BodyKind::Text },
        { "tolvane://localhost/__call/save_workspace_chats?%7B%22keepUnreadable%22%3Atrue%7D", "save_workspace_chats",
            { { "keepUnreadable", true } }, BodyKind::Text },
        // A path with a question mark, a hash and characters outside ASCII, as encodeURIComponent writes it.
        { "tolvane://localhost/__call/write_binary_file?%7B%22path%22%3A%22%2Fhome%2Fu%2FPl%C3%A4n%3F%20%23"
          "1%F0%9F%98%80.docx%22%7D",
            "write_binary_file", { { "path", "/home/u/Plän? #1😀.docx" } }, BodyKind::Bytes },
    };
    for (const auto& c : cases) {
        const auto head = read_body_call_head(c.uri, "12");
        ASSERT_TRUE(head) << c.uri << ": " << head.error();
        // Reading the head just records the length from the header. There is no body yet to
        // compare it with; that happens in body_call_args.
        EXPECT_EQ(head->body_length, 12U);
        EXPECT_EQ(head->name, c.name);
        EXPECT_EQ(head->args, c.args) << c.uri;
        // The key under which the body will later join the arguments. The kind decides whether it
        // arrives there as a text or as binary data.
        EXPECT_EQ(head->body_key, "data");
        EXPECT_EQ(head->body_kind, c.kind) << c.uri;
    }
}

TEST(BodyCall, RefusesWithTheTextItsEnvelopeCarries)
{
    // Rows that leave out the length get "0", so they fail for their address alone. The others
    // have a good address and a bad length: absent, empty, with trailing letters, negative or with
    // a leading space. Among the queries, "[1]" is valid JSON but not an object, and one that
    // names "data" would collide with the key reserved for the body. "%G1" and "%4" follow a
    // complete "{}" and still spoil the call.
    const struct {
        std::string uri;
        std::string error;
        std::optional<std::string_view> length = "0";
    } cases[] = {
        { "tolvane://localhost/__call/no_such_command", "Command no_such_command not found" },
        { "tolvane://localhost/__call/save_chats", INVALID, std::nullopt },
        { "tolvane://localhost/__call/save_chats", INVALID, "" },
        { "tolvane://localhost/__call/save_chats", INVALID, "12x" },
        { "tolvane://localhost/__call/save_chats", INVALID, "-1" },
        { "tolvane://localhost/__call/save_chats", INVALID, " 12" },
        // Commands without a large argument go as script messages only.
        { "tolvane://localhost/__call/load_chats", "Command load_chats not found" },
        { "tolvane://localhost/__call/event.listen", "Command event.listen not found" },
        { "tolvane://localhost/__call/", "Command  not found" },
        { "tolvane://localhost/__call/save_chats?not%20json", INVALID },
        { "tolvane://localhost/__call/save_chats?%5B1%5D", INVALID },
        { "tolvane://localhost/__call/save_chats?%7B%22data%22%3A%22%22%7D", INVALID },
        { "tolvane://localhost/__call/save_chats?%7B%7D%G1", INVALID },
        { "tolvane://localhost/__call/save_chats?%7B%7D%4", INVALID },
        { "tolvane://localhost/index.html", INVALID },
        { "tolvane://localhostx/__call/save_chats", INVALID },
    };
    for (const auto& c : cases) {
        const auto head = read_body_call_head(c.uri, c.length);
        ASSERT_FALSE(head) << c.uri;
        EXPECT_EQ(head.error(), c.error) << c.uri;
    }
}

TEST(BodyCall, TheBodyJoinsTheArgumentsByteForByte)
{
    // Holds the 256 byte values once each, so a step that treats the body as text, stops at NUL or
    // changes line ends would show up.
    std::string every_byte;
    for (int b = 0; b < 256; ++b)
        every_byte.push_back(static_cast<char>(b));

    // As the page counts it: 😀 is two UTF-16 units, é and € one each, NUL one.
    const std::string store = std::string("[{\"title\":\"é€😀\\u0000\"}]") + std::string(1, '\0');
    // The header says 25 although the text is 30 bytes long: 11 units up to the title, 2 for é and
    // €, 2 for 😀, 6 for the escape written out, 3 to close and 1 for the final NUL. A count in
    // bytes would refuse this body.
    auto text_head
        = read_body_call_head("tolvane://localhost/__call/save_chats?%7B%22keepUnreadable%22%3Afalse%7D", "25");
    ASSERT_TRUE(text_head);
    const auto text_args = body_call_args(*text_head, store);
    ASSERT_TRUE(text_args) << text_args.error();
    EXPECT_EQ(*text_args, (nlohmann::json{ { "keepUnreadable", false }, { "data", store } }));

    // For a command that takes bytes the length is a plain byte count, here 256, and the content
    // need not be valid text.
    auto bytes_head
        = read_body_call_head("tolvane://localhost/__call/write_binary_file?%7B%22path%22%3A%22%2Ft%22%7D", "256");
    ASSERT_TRUE(bytes_head);
    const auto bytes_args = body_call_args(*bytes_head, every_byte);
    ASSERT_TRUE(bytes_args) << bytes_args.error();
    // Must hold before the next line, because get_binary throws when the value is of another type.
    ASSERT_TRUE((*bytes_args)["data"].is_binary());
    const std::vector<std::uint8_t>& bytes = (*bytes_args)["data"].get_binary();
    EXPECT_EQ(bytes, std::vector<std::uint8_t>(every_byte.begin(), every_byte.end()));
    EXPECT_EQ((*bytes_args)["path"], "/t");
}

// The head is accepted in each row and the refusal comes when the body is joined, before a command
// could run. The bodies measure 0, 3 and 4 UTF-16 units and 12 bytes against the claimed 2, 4, 2
// and 13. The two emoji are the telling case: they are two characters, so counting characters
// instead of units would let them pass.
TEST(BodyCall, ABodyLostOrCutShortOnItsWayIsRefusedNotSaved)
{
    const std::string cut = "invalid page call: the body is not the length the page sent";
    const struct {
        const char* uri;
        const char* length;
        std::string body;
    } cases[] = {
        { "tolvane://localhost/__call/save_chats", "2", "" },
        { "tolvane://localhost/__call/save_chats", "4", "[{}" },
        { "tolvane://localhost/__call/save_chats", "2", "😀😀" },
        { "tolvane://localhost/__call/write_binary_file?%7B%22path%22%3A%22%2Ft%22%7D", "13", "twelve bytes" },
    };
    for (const auto& c : cases) {
        auto head = read_body_call_head(c.uri, c.length);
        ASSERT_TRUE(head) << c.uri;
        const auto args = body_call_args(*head, c.body);
        ASSERT_FALSE(args) << c.uri << " " << c.body;
        EXPECT_EQ(args.error(), cut);
    }
}

TEST(BodyCall, ADocumentsTextAndChunkListArriveUnderTheirKeysSplitWhereThePageSaid)
{
    // As the page counts it: 😀 is two UTF-16 units, é one, NUL one.
    const std::string text = std::string("a\0é😀", 8);
    const std::string chunks = R"(["a\u0000é😀"])";
    const std::string uri = "tolvane://localhost/__call/store_doc_chunks?%7B%22path%22%3A%22%2Fd%2Fa.txt%22%7D";
    // Both counts are in UTF-16 units: 5 for the text, and 14 for the chunk list, where the escape
    // is six plain characters. The split "5" therefore has to land on byte 8 of the joined body.
    const std::string total = std::to_string(5 + 14);
    auto head = read_body_call_head(uri, total, "5");
    ASSERT_TRUE(head) << head.error();
    const auto args = body_call_args(*head, text + chunks);
    ASSERT_TRUE(args) << args.error();
    EXPECT_EQ(*args, (nlohmann::json{ { "path", "/d/a.txt" }, { "fullText", text }, { "chunksJson", chunks } }));

    // A split that falls between the halves of 😀, or past the end, means the body is not what was sent.
    for (const char* split : { "4", "20" }) {
        // The head accepts both splits, even 20 with a total of 19. They are judged when the body
        // is there, so a caller must check the second step too.
        auto cut = read_body_call_head(uri, total, split);
        ASSERT_TRUE(cut);
        const auto refused = body_call_args(*cut, text + chunks);
        ASSERT_FALSE(refused) << split;
        EXPECT_EQ(refused.error(), "invalid page call: the body is not the length the page sent");
    }
    // Without the split, or naming one of the texts in the address, the call is not one of the page's.
    EXPECT_EQ(read_body_call_head(uri, total).error(), INVALID);
    // A split that is present but not a number is refused while reading the head, like a missing
    // one.
    EXPECT_EQ(read_body_call_head(uri, total, "x").error(), INVALID);
    EXPECT_EQ(
        read_body_call_head("tolvane://localhost/__call/store_doc_chunks?%7B%22chunksJson%22%3A%22%22%7D", "0", "0")
            .error(),
        INVALID);
}

// These commands take their arguments from the address and use the body route for the sake of the
// large answer. With an empty body no extra key is added to the arguments. A body of one byte is
// refused although its length matches the header, because the command has no key to put it under.
TEST(BodyCall, AReadThatAnswersMegabytesIsCalledWithAnEmptyBodyOnly)
{
    for (const char* name : { "read_text_file", "get_doc_chunk_rows", "lookup_doc_chunks" }) {
        const std::string uri
            = std::string("tolvane://localhost/__call/") + name + "?%7B%22path%22%3A%22%2Fd%2Fa.txt%22%7D";
        auto head = read_body_call_head(uri, "0");
        ASSERT_TRUE(head) << name << ": " << head.error();
        const auto args = body_call_args(*head, "");
        ASSERT_TRUE(args) << name;
        EXPECT_EQ(*args, (nlohmann::json{ { "path", "/d/a.txt" } })) << name;

        auto with_body = read_body_call_head(uri, "1");
        ASSERT_TRUE(with_body);
        EXPECT_FALSE(body_call_args(*with_body, "x")) << name;
    }
}

TEST(BodyCall, AnExportSentAsABodyIsWrittenUnchangedOffTheCallersThread)
{
    test::TempDir temp;
    std::string every_byte;
    for (int b = 0; b < 256 * 4; ++b)
        every_byte.push_back(static_cast<char>(b % 256));
    const auto target = temp.path() / "Plan.docx";
    // The address carries no path here. The test sets it on the head afterwards, which avoids
    // percent-encoding the temporary folder's name.
    auto head = read_body_call_head("tolvane://localhost/__call/write_binary_file", std::to_string(every_byte.size()));
    ASSERT_TRUE(head);
    head->args["path"] = target.string();

    test::CallHarness harness;
    // The head is passed without a move, so it can be used again below with another path.
    const auto written = harness.call("write_binary_file", *body_call_args(*head, every_byte));
    ASSERT_TRUE(written) << written.error();
    // A successful write answers with a JSON null, which is different from a failed call.
    EXPECT_EQ(*written, nullptr);
    std::ifstream file(target, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), every_byte);

    // The folder "missing" does not exist and the command does not create it, so the system's own
    // error text is what reaches the caller.
    head->args["path"] = (temp.path() / "missing" / "Plan.docx").string();
    const auto failed = harness.call("write_binary_file", *body_call_args(*head, every_byte));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "No such file or directory");
}

// A body call as the window routes it: the address and length header read, the body joined to the
// arguments, the command dispatched; or the refusal of the first step that fails.
CommandResult call_with_body(test::CallHarness& harness, const std::string& uri, const std::string& body,
    std::optional<std::string> split = std::nullopt)
{
    // The length is counted from the body itself, so the header agrees with it. Tests that send
    // bad bytes can then expect a refusal for the encoding and not for the length.
    auto head = read_body_call_head(uri, std::to_string(unicode::utf16_length(body)), split);
    if (!head)
        return std::unexpected(head.error());
    // Copied out first, because the head is moved into the next call and its name must not be read
    // after that.
    std::string name = head->name;
    auto args = body_call_args(std::move(*head), body);
    if (!args)
        return std::unexpected(args.error());
    return harness.call(name, std::move(*args));
}

std::string file_bytes(const std::filesystem::path& file)
{
    // Binary mode keeps line ends as they are. A file that cannot be opened gives an empty string,
    // which a comparison with the expected text then reports.
    std::ifstream in(file, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), {} };
}

// Bytes that are not UTF-8 (sent by a script as bytes rather than as a text) would make a store that
// no load can read again: the save is refused and the store keeps what it held.
TEST(BodyCall, AStoreSaveWhoseBytesAreNotUtf8IsRefusedAndTheStoreKeepsItsText)
{
    const std::string not_utf8 = "invalid page call: the body is not valid UTF-8 text";
    const struct {
        const char* save;
        const char* load;
        const char* file;
    } stores[] = {
        { "save_chats", "load_chats", "quick_chats.json" },
        { "save_workspace_chats", "load_workspace_chats", "workspace_chats.json" },
        { "save_documents", "load_documents", "workspace_documents.json" },
        { "save_ai_edit_presets", "load_ai_edit_presets", "ai_edit_presets.json" },
    };
    const char* bodies[] = {
        "[\"caf\xE9\"]", // Latin-1
        "[\"\xF0\x9F\x98\"]", // a character cut short
        "[\"\xED\xA0\xBD\"]", // a surrogate half, encoded
        "[\"\xC0\xAF\"]", // an overlong slash
        "[\"\xF4\x90\x80\x80\"]", // beyond U+10FFFF
    };
    // Declared before the harness and so destroyed after it: the data folder is still there while
    // the harness shuts down.
    test::ScopedDataHome home;
    test::CallHarness harness;
    // Valid text with a two-byte and a four-byte character, so the check must let real UTF-8
    // through and not just ASCII.
    const std::string old_text = "[{\"title\":\"caf\xC3\xA9 \xF0\x9F\x98\x80\"}]";
    for (const auto& store : stores) {
        // The good save comes first. Without it, a refusal that wiped the store could not be told
        // from one that left it alone.
        const auto saved = call_with_body(harness, std::string("tolvane://localhost/__call/") + store.save, old_text);
        ASSERT_TRUE(saved) << store.save << ": " << saved.error();
        for (const char* body : bodies) {
            const auto refused = call_with_body(harness, std::string("tolvane://localhost/__call/") + store.save, body);
            ASSERT_FALSE(refused) << store.save << " saved " << body;
            EXPECT_EQ(refused.error(), not_utf8) << store.save;
            // Compared after each refused body, directly on disk, so the failing body is known and
            // no later save can cover the damage.
            EXPECT_EQ(file_bytes(home.data_dir() / store.file), old_text) << store.save;
        }
        // The file alone does not prove that the store can still be read, so the load command has
        // to return the same text.
        const auto loaded = harness.call(store.load);
        ASSERT_TRUE(loaded) << store.load << ": " << loaded.error();
        EXPECT_EQ(*loaded, old_text) << store.load;
    }
}

// The same holds for a document's text: the index keeps the text stored before.
TEST(BodyCall, ADocumentWhoseTextIsNotUtf8IsRefusedAndTheIndexKeepsItsText)
{
    test::ScopedDataHome home;
    // The index is opened after the data home is in place and before the first call that needs it.
    ASSERT_TRUE(db::open_doc_index());
    test::CallHarness harness;
    const std::string uri = "tolvane://localhost/__call/store_doc_chunks?"
                            "%7B%22path%22%3A%22%2Fd%2Fa.txt%22%2C%22fileSize%22%3A4%2C%22modifiedMs%22%3A1%2C"
                            "%22chunkCount%22%3A1%7D";
    // The split counts UTF-16 units: "café" is 4 of them but 5 bytes, so the chunk list starts at
    // byte 5.
    const auto stored = call_with_body(harness, uri, "caf\xC3\xA9[\"caf\xC3\xA9\"]", "4");
    ASSERT_TRUE(stored) << stored.error();
    // Uses the same address as the stored document, and the lookup below asks with that same path,
    // size and time. It would therefore show whether the refused text had taken the old one's
    // place.
    const auto refused = call_with_body(harness, uri, "caf\xE9[\"cafe\"]", "4");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "invalid page call: the body is not valid UTF-8 text");
    const auto found
        = harness.call("lookup_doc_chunks", { { "path", "/d/a.txt" }, { "fileSize", 4 }, { "modifiedMs", 1 } });
    ASSERT_TRUE(found) << found.error();
    EXPECT_EQ((*found)["full_text"], "caf\xC3\xA9");
}

// A responder with a second sender passes valid text through that one as raw bytes, with no JSON
// around it. Text that is not UTF-8 cannot go that way: it is sent in the envelope with U+FFFD in
// place of the bad byte. Arrays and errors use the envelope as well.
TEST(PageEnvelope, ATextAnswerGoesAsItsOwnBytesAndAnythingElseAsTheEnvelope)
{
    std::vector<std::string> envelopes;
    std::vector<std::string> texts;
    const auto send = [&envelopes](std::string envelope) { envelopes.push_back(std::move(envelope)); };
    const auto send_text = [&texts](std::string text) { texts.push_back(std::move(text)); };
    // Two NULs, a line, a CR LF, a byte order mark and a character outside the BMP.
    const std::string file = std::string("\0\0line\r\n\xEF\xBB\xBF\xF0\x9F\x98\x80", 15);
    {
        EnvelopeResponder text(send, send_text);
        text.resolve(file);
        // Has no effect, since the call is already answered; the list of texts below holds the
        // file once.
        text.resolve("again");
        EnvelopeResponder not_utf8(send, send_text);
        not_utf8.resolve(std::string("caf\xE9"));
        EnvelopeResponder rows(send, send_text);
        rows.resolve(nlohmann::json::array({ { { "chunk_text", "a" } } }));
        EnvelopeResponder failed(send, send_text);
        failed.reject("stream did not contain valid UTF-8");
    }
    // Checked after the block has closed, so an extra answer from a responder's destructor would
    // be seen here too.
    EXPECT_EQ(texts, std::vector<std::string>{ file });
    EXPECT_EQ(envelopes,
        (std::vector<std::string>{
            "{\"ok\":true,\"value\":\"caf\xEF\xBF\xBD\"}",
            R"({"ok":true,"value":[{"chunk_text":"a"}]})",
            R"({"error":"stream did not contain valid UTF-8","ok":false})",
        }));
}

TEST(PageEnvelope, EachCallIsAnsweredOnceAndADroppedCallStillIs)
{
    std::vector<std::string> sent;
    const auto send = [&sent](std::string envelope) { sent.push_back(std::move(envelope)); };
    {
        EnvelopeResponder resolved(send);
        // The keys are given as b, a but expected as a, b, because the JSON library keeps object
        // keys sorted. That is also why "error" comes before "ok" in the refusals.
        resolved.resolve(nlohmann::json{ { "b", 1 }, { "a", "é" } });
        resolved.reject("too late");
        EnvelopeResponder rejected(send);
        rejected.reject("No space left on device \"disk\"");
        rejected.resolve(nullptr);
        // Left unanswered on purpose. Its destructor sends the error at the end of the block,
        // which places it third, after the two answers that went out at once. Without it the page
        // would wait for an answer that does not come.
        EnvelopeResponder dropped(send);
    }
    EXPECT_EQ(sent,
        (std::vector<std::string>{
            R"({"ok":true,"value":{"a":"é","b":1}})",
            R"({"error":"No space left on device \"disk\"","ok":false})",
            R"({"error":"internal error: the call ended without an answer","ok":false})",
        }));
}

} // namespace
} // namespace tolvane::shell
