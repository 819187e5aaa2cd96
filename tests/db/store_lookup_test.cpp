/*
 * Follows a document from its text and chunk list through storing to the two readers,
 * lookup_cached_document and get_doc_chunk_rows. The pure steps, page ranges, heading titles and
 * the JSON writing of chunk lists, are tested without a database. The database tests open the
 * index, store a document, and often change its rows through sql() to produce old time stamps,
 * wrong column types or a failing insert. One test sends the same work through CallHarness to fix
 * the JSON that the commands answer. Page ranges count in UTF-16 units, so the page's chunker is
 * rebuilt here to supply matching chunks.
 */
#include "db/chunk_layout.hpp"
#include "db/chunk_list_json.hpp"
#include "db/document_lookup.hpp"
#include "db/document_store.hpp"
#include "db_fixture.hpp"
#include "support/call_harness.hpp"

#include <gtest/gtest.h>

namespace tolvane::db::test {
namespace {

using StoreLookup = DocIndexTest;

// The page's chunker, in UTF-16 code units: windows of 1000 starting every 850.
std::vector<std::u16string> page_chunks(const std::u16string& text)
{
    std::vector<std::u16string> chunks;
    // Neighbouring windows share 150 units. A text of 1851 units gives 0-1000, 850-1850 and
    // 1700-1851.
    for (std::size_t start = 0; start < text.size(); start += 850) {
        const std::size_t end = std::min(start + 1000, text.size());
        chunks.push_back(text.substr(start, end - start));
        // Without this stop a text of exactly 1000 units would get a second chunk, 850-1000, made
        // only of overlap. An empty text never enters the loop and gives no chunks.
        if (end == text.size())
            break;
    }
    return chunks;
}

// Expects a low surrogate after each high one. That holds for the chunks below because no window
// boundary falls inside an emoji.
std::string utf8(const std::u16string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // Joins a surrogate pair and steps over its second half. For D83D DE00 that is 0x10000 +
        // 0xF400 + 0x200 = 0x1F600, which the last branch below writes as F0 9F 98 80.
        if (c >= 0xD800 && c < 0xDC00)
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// A text with the first and last page expected for each of its chunks, pages counted from 1.
struct PageCase {
    const char* name;
    std::u16string text;
    std::vector<std::pair<std::int64_t, std::int64_t>> expected;
};

// A chunk's start page is 1 plus the form feeds before its first unit, and its end page is 1 plus
// those before its end. In the first case the form feed is unit 900. Chunks 0-1000 and 850-1850
// both contain it and span pages 1 to 2, while chunk 1700-2000 lies wholly after it, on page 2.
TEST(ChunkPageRanges, CountFormFeedsInThePageChunkersUnits)
{
    const std::u16string emoji = u"\U0001F600"; // two UTF-16 units, one character
    std::vector<PageCase> cases = {
        { "form feed inside the overlap", std::u16string(900, u'a') + u'\f' + std::u16string(1099, u'b'),
            { { 1, 2 }, { 1, 2 }, { 2, 2 } } },
        { "no form feeds", std::u16string(1851, u'a'), { { 1, 1 }, { 1, 1 }, { 1, 1 } } },
        { "chunk ending in a form feed reports the next page", std::u16string(999, u'a') + u'\f' + u"tail",
            { { 1, 2 }, { 1, 2 } } },
        // The form feed is unit 850, the first unit of chunk 1; counted in characters it would lie
        // before that chunk and move its start to page 2.
        { "character outside the BMP before a page break",
            emoji + std::u16string(848, u'a') + u'\f' + std::u16string(400, u'b') + emoji + std::u16string(700, u'c')
                + u"\f\f",
            { { 1, 2 }, { 1, 2 }, { 2, 4 } } },
        { "several pages in one chunk", u"a\fb\fc\fd", { { 1, 4 } } },
    };
    for (const auto& c : cases) {
        std::vector<std::string> chunks;
        for (const auto& chunk : page_chunks(c.text))
            chunks.push_back(utf8(chunk));
        // Both arguments are UTF-8, although the windows were cut in UTF-16 units, so the function
        // has to convert its counting. Cases without characters outside ASCII would not reveal a
        // mistake there.
        const auto ranges = chunk_page_ranges(utf8(c.text), chunks);
        ASSERT_EQ(ranges.size(), c.expected.size()) << c.name;
        for (std::size_t k = 0; k < ranges.size(); ++k) {
            EXPECT_EQ(ranges[k].start, c.expected[k].first) << c.name << " chunk " << k;
            EXPECT_EQ(ranges[k].end, c.expected[k].second) << c.name << " chunk " << k;
        }
    }
}

TEST(ChunkPageRanges, BoundsPastTheTextCountEveryFormFeed)
{
    // The text is two units long, while by the 850 step the chunk at index 2 would begin at unit
    // 1700. Its bounds are then past the end, where the single form feed counts for both, giving
    // page 2.
    const std::vector<std::string> chunks = { "a\f", "longer than the text", "x" };
    const auto ranges = chunk_page_ranges("a\f", chunks);
    ASSERT_EQ(ranges.size(), 3U);
    EXPECT_EQ(ranges[2].start, 2);
    EXPECT_EQ(ranges[2].end, 2);
}

// The first line that is not blank decides alone: a later "# Heading" is not considered. A line
// led by # gives the rest of that line, without needing a space and with trailing marks kept.
// Otherwise the line must equal its own upper-casing, contain letters and stay within length
// limits: "ABC" is too short, 79 letters pass and 80 do not. The upper limit does not apply to #
// lines, as the 200-letter title shows.
TEST(SectionTitles, OnlyTheFirstNonBlankLineCanBeAHeading)
{
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        { "\n\n  # Methods\nbody", "Methods" },
        { "##Results ##\nbody", "Results ##" },
        { "INTRODUCTION\nbody", "INTRODUCTION" },
        { "3 RESULTS AND DISCUSSION\r\nbody", "3 RESULTS AND DISCUSSION" },
        { "ÉTUDE DE CAS", "ÉTUDE DE CAS" },
        { "STRASSE", "STRASSE" },
        { "Straße", std::nullopt },
        { "GROß", std::nullopt }, // upper-casing turns ß into SS, so the line changes
        { "2024\nTEXT", std::nullopt },
        { "ABC", std::nullopt },
        { "###", std::nullopt },
        { "#  \nbody", std::nullopt },
        { "lower case line\n# Heading", std::nullopt },
        { std::string(80, 'A'), std::nullopt },
        { std::string(79, 'A'), std::string(79, 'A') },
        { "# " + std::string(200, 'x'), std::string(200, 'x') },
        { " \t\n", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& [chunk, expected] : cases)
        EXPECT_EQ(scan_heading_lines(chunk), expected) << chunk;
}

TEST_F(StoreLookup, StoredFileIsAHitOnlyForItsExactPathSizeAndTime)
{
    ASSERT_TRUE(open_doc_index());
    // The quote, backslash, line break and form feed need escaping in the list's JSON, so they
    // test the round trip. The last chunk is only a space, yet it is kept and counted because
    // other chunks have text.
    const std::vector<std::string> chunks = { "first \"quoted\" \\ line\nbreak\f", "second", " " };
    ASSERT_TRUE(store_indexed_document("/docs/A.txt", 120, 5000, "full text", chunk_json(chunks), 3));

    auto hit = lookup_cached_document("/docs/A.txt", 120, 5000);
    ASSERT_TRUE(hit && *hit);
    EXPECT_EQ((*hit)->full_text, "full text");
    EXPECT_EQ(nlohmann::json::parse((*hit)->chunks_json).get<std::vector<std::string>>(), chunks);
    EXPECT_EQ((*hit)->chunk_count, 3);

    // Each tuple differs from the stored document in one value: size, time, or the case of one
    // letter in the path.
    for (auto [path, size, time] : { std::tuple{ "/docs/A.txt", 121, 5000 }, std::tuple{ "/docs/A.txt", 120, 5001 },
             std::tuple{ "/docs/a.txt", 120, 5000 } }) {
        auto miss = lookup_cached_document(path, size, time);
        ASSERT_TRUE(miss);
        EXPECT_FALSE(*miss) << path << " " << size << " " << time;
    }
}

// A stored text comes back byte for byte whatever its length, across the lengths where a string's
// own buffer ends and a bought one begins.
TEST_F(StoreLookup, FullTextComesBackWithExactlyItsBytes)
{
    ASSERT_TRUE(open_doc_index());
    for (const std::size_t length : { 1, 15, 16, 24, 30, 31, 32, 1000, 70000 }) {
        std::string text(length, 'a');
        text.back() = 'z';
        // Path, size and time stay the same in each round, so the hit must bring the text stored
        // last and not one from an earlier round.
        ASSERT_TRUE(store_indexed_document("/a.txt", 1, 2, text, chunk_json({ "a" }), 1));
        auto hit = lookup_cached_document("/a.txt", 1, 2);
        ASSERT_TRUE(hit && *hit) << length;
        EXPECT_EQ((*hit)->full_text, text) << length;
    }
}

TEST_F(StoreLookup, HitRefreshesLastUsedButMissDoesNot)
{
    ASSERT_TRUE(open_doc_index());
    ASSERT_TRUE(store_indexed_document("/a.txt", 1, 2, "text", chunk_json({ "text" }), 1));
    // A stamp of 1 lies far in the past, so any refresh is visible: the lookup with time 3 must
    // leave it alone, the one with time 2 must replace it.
    sql("UPDATE documents SET last_used_at = 1");
    ASSERT_TRUE(*lookup_cached_document("/a.txt", 1, 3) == std::nullopt);
    EXPECT_EQ(scalar("SELECT last_used_at FROM documents"), 1);
    const std::int64_t before = now_ms();
    ASSERT_TRUE(*lookup_cached_document("/a.txt", 1, 2));
    EXPECT_GE(scalar("SELECT last_used_at FROM documents"), before);
}

// A hit normally writes nothing, and updates the stamp only once it is more than an hour old. The
// ages tried are 0, 30 and 59 minutes, which keep their stamp, and 61 minutes, which does not. The
// minute on either side of the limit absorbs the time that passes between setting the stamp and
// the lookup reading the clock.
TEST_F(StoreLookup, HitRewritesLastUsedOnlyWhenItIsOverAnHourOld)
{
    ASSERT_TRUE(open_doc_index());
    ASSERT_TRUE(store_indexed_document("/a.txt", 1, 2, "text", chunk_json({ "text" }), 1));
    const std::int64_t hour = 3'600'000;
    for (const std::int64_t age : { std::int64_t{ 0 }, hour / 2, hour - 60'000 }) {
        const std::int64_t stamp = now_ms() - age;
        sql(("UPDATE documents SET last_used_at = " + std::to_string(stamp)).c_str());
        ASSERT_TRUE(*lookup_cached_document("/a.txt", 1, 2));
        EXPECT_EQ(scalar("SELECT last_used_at FROM documents"), stamp) << age;
    }
    const std::int64_t stale = now_ms() - hour - 60'000;
    sql(("UPDATE documents SET last_used_at = " + std::to_string(stale)).c_str());
    const std::int64_t before = now_ms();
    ASSERT_TRUE(*lookup_cached_document("/a.txt", 1, 2));
    EXPECT_GE(scalar("SELECT last_used_at FROM documents"), before);
}

TEST_F(StoreLookup, StoreWritesOneStampedDocumentAndRowsWithRangesAndTitles)
{
    ASSERT_TRUE(open_doc_index());
    const std::int64_t before = now_ms();
    ASSERT_TRUE(
        store_indexed_document("/a.pdf", 10, 20, "SUMMARY\nx\fy", chunk_json({ "SUMMARY\nx\fy", "", "tail" }), 3));
    EXPECT_EQ(scalar("SELECT extractor_version FROM documents"), EXTRACTOR_VERSION);
    EXPECT_GE(scalar("SELECT indexed_at FROM documents"), before);
    // The three stamps must be equal to the millisecond, so a store has to use one clock reading
    // for all of them.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM documents WHERE indexed_at = created_at AND created_at = last_used_at"), 1);

    auto rows = get_doc_chunk_rows("/a.pdf");
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 3U);
    EXPECT_EQ((*rows)[0].section_title, "SUMMARY");
    EXPECT_EQ((*rows)[0].page_start, 1);
    EXPECT_EQ((*rows)[0].page_end, 2);
    // An empty chunk still gets its row, so the chunks after it keep their positions.
    EXPECT_EQ((*rows)[1].chunk_text, "");
    EXPECT_EQ((*rows)[1].section_title, std::nullopt);
    // The chunk at index 2 starts past the end of this short text, so the one form feed counts
    // before it and it begins on page 2.
    EXPECT_EQ((*rows)[2].page_start, 2);
}

TEST_F(StoreLookup, RejectedInputLeavesTheIndexUntouched)
{
    ASSERT_TRUE(open_doc_index());
    ASSERT_TRUE(store_indexed_document("/a.txt", 1, 2, "kept", chunk_json({ "kept" }), 1));
    const struct {
        std::string full_text;
        std::string chunks_json;
        std::uint64_t count;
        std::string error;
    } cases[] = {
        { " \n\t\u00a0", "[\"x\"]", 1, "No readable text found" },
        { "text", "[1, 2]", 1, "Invalid document chunks" },
        { "text", "{\"a\": \"b\"}", 1, "Invalid document chunks" },
        { "text", "not json", 1, "Invalid document chunks" },
        { "text", "[\"\\ud83d\"]", 1, "Invalid document chunks" },
        { "text", "[]", 1, "No readable text chunks found" },
        { "text", "[\" \", \"\\n\"]", 2, "No readable text chunks found" },
        { "text", "[\"x\"]", 0, "No readable text chunks found" },
    };
    for (const auto& c : cases) {
        // Size 9 and time 9 differ from the kept document's, so a store that went through by
        // mistake would turn the final lookup into a miss.
        auto stored = store_indexed_document("/a.txt", 9, 9, c.full_text, c.chunks_json, c.count);
        ASSERT_FALSE(stored) << c.chunks_json;
        EXPECT_EQ(stored.error(), c.error) << c.chunks_json;
    }
    EXPECT_TRUE(*lookup_cached_document("/a.txt", 1, 2));
}

TEST_F(StoreLookup, StoreFailingHalfWayLeavesTheOldDocumentAsItWas)
{
    ASSERT_TRUE(open_doc_index());
    ASSERT_TRUE(store_indexed_document("/a.txt", 1, 2, "old", chunk_json({ "old 0", "old 1" }), 2));
    // The trigger lets "new 0" in and fails on the second chunk, when the replacement is already
    // under way. RAISE(ABORT) undoes only the statement that hit it, so the old rows survive only
    // if the store rolls back its earlier statements as well.
    sql("INSERT INTO chunk_embeddings SELECT id, x'00000000' FROM document_chunks;"
        "CREATE TRIGGER poison BEFORE INSERT ON document_chunks WHEN NEW.chunk_text = 'poison' "
        "BEGIN SELECT RAISE(ABORT, 'injected failure'); END;");

    auto stored = store_indexed_document("/a.txt", 5, 6, "new", chunk_json({ "new 0", "poison" }), 2);
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error(), "injected failure");

    auto hit = lookup_cached_document("/a.txt", 1, 2);
    ASSERT_TRUE(hit && *hit);
    EXPECT_EQ((*hit)->chunks_json, R"(["old 0","old 1"])");
    // Both embeddings must still be there: losing them while the document looks intact would also
    // be a half-done store.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM chunk_embeddings"), 2);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM documents"), 1);
}

TEST_F(StoreLookup, StoringAgainReplacesChunksAndDropsTheirEmbeddings)
{
    ASSERT_TRUE(open_doc_index());
    ASSERT_TRUE(store_indexed_document("/a.txt", 1, 2, "old", chunk_json({ "old 0", "old 1" }), 2));
    sql("INSERT INTO chunk_embeddings SELECT id, x'00000000' FROM document_chunks;");
    ASSERT_TRUE(store_indexed_document("/a.txt", 3, 4, "new", chunk_json({ "new" }), 1));
    // Embeddings are keyed by chunk id, so those of the replaced chunks must go with them.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM chunk_embeddings"), 0);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM document_chunks"), 1);
    EXPECT_FALSE(*lookup_cached_document("/a.txt", 1, 2));
    EXPECT_TRUE(*lookup_cached_document("/a.txt", 3, 4));
}

TEST_F(StoreLookup, RowsThatCannotBeReadStrictlyAreSkipped)
{
    ASSERT_TRUE(open_doc_index());
    ASSERT_TRUE(store_indexed_document("/a.txt", 1, 2, "text", chunk_json({ "a", "b", "c", "d" }), 4));
    // Three ways to be unreadable: a blob in a text column, a word in a page number, and text that
    // is not valid UTF-8. SQLite stores all three because a column's declared type does not force
    // a value's type.
    sql("UPDATE document_chunks SET chunk_text = x'41' WHERE chunk_index = 1;"
        "UPDATE document_chunks SET page_start = 'one' WHERE chunk_index = 2;"
        "UPDATE document_chunks SET chunk_text = CAST(x'ff' AS TEXT) WHERE chunk_index = 3;");
    auto rows = get_doc_chunk_rows("/a.txt");
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1U);
    EXPECT_EQ((*rows)[0].chunk_text, "a");
    auto hit = lookup_cached_document("/a.txt", 1, 2);
    ASSERT_TRUE(hit && *hit);
    // Chunk "c" is missing from the rows above but present here, because only its page number is
    // damaged and the list is built from the chunk texts. The document stays a hit although two
    // chunks are left out.
    EXPECT_EQ((*hit)->chunks_json, R"(["a","c"])");
}

TEST_F(StoreLookup, DocumentRowOfAnotherTypeIsAMiss)
{
    ASSERT_TRUE(open_doc_index());
    ASSERT_TRUE(store_indexed_document("/a.txt", 1, 2, "text", chunk_json({ "a" }), 1));
    sql("UPDATE documents SET chunk_count = 'many'");
    // The dereference needs a successful result, so a count of the wrong type must come back as an
    // empty hit and not as an error.
    EXPECT_FALSE(*lookup_cached_document("/a.txt", 1, 2));
}

// The index is deliberately not opened first. Both readers must treat the missing file as an empty
// index.
TEST_F(StoreLookup, ReadersNeverCreateTheFile)
{
    auto miss = lookup_cached_document("/a.txt", 1, 2);
    ASSERT_TRUE(miss);
    EXPECT_FALSE(*miss);
    auto rows = get_doc_chunk_rows("/a.txt");
    ASSERT_TRUE(rows);
    EXPECT_TRUE(rows->empty());
    EXPECT_FALSE(std::filesystem::exists(db_file()));
}

TEST_F(StoreLookup, CommandsAnswerThePagesShapes)
{
    tolvane::test::CallHarness harness;
    // This call comes before the index is opened, so it also covers a missing file. A miss is JSON
    // null, and so is the answer to a successful store below.
    EXPECT_EQ(
        *harness.call("lookup_doc_chunks", { { "path", "/a.txt" }, { "fileSize", 1 }, { "modifiedMs", 2 } }), nullptr);
    ASSERT_TRUE(open_doc_index());
    auto stored = harness.call("store_doc_chunks",
        { { "path", "/a.txt" }, { "fileSize", 1 }, { "modifiedMs", 2 }, { "fullText", "# Title\nbody" },
            { "chunksJson", R"(["# Title\nbody"])" }, { "chunkCount", 1 } });
    ASSERT_TRUE(stored) << stored.error();
    EXPECT_EQ(*stored, nullptr);

    auto hit = harness.call("lookup_doc_chunks", { { "path", "/a.txt" }, { "fileSize", 1 }, { "modifiedMs", 2 } });
    ASSERT_TRUE(hit) << hit.error();
    EXPECT_EQ(*hit,
        (nlohmann::json{
            { "full_text", "# Title\nbody" }, { "chunks_json", R"(["# Title\nbody"])" }, { "chunk_count", 1 } }));

    auto rows = harness.call("get_doc_chunk_rows", { { "path", "/a.txt" } });
    ASSERT_TRUE(rows) << rows.error();
    EXPECT_EQ(*rows,
        nlohmann::json::parse(
            R"([{"chunk_text":"# Title\nbody","page_start":1,"page_end":1,"section_title":"Title"}])"));

    // A count the list contradicts would be answered by lookups as the document's number of chunks.
    const struct {
        const char* chunks_json;
        std::uint64_t count;
        const char* error;
    } contradictions[] = {
        { R"(["a","b"])", 7, "Invalid document chunks: chunkCount is 7 but the list holds 2" },
        { R"(["a"])", 1ULL << 53, "Invalid document chunks: chunkCount is 9007199254740992 but the list holds 1" },
        { R"(["a","b","c"])", 2, "Invalid document chunks: chunkCount is 2 but the list holds 3" },
    };
    // The refused calls reuse the stored document's path, size and time. A store that slipped
    // through would overwrite it, and the lookup after each refusal would no longer equal the
    // first hit.
    for (const auto& c : contradictions) {
        auto refused = harness.call("store_doc_chunks",
            { { "path", "/a.txt" }, { "fileSize", 1 }, { "modifiedMs", 2 }, { "fullText", "a b c" },
                { "chunksJson", c.chunks_json }, { "chunkCount", c.count } });
        EXPECT_FALSE(refused) << c.count;
        // error() may only be read when there is no value, and EXPECT_FALSE does not end the test,
        // so the condition is needed.
        if (!refused) {
            EXPECT_EQ(refused.error(), c.error);
        }
        auto after
            = harness.call("lookup_doc_chunks", { { "path", "/a.txt" }, { "fileSize", 1 }, { "modifiedMs", 2 } });
        ASSERT_TRUE(after) << after.error();
        EXPECT_EQ(*after, *hit) << c.count;
    }

    // The remaining arguments are absent too, so this also fixes that fileSize is reported ahead
    // of them. Only the start of the message is compared; the rest is added to the failure output.
    auto rejected = harness.call("store_doc_chunks", { { "path", "/a.txt" }, { "fileSize", -1 } });
    ASSERT_FALSE(rejected);
    EXPECT_TRUE(rejected.error().starts_with("invalid args `fileSize` for command `store_doc_chunks`: "))
        << rejected.error();
    // The count 1 also contradicts the empty list, but the message about missing readable chunks
    // comes first.
    auto failed = harness.call("store_doc_chunks",
        { { "path", "/a.txt" }, { "fileSize", 1 }, { "modifiedMs", 2 }, { "fullText", "text" }, { "chunksJson", "[]" },
            { "chunkCount", 1 } });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "No readable text chunks found");
}

} // namespace
} // namespace tolvane::db::test

namespace tolvane::db::test {
namespace {

// chunk_list_json must give the same bytes as the library's dump(), which serves as the reference.
// That includes what is left alone: the slash, the DEL character and text outside ASCII are not
// escaped.
TEST(ChunkListJson, MatchesTheJsonLibrarysCompactText)
{
    std::string every_control;
    // Starts at 0, so the string holds a NUL in the middle of the list text; the writer has to go
    // by length and not stop there.
    for (char c = 0; c < 0x20; ++c)
        every_control += c;
    // Characters to escape at every place of a 16-byte block, beside bytes with the high bit set.
    std::vector<std::string> shifted;
    // Offsets 0 to 33 move the first special character through two whole blocks and into a third.
    // At offset 15 it is the last byte of a block and the two-byte é opens the next. The run of 0
    // to 16 b's then varies where the second special character falls.
    for (std::size_t offset = 0; offset < 34; ++offset) {
        for (const char* special : { "\"", "\\", "\x1f", "\x01" })
            shifted.push_back(
                std::string(offset, 'a') + special + "\xc3\xa9" + std::string(offset % 17, 'b') + special);
    }
    // An empty list and a list of one empty string must stay distinct, [] and [""]. The last entry
    // puts a single escape after 5000 plain bytes.
    const std::vector<std::vector<std::string>> lists = {
        shifted,
        {},
        { "" },
        { "plain", "quote \" backslash \\ slash /", every_control, "del \x7f ünïcödé 😀 \xe2\x80\xa8" },
        { std::string(5000, 'x') + "\n" },
    };
    for (const auto& list : lists)
        EXPECT_EQ(chunk_list_json(list), nlohmann::json(list).dump());
}

} // namespace
} // namespace tolvane::db::test
