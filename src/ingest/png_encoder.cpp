#include "ingest/png_encoder.hpp"

#include <png.h>

namespace tolvane::ingest {

std::expected<std::string, std::string> encode_gray_png(
    const unsigned char* pixels, unsigned width, unsigned height, std::ptrdiff_t stride)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_GRAY;
    // The file lives only until the engine has read it: fast compression, in one pass into a buffer
    // of the largest size the encoder can need (asking for the size first would compress twice).
    image.flags = PNG_IMAGE_FLAG_FAST;
    const auto row_stride = static_cast<png_int_32>(stride);
    std::string png;
    png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(image);
    png.resize_and_overwrite(size, [](char*, std::size_t count) { return count; });
    if (!png_image_write_to_memory(&image, png.data(), &size, 0, pixels, row_stride, nullptr))
        return std::unexpected(std::string(image.message));
    png.resize(size);
    return png;
}

} // namespace tolvane::ingest
