#include "ingest/pdf_document.hpp"

#include "core/unicode_text.hpp"
#include "ingest/png_encoder.hpp"
#include "platform/file_io.hpp"
#include "platform/regular_file.hpp"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace tolvane::ingest {
namespace {

constexpr double RENDER_DPI = 300.0;

// The reader reports its errors through one process-wide callback. It is installed once; each thread
// keeps the last message it produced, so a failure can be described without mixing up two calls. A
// message may quote bytes of the file, so it is made valid UTF-8 before it joins an error text.
thread_local std::string last_reader_message;

void keep_reader_message(const std::string& message, void*)
{
    last_reader_message = message;
}

void install_reader_messages()
{
    static std::once_flag installed;
    std::call_once(installed, [] { poppler::set_debug_error_function(keep_reader_message, nullptr); });
    last_reader_message.clear();
}

std::string reader_error(std::string_view what)
{
    std::string text = "PDF error: " + std::string(what);
    if (!last_reader_message.empty())
        text += " (" + unicode::decode_utf8_lossy(last_reader_message) + ")";
    return text;
}

// Creates `file` (never through an existing name or link) and writes `bytes` to it.
std::expected<void, std::string> write_new_file(const std::filesystem::path& file, const std::string& bytes)
{
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return std::unexpected(platform::os_error_text(errno));
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            const int error = count < 0 ? errno : EIO;
            ::close(fd);
            return std::unexpected(platform::os_error_text(error));
        }
        written += static_cast<std::size_t>(count);
    }
    if (::close(fd) != 0)
        return std::unexpected(platform::os_error_text(errno));
    return {};
}

} // namespace

struct PdfDocument::Parts {
    // Kept open by every document read from it, so that its name under /proc stays this file.
    std::shared_ptr<const platform::RegularFile> file;
    std::unique_ptr<poppler::document> document;
};

PdfDocument::PdfDocument(std::unique_ptr<Parts> parts)
    : m_parts(std::move(parts))
{
}
PdfDocument::PdfDocument(PdfDocument&&) noexcept = default;
PdfDocument& PdfDocument::operator=(PdfDocument&&) noexcept = default;
PdfDocument::~PdfDocument() = default;

std::expected<PdfDocument, std::string> PdfDocument::from_file(const std::filesystem::path& path)
{
    auto file = platform::RegularFile::open(path);
    if (!file)
        return std::unexpected(std::move(file.error()));
    install_reader_messages();
    return parse(std::make_shared<const platform::RegularFile>(std::move(*file)));
}

std::expected<PdfDocument, std::string> PdfDocument::open_again() const
{
    install_reader_messages();
    return parse(m_parts->file);
}

// The reader opens the file by the descriptor's name, which names the checked file even after its
// path was pointed elsewhere, and reads it piece by piece as the pages need it.
std::expected<PdfDocument, std::string> PdfDocument::parse(std::shared_ptr<const platform::RegularFile> file)
{
    auto parts = std::make_unique<Parts>();
    parts->file = std::move(file);
    parts->document.reset(poppler::document::load_from_file(parts->file->reopen_name()));
    if (!parts->document)
        return std::unexpected(reader_error("the file is not a PDF document that can be read"));
    if (parts->document->is_locked())
        return std::unexpected(reader_error("the document is encrypted and needs a password"));
    return PdfDocument(std::move(parts));
}

int PdfDocument::page_count() const
{
    return m_parts->document->pages();
}

std::expected<std::string, std::string> PdfDocument::page_text(int index) const
{
    last_reader_message.clear();
    std::unique_ptr<poppler::page> page(m_parts->document->create_page(index));
    if (!page)
        return std::unexpected(reader_error("page " + std::to_string(index + 1) + " cannot be read"));
    const poppler::byte_array utf8 = page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout).to_utf8();
    return unicode::decode_utf8_lossy(std::string_view(utf8.data(), utf8.size()));
}

std::expected<void, PageImageError> PdfDocument::write_page_image(
    int index, const std::filesystem::path& png_path) const
{
    last_reader_message.clear();
    std::unique_ptr<poppler::page> page(m_parts->document->create_page(index));
    if (!page)
        return std::unexpected(
            PageImageError{ PageImageError::Kind::OpenPage, reader_error("the page cannot be opened") });
    poppler::page_renderer renderer;
    renderer.set_render_hint(poppler::page_renderer::antialiasing);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing);
    renderer.set_image_format(poppler::image::format_gray8);
    const poppler::image image = renderer.render_page(page.get(), RENDER_DPI, RENDER_DPI);
    if (!image.is_valid())
        return std::unexpected(
            PageImageError{ PageImageError::Kind::Render, reader_error("the page cannot be rendered") });
    auto png = encode_gray_png(reinterpret_cast<const unsigned char*>(image.const_data()),
        static_cast<unsigned>(image.width()), static_cast<unsigned>(image.height()), image.bytes_per_row());
    if (!png)
        return std::unexpected(PageImageError{ PageImageError::Kind::Encode, std::move(png.error()) });
    if (auto written = write_new_file(png_path, *png); !written)
        return std::unexpected(PageImageError{ PageImageError::Kind::Write, std::move(written.error()) });
    return {};
}

} // namespace tolvane::ingest
