#include "ingest/page_ocr.hpp"

#include "core/unicode_text.hpp"
#include "ingest/ocr_activity.hpp"
#include "ingest/text_cleanup.hpp"
#include "platform/captured_child.hpp"
#include "platform/private_dir.hpp"

#include <algorithm>

namespace tolvane::ingest {

struct PageOcrPipeline::Run {
    int page = 0;
    std::filesystem::path image;
    std::unique_ptr<platform::CapturedChild> child;
    std::optional<PageRecognition> result;

    ~Run() { end(); }

    // Ends the engine if it still runs and deletes the page image.
    void end()
    {
        if (child) {
            untrack_child(*child);
            child.reset();
        }
        if (!image.empty()) {
            std::error_code ignored;
            std::filesystem::remove(image, ignored);
            image.clear();
        }
    }
};

std::vector<std::string> tesseract_arguments(const std::string& image, const OcrRuntime& runtime)
{
    return { image, "stdout", "-l", "eng", "--tessdata-dir", runtime.tessdata_dir.string(), "--oem", "1", "--psm", "4",
        "--dpi", "300" };
}

PageOcrPipeline::PageOcrPipeline(const PdfDocument& document, const OcrRuntime& runtime, std::vector<int> pages,
    std::string image_prefix, unsigned workers)
    : m_document(document)
    , m_runtime(runtime)
    , m_pages(std::move(pages))
    , m_prefix(std::move(image_prefix))
    , m_workers(std::max(1u, workers))
{
}

PageOcrPipeline::~PageOcrPipeline()
{
    m_runs.clear();
    if (m_folder)
        untrack_folder(m_folder->path());
}

PageRecognition PageOcrPipeline::next()
{
    while (true) {
        if (front_ready())
            break;
        start_runs();
        if (front_ready())
            break;
        collect_finished();
    }
    PageRecognition result = std::move(*m_runs.front()->result);
    m_runs.pop_front();
    return result;
}

bool PageOcrPipeline::front_ready() const
{
    return !m_runs.empty() && m_runs.front()->result.has_value();
}

std::size_t PageOcrPipeline::running() const
{
    return static_cast<std::size_t>(
        std::count_if(m_runs.begin(), m_runs.end(), [](const auto& run) { return run->child != nullptr; }));
}

void PageOcrPipeline::start_runs()
{
    while (m_next_start < m_pages.size() && running() < m_workers)
        start_run(m_pages[m_next_start++]);
}

void PageOcrPipeline::start_run(int page)
{
    auto& run = *m_runs.emplace_back(std::make_unique<Run>());
    run.page = page;
    auto fail = [&run, page](PageRecognition::Status status, std::string error) {
        run.end();
        PageRecognition failed;
        failed.page = page;
        failed.status = status;
        failed.error = std::move(error);
        run.result = std::move(failed);
    };
    if (!m_folder && m_folder_error.empty()) {
        auto folder = platform::PrivateDir::create_owned(OCR_FOLDER_KIND);
        if (folder) {
            m_folder = std::make_unique<platform::PrivateDir>(std::move(*folder));
            track_folder(m_folder->path());
        } else {
            m_folder_error = folder.error();
        }
    }
    if (!m_folder)
        return fail(PageRecognition::Status::WriteFailed, m_folder_error);

    run.image = m_folder->path() / (m_prefix + std::to_string(page) + ".png");
    if (auto written = m_document.write_page_image(page, run.image); !written) {
        using Kind = PageImageError::Kind;
        const Kind kind = written.error().kind;
        const auto status = kind == Kind::OpenPage ? PageRecognition::Status::OpenFailed
            : kind == Kind::Render                 ? PageRecognition::Status::RenderFailed
            : kind == Kind::Encode                 ? PageRecognition::Status::EncodeFailed
                                                   : PageRecognition::Status::WriteFailed;
        return fail(status, std::move(written.error().text));
    }
    auto child
        = platform::CapturedChild::start(m_runtime.tesseract_exe, tesseract_arguments(run.image.string(), m_runtime),
            { { "TESSDATA_PREFIX", m_runtime.tessdata_dir.string() }, { "OMP_THREAD_LIMIT", "1" } });
    if (!child)
        return fail(PageRecognition::Status::SpawnFailed, std::move(child.error()));
    // One engine runs per processor; at the window's own priority they would take the processors from
    // it for as long as a scan is read. An engine left at normal priority still reads its page.
    static_cast<void>(platform::run_in_background((*child)->pid()));
    if (!track_child(**child))
        return fail(PageRecognition::Status::SpawnFailed, "the program is closing");
    run.child = std::move(*child);
}

void PageOcrPipeline::collect_finished()
{
    std::vector<platform::CapturedChild*> children;
    for (const auto& run : m_runs) {
        if (run->child)
            children.push_back(run->child.get());
    }
    platform::wait_for_output(children);
    for (const auto& run : m_runs) {
        if (!run->child || !run->child->read_available())
            continue;
        const int exit_code = run->child->wait();
        PageRecognition result;
        result.page = run->page;
        result.exit_code = exit_code;
        if (exit_code == 0) {
            result.text = std::string(trim_end_white_space(unicode::decode_utf8_lossy(run->child->standard_output())));
        } else {
            result.status = PageRecognition::Status::EngineFailed;
            result.standard_error
                = std::string(unicode::trim_white_space(unicode::decode_utf8_lossy(run->child->standard_error())));
        }
        run->end();
        run->result = std::move(result);
    }
}

} // namespace tolvane::ingest
