/*
 * Sorts an error reply into one of three fixed kinds by lower-casing a copy and searching it for
 * two phrase lists in turn. The view returned points at a string literal, so it does not depend on
 * the reply text staying alive.
 */
#include "chat/ollama_errors.hpp"

#include <array>
#include <span>
#include <string>

namespace tolvane::chat {
namespace {

// Phrases in both lists must be in lower case: they are compared with folded text, so a capital
// here would never match.
constexpr std::array<std::string_view, 6> MEMORY_PHRASES = {
    "requires more system memory",
    "model request too large",
    "not enough memory",
    "failed to allocate",
    "cudamalloc",
    "out of memory",
};

constexpr std::array<std::string_view, 5> LOAD_PHRASES = {
    "failed to load model",
    "error loading model",
    "model not found",
    "unable to load",
    "llama runner",
};

bool contains_any(std::string_view text, std::span<const std::string_view> phrases)
{
    for (const std::string_view phrase : phrases) {
        if (text.find(phrase) != std::string_view::npos)
            return true;
    }
    return false;
}

} // namespace

std::string_view classify_ollama_error(std::string_view reply_text)
{
    std::string lowered(reply_text);
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    // "Failed to load model: out of memory" matches both lists, and this order makes it
    // "memory_fit".
    if (contains_any(lowered, MEMORY_PHRASES))
        return "memory_fit";
    if (contains_any(lowered, LOAD_PHRASES))
        return "model_load";
    return "http";
}

} // namespace tolvane::chat
