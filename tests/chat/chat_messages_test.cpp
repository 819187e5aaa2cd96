/*
 * Checks the functions that sort an error text into a kind and build the JSON sent to the model
 * server, without starting a server. The body tests compare the whole serialized text, so a
 * missing or extra member, a changed number format or a different default fails them. Options pass
 * through ModelOptions::from first, where an empty optional stands for "not given" and a default
 * may take its place.
 */
#include "chat/ollama_errors.hpp"
#include "chat/request_bodies.hpp"
#include "chat/translation.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvane::chat {
namespace {

TEST(ClassifyOllamaError, PhraseTableWithCaseFoldingAndPrecedence)
{
    // The order of checks shows where two phrases meet: "failed to load model; out of memory"
    // holds a load phrase too, yet counts as memory_fit. A model name between "model" and "not
    // found" breaks that phrase, so the text falls through to http.
    const std::vector<std::pair<std::string, std::string_view>> cases = {
        { R"j({"error":"model requires more system memory (9.1 GiB) than is available (4.0 GiB)"})j", "memory_fit" },
        { "Model Request Too Large", "memory_fit" },
        { "not enough memory", "memory_fit" },
        { "ggml: FAILED TO ALLOCATE buffer", "memory_fit" },
        { "CUDAMalloc failed", "memory_fit" },
        { "Out Of Memory", "memory_fit" },
        { "failed to load model; out of memory", "memory_fit" },
        { "failed to load model", "model_load" },
        { "Error loading model", "model_load" },
        { "model not found, try pulling it first", "model_load" },
        { "unable to load", "model_load" },
        { "llama runner process has terminated", "model_load" },
        { "model 'llama3' not found", "http" },
        { "", "http" },
        { "server busy, please try again.", "http" },
        // Only ASCII capitals fold: a fullwidth or Turkish capital letter does not become ASCII.
        { "OUT OF MEMORY", "memory_fit" },
        { "out of memor\xC4\xB0", "http" },
        { "\xEF\xBC\xAFut of memory", "http" },
    };
    for (const auto& [text, kind] : cases)
        EXPECT_EQ(classify_ollama_error(text), kind) << text;
}

TEST(BuildOllamaMessages, KeepsOrderRolesAndEmptyContentWithExactlyTwoMembers)
{
    const std::vector<ChatMsg> messages = { { "system", "be brief" }, { "user", "" }, { "Tool", " x " } };
    EXPECT_EQ(build_ollama_messages(messages).dump(),
        R"([{"content":"be brief","role":"system"},{"content":"","role":"user"},{"content":" x ","role":"Tool"}])");
    // An empty list must give an empty array; a default-made JSON value would print as null
    // instead.
    EXPECT_EQ(build_ollama_messages({}).dump(), "[]");
}

TEST(RequestBodies, ChatBodyWireBytesWithDefaultsAndThink)
{
    const std::vector<ChatMsg> messages = { { "user", "hi" } };
    const auto defaults = ModelOptions::from(std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(chat_body("m", messages, defaults, true).dump(),
        R"({"keep_alive":"5m","messages":[{"content":"hi","role":"user"}],"model":"m",)"
        R"("options":{"num_ctx":4096,"temperature":0.7},"stream":true})");
    // An explicit false for think sends no member, just like an absent one; true alone puts it on
    // the wire.
    EXPECT_EQ(
        chat_body("m", messages, ModelOptions::from(std::nullopt, std::nullopt, std::nullopt, false), false).dump(),
        R"({"keep_alive":"5m","messages":[{"content":"hi","role":"user"}],"model":"m",)"
        R"("options":{"num_ctx":4096,"temperature":0.7},"stream":false})");
    EXPECT_EQ(chat_body("m", messages, ModelOptions::from(8192U, "30m", 1.0, true), true).dump(),
        R"({"keep_alive":"30m","messages":[{"content":"hi","role":"user"}],"model":"m",)"
        R"("options":{"num_ctx":8192,"temperature":1.0},"stream":true,"think":true})");
}

TEST(RequestBodies, FallbackTakesLastUserMessageAndNeverThinks)
{
    const auto options = ModelOptions::from(2048U, "1m", 0.3, true);
    // Roles are matched with their exact case: the last entry, "User", is passed over and the
    // prompt is "second".
    const std::vector<ChatMsg> messages
        = { { "system", "s" }, { "user", "first" }, { "assistant", "a" }, { "user", "second" }, { "User", "not me" } };
    EXPECT_EQ(generate_fallback_body("m", messages, options, true).dump(),
        R"({"keep_alive":"1m","model":"m","options":{"num_ctx":2048,"temperature":0.3},"prompt":"second",)"
        R"("stream":true})");
    // Without a user message the prompt member is still sent, with no text in it.
    const std::vector<ChatMsg> no_user = { { "system", "s" }, { "assistant", "a" } };
    EXPECT_EQ(generate_fallback_body("m", no_user, options, false).dump(),
        R"({"keep_alive":"1m","model":"m","options":{"num_ctx":2048,"temperature":0.3},"prompt":"",)"
        R"("stream":false})");
}

TEST(RequestBodies, TranslationBodySendsFloatZeroTemperatureAndNothingElse)
{
    const std::string prompt = translation_prompt("  ¿Dónde?\n");
    // The length pins the instruction, so an accidental edit of its wording shows up here.
    EXPECT_EQ(TRANSLATION_INSTRUCTION.size(), 277U);
    EXPECT_TRUE(TRANSLATION_INSTRUCTION.ends_with(".\n\nQuestion: "));
    EXPECT_EQ(prompt, std::string(TRANSLATION_INSTRUCTION) + "  ¿Dónde?\n");
    // The temperature has to be a floating-point zero: an integer would print as 0 and change the
    // bytes.
    EXPECT_EQ(translation_body("m", "p").dump(),
        R"({"model":"m","options":{"temperature":0.0},"prompt":"p","stream":false})");
}

} // namespace
} // namespace tolvane::chat
