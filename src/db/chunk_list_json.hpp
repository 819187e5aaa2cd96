#pragma once

#include <span>
#include <string>
#include <string_view>

namespace tolvane::db {

// Writes the compact JSON text of an array of (well-formed UTF-8) strings, byte for byte what the JSON
// library writes, in a fraction of its time: a document's chunk list runs to megabytes.
class ChunkListJsonWriter {
public:
    ChunkListJsonWriter() { m_text += '['; }
    void add(std::string_view chunk);
    std::string finish() &&;

private:
    std::string m_text;
    bool m_first = true;
};

std::string chunk_list_json(std::span<const std::string> chunks);

} // namespace tolvane::db
