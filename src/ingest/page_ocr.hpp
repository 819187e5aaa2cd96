#pragma once

#include "ingest/ocr_runtime.hpp"
#include "ingest/pdf_document.hpp"

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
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

// Recognises chosen pages of one document and hands the results back strictly in page order. Up to
// `workers` threads each take the next page, render it and run the engine on it, so that pages are
// rendered side by side as well as read; the first thread renders with `document`, every other one
// with a document of its own opened on the same file, since a parsed document is never shared
// between threads. Engine runs start in page order, and thread n begins once n runs have started: the
// first pages start as soon as they would on one thread, and the first runs start a render apart
// rather than all at once, so their pages finish one after another. Work starts with the first
// `next`. Page images live in a private folder of this object (mode 0700), named "<prefix><page>.png";
// each is deleted as soon as its engine run ends, and the folder when the object goes away.
// Destroying the object stops the threads: a page being rendered is finished but gets no engine run,
// running engines are ended and their images removed. Owned and used by one thread.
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
    void start();
    void work(std::size_t thread);
    void work_with(const PdfDocument& document);
    bool wait_to_begin(std::size_t thread);
    std::optional<std::size_t> take_page();
    std::optional<PageRecognition> recognise(const PdfDocument& document, std::size_t position);
    bool wait_for_turn(std::size_t position);
    void mark_launched(std::size_t position);
    PageRecognition read_engine(std::size_t position, platform::CapturedChild& engine);

    const PdfDocument& m_document;
    const OcrRuntime& m_runtime;
    std::vector<int> m_pages;
    std::string m_prefix;
    unsigned m_workers;
    std::unique_ptr<platform::PrivateDir> m_folder;
    std::string m_folder_error;

    std::mutex m_mutex;
    std::condition_variable m_finished;
    std::condition_variable m_turn;
    bool m_stopping = false;
    std::size_t m_next_start = 0; // the next position in m_pages a thread takes
    std::vector<bool> m_launched; // by position: its engine has started, or it gets none
    std::size_t m_next_launch = 0; // every position before it is launched
    std::size_t m_next_result = 0; // the next position `next` hands back
    std::vector<std::optional<PageRecognition>> m_results; // by position in m_pages
    std::vector<platform::CapturedChild*> m_engines; // running, so that stopping can end them
    std::vector<std::jthread> m_threads;
};

} // namespace tolvane::ingest
