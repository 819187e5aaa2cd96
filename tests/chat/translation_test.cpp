/*
 * Checks how a raw model reply is reduced to one line of translation, or to the error `empty
 * translation` when nothing is left. Each test feeds fixed replies to `clean_translation`; no
 * server is involved.
 */
#include "chat/translation.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvane::chat {
namespace {

TEST(CleanTranslation, ReducesReplyToItsFirstCleanLine)
{
    // Labels are matched by case, so `TRANSLATION:` stays. One directly behind another goes too,
    // but one behind a space is kept: `Translation: English: kept` gives `English: kept`. A think
    // block is removed only at the start of the reply.
    const std::vector<std::pair<std::string, std::string>> cases = {
        { "Translation: Where is the station?", "Where is the station?" },
        { "\n\n  \r\n  First line\r\nsecond line", "First line" },
        { "\"'`Hello`'\"", "Hello" },
        { "`It's fine\"", "It's fine" },
        { "translation:translation: twice", "twice" },
        { "English: Translation: kept", "Translation: kept" },
        { "Translation: English: kept", "English: kept" },
        { "TRANSLATION: shouting", "TRANSLATION: shouting" },
        { "Translation:English:\"  spaced  \"", "spaced" },
        { "\u3000\u00A0Hello\u2003", "Hello" },
        { "<think>\nThe user asks in French.\n</think>\n\nWhere is the station?", "Where is the station?" },
        { "\n <think></think>Translation: Hi", "Hi" },
        { "Hi <think>x</think>", "Hi <think>x</think>" },
    };
    for (const auto& [response, expected] : cases) {
        auto cleaned = clean_translation(response);
        ASSERT_TRUE(cleaned) << response;
        EXPECT_EQ(*cleaned, expected) << response;
    }
}

TEST(CleanTranslation, NothingLeftIsEmptyTranslation)
{
    for (const std::string response : { "", "   \n\t ", "\"\"''``", "Translation:", "Translation: \" \"",
             "\n\nEnglish:  ", "<think>\nunfinished", "<think>x</think>\n " }) {
        auto cleaned = clean_translation(response);
        ASSERT_FALSE(cleaned) << response;
        EXPECT_EQ(cleaned.error(), "empty translation");
    }
}

TEST(CleanTranslation, CutsAtThousandCharactersNotBytes)
{
    std::string long_line;
    for (int i = 0; i < 1500; ++i)
        long_line += "é";
    auto cleaned = clean_translation(long_line + "\nnext");
    ASSERT_TRUE(cleaned);
    // 1000 characters of 2 bytes each; a cut at 1000 bytes would leave only 500 of them.
    EXPECT_EQ(cleaned->size(), 2000U);
    // Exactly 1000 characters is still within the limit and must come back whole.
    EXPECT_EQ(*clean_translation(std::string(1000, 'a')), std::string(1000, 'a'));
}

} // namespace
} // namespace tolvane::chat
