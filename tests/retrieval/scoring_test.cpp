/*
 * Checks the building blocks of retrieval one at a time: splitting a query into terms, counting
 * them in text and title, the cosine, and reading and writing the JSON exchanged for embeddings.
 * Most tests loop over a table of cases and name the failing one in the message. Lexical scores
 * are compared exactly, while most cosines get a small tolerance. One test reads its cases from a
 * JSON file whose path comes from a macro, so that file must be reachable when the tests run.
 */
#include "retrieval/cosine.hpp"
#include "retrieval/embedding_json.hpp"
#include "retrieval/lexical_score.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <limits>
#include <set>

namespace tolvane::retrieval {
namespace {

TEST(QueryTerms, KeepWordsOfAnyScriptLongerThanTwoBytesThatAreNotStopWords)
{
    // Length is measured in bytes, so "ok", "go" and "v2" fall away. An underscore separates
    // words, repeated words stay repeated, and number signs such as "ⅻ²³" form a word like digits
    // do.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        { "where is the invoice?", { "invoice" } },
        { "is it ok to go", {} },
        { "café prices", { "café", "prices" } },
        { "snake_case rules", { "snake", "case", "rules" } },
        { "да нет", { "да", "нет" } }, // two Cyrillic letters are four bytes
        { "tax tax", { "tax", "tax" } },
        { "v2 x86 ⅻ²³", { "x86", "ⅻ²³" } },
        { "", {} },
    };
    for (const auto& [query, expected] : cases)
        EXPECT_EQ(split_query_terms(query), expected) << query;
    // Every listed word is dropped wherever it stands, and the list names each word once.
    for (std::string_view word : STOP_WORDS) {
        // Placing the word at both ends also covers the last word of a query, which has no
        // separator after it.
        const std::string text(word);
        EXPECT_EQ(split_query_terms(text + " ledger " + text), std::vector<std::string>{ "ledger" }) << word;
    }
    // A set drops duplicates, so the sizes agree only if no word is listed twice.
    EXPECT_EQ(std::set<std::string_view>(STOP_WORDS.begin(), STOP_WORDS.end()).size(), STOP_WORDS.size());
}

TEST(LexicalScore, CountsNonOverlappingOccurrencesAndTitleWordsOnce)
{
    struct Case {
        const char* query;
        const char* text;
        std::optional<std::string> title;
        float expected;
    };
    // A title match is worth 3 and counts once per term: "tax rate" finds "rate" once in the text
    // and "tax" in the title, giving 1 + 3 = 4. A term asked twice counts its single occurrence
    // twice. Lower-casing leaves ß as it is, so "Straße" does not match "strasse". A query of stop
    // words has no terms and scores 0 even when the title contains one.
    const Case cases[] = {
        { "aaa", "aaaa", std::nullopt, 1.0f }, { "aaa", "aaaaaa", std::nullopt, 2.0f },
        { "tax tax", "one tax here", std::nullopt, 2.0f }, { "tax", "Taxes and TAX", std::nullopt, 2.0f },
        { "tax", "nothing", std::string("Tax tax TAX"), 3.0f }, { "tax rate", "the rate", std::string("Tax"), 4.0f },
        { "tax", "tax", std::string(""), 1.0f }, { "the and but", "the and but", std::string("the"), 0.0f },
        { "ÉTÉ", "été ÉTÉ", std::nullopt, 2.0f }, { "Straße", "STRASSE strasse straße", std::nullopt, 1.0f },
        { "ΣΟΦΟΣ", "σοφος σοφοσ", std::nullopt, 1.0f }, // a final capital sigma lower-cases to ς
    };
    for (const auto& c : cases)
        EXPECT_EQ(lexical_match_score(c.query, c.text, c.title), c.expected) << c.query << " / " << c.text;
}

// One query scores thousands of chunks in a row; nothing of a chunk may carry over to the next, be it
// a longer one before a shorter one or a chunk that needs the full case mapping between ASCII ones.
TEST(LexicalScore, ScoresEachChunkOfARunOnItsOwn)
{
    // The order matters. The long first chunk has four matches and is followed by "invoi", which
    // would read as "invoice" if the end of the earlier text were still in place. In the third
    // chunk only the plain "Invoice" counts, as the accented letters make the other two words
    // different.
    const std::pair<std::string, float> chunks[] = {
        { "INVOICE total invoice " + std::string(200, 'x') + " Total", 4.0f },
        { "invoi", 0.0f },
        { "ÜNVOICE Invoice totàl", 1.0f },
        { "tota", 0.0f },
        { "", 0.0f },
        { "TOTAL", 1.0f },
    };
    // One object scores the whole run; building a new one for each chunk would hide anything
    // carried over.
    const LexicalQuery query("invoice total");
    for (const auto& [text, expected] : chunks)
        EXPECT_EQ(query.score(text, std::nullopt), expected) << text;
}

// The page scores chunks with the same stop list and counting rule; both test layers read one table.
TEST(LexicalScore, AgreesWithTheSharedTable)
{
    std::ifstream file(LEXICAL_SCORE_CASES_PATH);
    // Stops here with the path in the message, since parsing an unopened stream would throw
    // instead.
    ASSERT_TRUE(file) << LEXICAL_SCORE_CASES_PATH;
    const nlohmann::json table = nlohmann::json::parse(file);
    // Comparing vectors makes the order of the stop words count, not just their presence.
    EXPECT_EQ(table.at("stopWords").get<std::vector<std::string>>(),
        std::vector<std::string>(STOP_WORDS.begin(), STOP_WORDS.end()));
    EXPECT_EQ(table.at("titleMatchWeight").get<float>(), TITLE_MATCH_WEIGHT);
    for (const nlohmann::json& c : table.at("cases")) {
        // Null in the table means no title; a string, whatever its content, is passed on as a
        // title.
        const std::optional<std::string> title
            = c.at("title").is_null() ? std::nullopt : std::optional(c.at("title").get<std::string>());
        EXPECT_EQ(lexical_match_score(c.at("query").get<std::string>(), c.at("chunk").get<std::string>(), title),
            c.at("score").get<float>())
            << c.at("note").get<std::string>();
    }
}

TEST(SemanticScore, IsAClampedCosineFlooredAtZero)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<float> query;
        std::vector<float> chunk;
        float expected;
    };
    // Opposite vectors have a cosine of -1 and are raised to 0. Different lengths, empty vectors,
    // zero vectors and NaN have no usable cosine and must give 0 as well.
    const Case cases[] = {
        { "same direction", { 1, 2, 3 }, { 2, 4, 6 }, 1.0f },
        { "orthogonal", { 1, 0 }, { 0, 1 }, 0.0f },
        { "opposite", { 1, 2 }, { -1, -2 }, 0.0f },
        { "partly negative", { 1, 1 }, { 1, 0 }, 1.0f / std::sqrt(2.0f) },
        { "different lengths", { 1, 2 }, { 1, 2, 3 }, 0.0f },
        { "empty vectors", {}, {}, 0.0f },
        { "zero query", { 0, 0 }, { 1, 1 }, 0.0f },
        { "zero chunk", { 1, 1 }, { 0, 0 }, 0.0f },
        { "not a number", { nan, 1 }, { 1, 1 }, 0.0f },
    };
    for (const auto& c : cases) {
        const float score = semantic_score(QueryVector(c.query), c.chunk);
        // The tolerance absorbs rounding in the square roots and the division.
        EXPECT_NEAR(score, c.expected, 1e-6f) << c.name;
        EXPECT_FALSE(std::isnan(score)) << c.name;
    }
}

TEST(SemanticScore, SumsInIndexOrderInSinglePrecision)
{
    // In index order 1e8 + 1 - 1e8 loses the 1 in float; a reordered or widened sum would keep it.
    const std::vector<float> query = { 1e4f, 1.0f, 1e4f };
    const std::vector<float> chunk = { 1e4f, 1.0f, -1e4f };
    // Floats near 1e8 are 8 apart, so adding 1 rounds straight back and the sum ends at 0. Had the
    // 1 survived, the score would be only about 1 / 2e8 = 5e-9, which the tolerance used for the
    // other cases would not notice; hence the exact comparison.
    EXPECT_EQ(semantic_score(QueryVector(query), chunk), 0.0f);
}

TEST(EmbeddingAnswer, NumbersBecomeFloatsAndEverythingElseIsLeftOut)
{
    const auto answer = nlohmann::json::parse(R"({"embeddings": [[1, 0.5, "x", null, -2e0], "bad", [], [1e40]]})");
    const auto vectors = parse_embeddings_array(answer["embeddings"]);
    // The entry that is not a list still takes a place, as an empty vector, so later vectors keep
    // their positions.
    ASSERT_EQ(vectors.size(), 4U);
    EXPECT_EQ(vectors[0], (std::vector<float>{ 1.0f, 0.5f, -2.0f }));
    EXPECT_TRUE(vectors[1].empty());
    EXPECT_TRUE(vectors[2].empty());
    // 1e40 fits a double but exceeds the range of a float; it becomes infinity and is not left
    // out.
    EXPECT_TRUE(std::isinf(vectors[3][0]));

    // Takes the whole answer and returns its first vector.
    EXPECT_EQ(parse_query_embedding(answer), (std::vector<float>{ 1.0f, 0.5f, -2.0f }));
    // A first entry that is not a list gives an empty vector, which differs from no value: that is
    // kept for answers with no first entry at all, be it an empty list, an object in its place, a
    // missing key or a root that is not an object.
    EXPECT_EQ(parse_query_embedding(nlohmann::json::parse(R"({"embeddings": ["x"]})")), std::vector<float>{});
    for (const char* missing : { R"({"embeddings": []})", R"({"embeddings": {}})", R"({})", R"([1])" })
        EXPECT_EQ(parse_query_embedding(nlohmann::json::parse(missing)), std::nullopt) << missing;
    // The JSON library sorts object keys by default, which is why "input" comes before "model" in
    // the expected text.
    EXPECT_EQ(embed_request_value(std::vector<std::string>{ "a \"b\"", "" }).dump(),
        R"({"input":["a \"b\"",""],"model":"nomic-embed-text"})");
}

} // namespace
} // namespace tolvane::retrieval
