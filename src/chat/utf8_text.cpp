/*
 * Cuts UTF-8 text by stepping from lead byte to lead byte; the result is a view into the caller's
 * bytes, not a copy.
 */
#include "chat/utf8_text.hpp"

namespace tolvane::chat {

std::string_view first_code_points(std::string_view text, std::size_t count)
{
    std::size_t at = 0;
    for (std::size_t seen = 0; seen < count && at < text.size(); ++seen) {
        const auto lead = static_cast<unsigned char>(text[at]);
        // The lead byte gives the sequence length: 0xC3 is below 0xE0, so two bytes are skipped.
        at += lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    }
    return text.substr(0, std::min(at, text.size()));
}

} // namespace tolvane::chat
