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
    const auto row_stride = static_cast<png_int_32>(stride);
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels, row_stride, nullptr))
        return std::unexpected(std::string(image.message));
    std::string png(size, '\0');
    if (!png_image_write_to_memory(&image, png.data(), &size, 0, pixels, row_stride, nullptr))
        return std::unexpected(std::string(image.message));
    png.resize(size);
    return png;
}

} // namespace tolvane::ingest
