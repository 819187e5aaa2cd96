#include "ingest/page_ocr.hpp"

#include "core/unicode_text.hpp"
#include "ingest/ocr_activity.hpp"
#include "ingest/text_cleanup.hpp"
#include "platform/captured_child.hpp"
#include "platform/private_dir.hpp"

#include <algorithm>

namespace tolvane::ingest {
namespace {

// A page image, deleted when its page is done with, whatever the outcome.
class PageImage {
public:
    explicit PageImage(std::filesystem::path path)
        : m_path(std::move(path))
    {
    }
    ~PageImage()
    {
        std::error_code ignored;
        std::filesystem::remove(m_path, ignored);
    }
    PageImage(const PageImage&) = delete;
    PageImage& operator=(const PageImage&) = delete;
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

PageRecognition failed(int page, PageRecognition::Status status, std::string error)
{
    PageRecognition result;
    result.page = page;
    result.status = status;
    result.error = std::move(error);
    return result;
}

PageRecognition::Status image_status(PageImageError::Kind kind)
{
    using Kind = PageImageError::Kind;
    return kind == Kind::OpenPage ? PageRecognition::Status::OpenFailed
        : kind == Kind::Render    ? PageRecognition::Status::RenderFailed
        : kind == Kind::Encode    ? PageRecognition::Status::EncodeFailed
                                  : PageRecognition::Status::WriteFailed;
}

} // namespace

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
    , m_launched(m_pages.size())
    , m_results(m_pages.size())
{
}

PageOcrPipeline::~PageOcrPipeline()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        for (platform::CapturedChild* engine : m_engines)
            engine->kill();
    }
    m_turn.notify_all();
    m_threads.clear();
    if (m_folder)
        untrack_folder(m_folder->path());
}

PageRecognition PageOcrPipeline::next()
{
    if (m_threads.empty())
        start();
    std::unique_lock lock(m_mutex);
    m_finished.wait(lock, [this] { return m_results[m_next_result].has_value(); });
    PageRecognition result = std::move(*m_results[m_next_result]);
    m_results[m_next_result++].reset();
    return result;
}

void PageOcrPipeline::start()
{
    if (!m_folder && m_folder_error.empty()) {
        auto folder = platform::PrivateDir::create_owned(OCR_FOLDER_KIND);
        if (folder) {
            m_folder = std::make_unique<platform::PrivateDir>(std::move(*folder));
            track_folder(m_folder->path());
        } else {
            m_folder_error = folder.error();
        }
    }
    const std::size_t threads = std::min<std::size_t>(m_workers, m_pages.size());
    for (std::size_t i = 0; i < threads; ++i)
        m_threads.emplace_back([this, i] { work(i); });
}

void PageOcrPipeline::work(std::size_t thread)
{
    if (!wait_to_begin(thread))
        return;
    if (thread == 0)
        return work_with(m_document);
    // The same file read once already, so this fails only without memory or a free descriptor; the
    // other threads then take this one's pages.
    if (auto own = m_document.open_again())
        work_with(*own);
}

void PageOcrPipeline::work_with(const PdfDocument& document)
{
    while (const auto position = take_page()) {
        auto result = recognise(document, *position);
        if (!result)
            return;
        mark_launched(*position);
        std::lock_guard lock(m_mutex);
        m_results[*position] = std::move(*result);
        m_finished.notify_one();
    }
}

// Waits until as many engine runs have started as there are threads before this one; false when the
// pipeline stops first.
bool PageOcrPipeline::wait_to_begin(std::size_t thread)
{
    std::unique_lock lock(m_mutex);
    m_turn.wait(lock, [&] { return m_stopping || m_next_launch >= thread; });
    return !m_stopping;
}

std::optional<std::size_t> PageOcrPipeline::take_page()
{
    std::lock_guard lock(m_mutex);
    if (m_stopping || m_next_start == m_pages.size())
        return std::nullopt;
    return m_next_start++;
}

// The page's result, or none when the pipeline stopped while the page was rendered.
std::optional<PageRecognition> PageOcrPipeline::recognise(const PdfDocument& document, std::size_t position)
{
    const int page = m_pages[position];
    if (!m_folder)
        return failed(page, PageRecognition::Status::WriteFailed, m_folder_error);
    const PageImage image(m_folder->path() / (m_prefix + std::to_string(page) + ".png"));
    if (auto written = document.write_page_image(page, image.path()); !written)
        return failed(page, image_status(written.error().kind), std::move(written.error().text));
    if (!wait_for_turn(position))
        return std::nullopt;
    auto child
        = platform::CapturedChild::start(m_runtime.tesseract_exe, tesseract_arguments(image.path().string(), m_runtime),
            { { "TESSDATA_PREFIX", m_runtime.tessdata_dir.string() }, { "OMP_THREAD_LIMIT", "1" } });
    if (!child)
        return failed(page, PageRecognition::Status::SpawnFailed, std::move(child.error()));
    // One engine runs per processor; at the window's own priority they would take the processors from
    // it for as long as a scan is read. An engine left at normal priority still reads its page.
    static_cast<void>(platform::run_in_background((*child)->pid()));
    if (!track_child(**child))
        return failed(page, PageRecognition::Status::SpawnFailed, "the program is closing");
    PageRecognition result = read_engine(position, **child);
    untrack_child(**child);
    return result;
}

// Waits until the engines of all earlier positions have started; false when the pipeline stops.
bool PageOcrPipeline::wait_for_turn(std::size_t position)
{
    std::unique_lock lock(m_mutex);
    m_turn.wait(lock, [&] { return m_stopping || m_next_launch == position; });
    return !m_stopping;
}

void PageOcrPipeline::mark_launched(std::size_t position)
{
    {
        std::lock_guard lock(m_mutex);
        m_launched[position] = true;
        while (m_next_launch < m_launched.size() && m_launched[m_next_launch])
            ++m_next_launch;
    }
    m_turn.notify_all();
}

// Lets the next position's engine start, then reads this engine's output to its end and reaps it.
// The pipeline's destructor may end it meanwhile; one started just as the pipeline began to stop is
// ended here.
PageRecognition PageOcrPipeline::read_engine(std::size_t position, platform::CapturedChild& engine)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            engine.kill();
        else
            m_engines.push_back(&engine);
    }
    mark_launched(position);
    platform::CapturedChild* const waited[] = { &engine };
    while (!engine.read_available())
        platform::wait_for_output(waited);
    const int exit_code = engine.wait();
    {
        std::lock_guard lock(m_mutex);
        std::erase(m_engines, &engine);
    }
    PageRecognition result;
    result.page = m_pages[position];
    result.exit_code = exit_code;
    if (exit_code == 0) {
        result.text = std::string(trim_end_white_space(unicode::decode_utf8_lossy(engine.standard_output())));
    } else {
        result.status = PageRecognition::Status::EngineFailed;
        result.standard_error
            = std::string(unicode::trim_white_space(unicode::decode_utf8_lossy(engine.standard_error())));
    }
    return result;
}

} // namespace tolvane::ingest
