#pragma once

#include <string_view>

// Raw probes of the local model server at `model_server_address()`. Both block the calling thread
// for a bounded time and may be called from any thread.
namespace tolvane::ollama {

// The quick probe: true when something accepts a connection and the first receive after the request
// succeeds, whatever arrives (zero bytes too). Connect limit 300 ms, send 200 ms, receive 1 s, so a
// listener that never answers holds the caller at most about 1.5 s.
bool ollama_health_check();

// The stricter start-up check: true when the answer to "GET /api/tags" has a status line of code 200
// and mentions "models". Connect limit 500 ms, send 1 s, each receive 2 s; at most 135,168 bytes
// are read.
bool ollama_full_health_check();

// The judgement of `ollama_full_health_check` on the bytes it read.
bool is_healthy_tags_reply(std::string_view reply);

} // namespace tolvane::ollama
