#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

namespace tolvane::platform {
class RegularFile;
} // namespace tolvane::platform

namespace tolvane::ingest {

// Why a page image could not be made: the page did not open, did not render, could not be encoded as
// PNG, or its file could not be written. `text` is the reader's, the encoder's or the system's text.
struct PageImageError {
    enum class Kind { OpenPage, Render, Encode, Write } kind;
    std::string text;
};

// One PDF opened by the PDF reader for one command call. Used by one thread at a time; two calls
// each open their own, and a thread that renders beside another opens its own with `open_again`, so
// nothing of a parsed document is shared between threads. The reader takes the file's bytes from the
// file as it needs them, never the whole file at once, so memory does not grow with the file's size.
class PdfDocument {
public:
    // Opens the document at `path`: only a regular file (as platform::RegularFile checks it), and
    // the reader then reads that opened file, not whatever the path names later. The error is the
    // system's or the reader's text; a document locked by a password fails too.
    static std::expected<PdfDocument, std::string> from_file(const std::filesystem::path& path);

    // A second, independent document read from the same opened file, for another thread. May be
    // called while another thread uses this one.
    std::expected<PdfDocument, std::string> open_again() const;

    PdfDocument(PdfDocument&&) noexcept;
    PdfDocument& operator=(PdfDocument&&) noexcept;
    ~PdfDocument();

    int page_count() const;

    // The text of page `index` (0-based) in reading order, as valid UTF-8.
    std::expected<std::string, std::string> page_text(int index) const;

    // Renders page `index` at 300 dots per inch in grey, encodes it as PNG in memory and writes it to
    // the new file `png_path` (an existing file or link of that name is an error, never overwritten).
    std::expected<void, PageImageError> write_page_image(int index, const std::filesystem::path& png_path) const;

private:
    struct Parts;
    explicit PdfDocument(std::unique_ptr<Parts> parts);
    static std::expected<PdfDocument, std::string> parse(std::shared_ptr<const platform::RegularFile> file);
    std::unique_ptr<Parts> m_parts;
};

} // namespace tolvane::ingest
