#pragma once

#include <string_view>

namespace tolvane::chat {

// Names why the model server refused a request, from the text of its error reply (usually the whole
// body, JSON included): "memory_fit", "model_load" or "http". Memory phrases win over load phrases.
// Only ASCII capitals are folded, so the test is a plain substring search.
std::string_view classify_ollama_error(std::string_view reply_text);

} // namespace tolvane::chat
