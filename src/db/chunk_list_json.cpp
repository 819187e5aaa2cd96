#include "db/chunk_list_json.hpp"

#include <array>

namespace tolvane::db {
namespace {

bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

void append_escaped(std::string& out, std::string_view text)
{
    static constexpr char HEX[] = "0123456789abcdef";
    std::size_t run_start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (!needs_escape(c))
            continue;
        out.append(text.data() + run_start, i - run_start);
        run_start = i + 1;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            out += "\\u00";
            out += HEX[c >> 4];
            out += HEX[c & 0xF];
        }
    }
    out.append(text.data() + run_start, text.size() - run_start);
}

}  // namespace

std::string chunk_list_json(std::span<const std::string> chunks)
{
    std::size_t size = 2;
    for (const std::string& chunk : chunks)
        size += chunk.size() + 3;
    std::string out;
    out.reserve(size + size / 16);
    out += '[';
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        if (i > 0)
            out += ',';
        out += '"';
        append_escaped(out, chunks[i]);
        out += '"';
    }
    out += ']';
    return out;
}

}  // namespace tolvane::db
