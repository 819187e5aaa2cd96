#pragma once

#include <cstddef>
#include <expected>
#include <string>

namespace tolvane::ingest {

// Encodes an 8-bit grey bitmap (`height` rows of `stride` bytes, `width` pixels used in each) as PNG
// in memory. The error is the encoder's text. Any thread.
std::expected<std::string, std::string> encode_gray_png(
    const unsigned char* pixels, unsigned width, unsigned height, std::ptrdiff_t stride);

} // namespace tolvane::ingest
