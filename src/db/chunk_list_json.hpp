#pragma once

#include <span>
#include <string>
#include <string_view>

namespace tolvane::db {

// Writes the compact JSON text of an array of (well-formed UTF-8) strings, byte for byte what the JSON
// library writes, in a fraction of its time: a document's chunk list runs to megabytes.
class ChunkListJsonWriter {
public:
    // `expected_size` is a guess of the output's length; reserving it spares regrowing megabytes.
    explicit ChunkListJsonWriter(std::size_t expected_size = 0)
    {
        m_text.reserve(expected_size);
        m_text += '[';
    }
    void add(std::string_view chunk);
    std::string finish() &&;

private:
    std::string m_text;
    bool m_first = true;
};

std::string chunk_list_json(std::span<const std::string> chunks);

} // namespace tolvane::db
