#pragma once

#include "ingest/ocr_runtime.hpp"
#include "ingest/pdf_document.hpp"

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tolvane::platform {
class CapturedChild;
class PrivateDir;
} // namespace tolvane::platform

namespace tolvane::ingest {

// What recognising one page gave.
struct PageRecognition {
    enum class Status {
        Text, // the engine ended with 0: `text` is its output, trailing white space removed
        EngineFailed, // the engine ended with another code: `exit_code` and `standard_error`
        OpenFailed, // the page did not open: `error`
        RenderFailed, // the page did not render: `error`
        EncodeFailed, // the page image was not encoded: `error`
        WriteFailed, // the page image was not written: `error`
        SpawnFailed, // the engine did not start: `error`
    };
    int page = 0;
    Status status = Status::Text;
    std::string text;
    int exit_code = 0;
    std::string standard_error; // decoded and trimmed
    std::string error;
};

// The engine's exact arguments for one page image.
std::vector<std::string> tesseract_arguments(const std::string& image, const OcrRuntime& runtime);

// Recognises chosen pages of one document and hands the results back strictly in page order, while up
// to `workers` engine children run at once: the next pages are rendered while the engine reads the
// current ones. Page images live in a private folder of this object (mode 0700), named
// "<prefix><page>.png"; each is deleted as soon as its engine run ends, and the folder when the object
// goes away. Destroying the object ends the runs still going and removes their images. Owned and used
// by one thread.
class PageOcrPipeline {
public:
    PageOcrPipeline(const PdfDocument& document, const OcrRuntime& runtime, std::vector<int> pages,
        std::string image_prefix, unsigned workers);
    ~PageOcrPipeline();
    PageOcrPipeline(const PageOcrPipeline&) = delete;
    PageOcrPipeline& operator=(const PageOcrPipeline&) = delete;

    // The result of the next page in order; waits for it. Call once per page.
    PageRecognition next();

private:
    struct Run;
    void start_runs();
    void start_run(int page);
    void collect_finished();
    bool front_ready() const;
    std::size_t running() const;

    const PdfDocument& m_document;
    const OcrRuntime& m_runtime;
    std::vector<int> m_pages;
    std::string m_prefix;
    unsigned m_workers;
    std::size_t m_next_start = 0;
    std::unique_ptr<platform::PrivateDir> m_folder;
    std::string m_folder_error;
    std::deque<std::unique_ptr<Run>> m_runs; // started pages, in page order
};

} // namespace tolvane::ingest
