// PDF text extraction and OCR, each beside its reference measured in the same run:
//   text: pages per second of extract_pdf_text on a 300-page text PDF against `pdftotext` on that file;
//   OCR: seconds per page of whole-document OCR on one core against `tesseract` alone on the same page
//   images, then pages per second on 1, 2, 4 and all cores beside the one-core rate times the cores.
//   A page is one engine run, so n cores read the 12 pages in ceil(12 / n) rounds: the "whole pages"
//   column is the share of the cores those rounds can keep busy (0.75 on 8 cores).
//   ninja -C build/release ingest_bench && build/release/bench/ingest_bench
// With the argument "huge" it measures instead a 2,000 MiB sparse file of nothing named as a PDF: the
// seconds until extract_pdf_text fails beside `pdftotext` on that file, and the process's peak memory
// growth meanwhile beside the file's size (what reading it whole would hold). Some three minutes.

#include "ingest/document_ocr.hpp"
#include "ingest/ocr_runtime.hpp"
#include "ingest/pdf_document.hpp"
#include "ingest/pdf_extraction.hpp"
#include "platform/captured_child.hpp"
#include "platform/file_io.hpp"
#include "platform/private_dir.hpp"
#include "platform/resource_folder.hpp"
#include "platform/run_program.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string_view>
#include <vector>

namespace {

using namespace tolvane;
using Clock = std::chrono::steady_clock;

constexpr int TEXT_RUNS = 3;
constexpr int TEXT_PAGES = 300;
constexpr int SCAN_PAGES = 12;

double seconds(const std::function<void()>& step)
{
    const auto start = Clock::now();
    step();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median_seconds(const std::function<void()>& step, int runs)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i)
        times.push_back(seconds(step));
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void run_or_exit(const std::filesystem::path& program, const std::vector<std::string>& args,
    const platform::CapturedChild::Environment& environment = {})
{
    auto child = platform::CapturedChild::start(program, args, environment);
    if (!child) {
        fmt::print(stderr, "cannot run {}: {}\n", program.string(), child.error());
        std::exit(1);
    }
    platform::CapturedChild* running = child->get();
    while (!running->read_available())
        platform::wait_for_output({ &running, 1 });
    if (const int code = running->wait(); code != 0) {
        fmt::print(stderr, "{} ended with {}: {}\n", program.string(), code, running->standard_error());
        std::exit(1);
    }
}

std::filesystem::path program(const char* name)
{
    const char* path_list = std::getenv("PATH");
    auto found = platform::find_program_in(name, path_list != nullptr ? path_list : "/usr/bin:/bin");
    if (!found) {
        fmt::print(stderr, "{} is not on PATH\n", name);
        std::exit(1);
    }
    return *found;
}

void text_extraction(const std::filesystem::path& pdf)
{
    const auto pdftotext = program("pdftotext");
    const double reference = median_seconds([&] { run_or_exit(pdftotext, { pdf.string(), "/dev/null" }); }, TEXT_RUNS);
    const double ours = median_seconds(
        [&] {
            auto result = ingest::extract_pdf_text(
                pdf.string(), [](auto, auto, auto) {}, platform::available_cores());
            if (!result || result->page_count != TEXT_PAGES)
                std::exit(1);
        },
        TEXT_RUNS);
    fmt::print("text extraction, {} pages (median of {}):\n", TEXT_PAGES, TEXT_RUNS);
    fmt::print("  extract_pdf_text  {:8.1f} pages/s\n", TEXT_PAGES / ours);
    fmt::print(
        "  pdftotext         {:8.1f} pages/s   (ratio {:.2f}, goal >= 1)\n", TEXT_PAGES / reference, reference / ours);
}

// Resident memory in bytes under `field` ("VmRSS", "VmHWM") of /proc/self/status.
std::uint64_t memory_field(std::string_view field)
{
    const auto status = platform::read_small_file("/proc/self/status");
    const std::size_t at = status ? status->find(std::string(field) + ":") : std::string::npos;
    if (at == std::string::npos)
        std::exit(1);
    return std::stoull(status->substr(at + field.size() + 1)) * 1024;
}

void huge_damaged_file(const std::filesystem::path& folder)
{
    constexpr std::uint64_t MiB = 1u << 20;
    constexpr std::uint64_t size = 2000 * MiB;
    const auto pdf = folder / "nothing.pdf";
    std::ofstream(pdf).close();
    std::filesystem::resize_file(pdf, size);
    const double reference = seconds([&] {
        auto child = platform::CapturedChild::start(program("pdftotext"), { pdf.string(), "/dev/null" }, {});
        if (!child)
            std::exit(1);
        platform::CapturedChild* running = child->get();
        while (!running->read_available())
            platform::wait_for_output({ &running, 1 });
        running->wait();
    });
    std::ofstream("/proc/self/clear_refs") << "5";
    const std::uint64_t before = memory_field("VmRSS");
    std::string error;
    const double ours = seconds([&] {
        auto result = ingest::extract_pdf_text(
            pdf.string(), [](auto, auto, auto) {}, 1);
        if (result)
            std::exit(1);
        error = result.error();
    });
    const double grown = static_cast<double>(memory_field("VmHWM") - before) / MiB;
    fmt::print("a {} MiB sparse file of nothing named as a PDF:\n", size / MiB);
    fmt::print("  extract_pdf_text  {:8.1f} s to fail: {}\n", ours, error);
    fmt::print("  pdftotext         {:8.1f} s to fail   (ratio {:.2f})\n", reference, reference / ours);
    fmt::print("  peak memory grew  {:8.1f} MiB   beside the file's {} MiB (goal: well below it)\n", grown, size / MiB);
}

struct EngineAlone {
    double page_images; // rendering and PNG files, all pages
    double engine; // the engine on those files, all pages
};

// The engine alone on the page images our renderer makes, one after another on one core.
EngineAlone tesseract_alone(const std::filesystem::path& pdf, const ingest::OcrRuntime& runtime)
{
    auto document = ingest::PdfDocument::from_file(pdf);
    auto folder = platform::PrivateDir::create();
    if (!document || !folder)
        std::exit(1);
    std::vector<std::filesystem::path> images;
    const double page_images = seconds([&] {
        for (int page = 0; page < SCAN_PAGES; ++page) {
            images.push_back(folder->path() / fmt::format("page{}.png", page));
            if (!document->write_page_image(page, images.back()))
                std::exit(1);
        }
    });
    const double engine = seconds([&] {
        for (const auto& image : images) {
            run_or_exit(runtime.tesseract_exe,
                { image.string(), "stdout", "-l", "eng", "--tessdata-dir", runtime.tessdata_dir.string(), "--oem", "1",
                    "--psm", "4", "--dpi", "300" },
                { { "TESSDATA_PREFIX", runtime.tessdata_dir.string() }, { "OMP_THREAD_LIMIT", "1" } });
        }
    });
    return { page_images, engine };
}

double whole_document_ocr(const std::filesystem::path& pdf, const ingest::OcrRuntime& runtime, unsigned workers)
{
    return seconds([&] {
        auto text = ingest::ocr_document(
            pdf.string(), runtime, [](auto, auto, auto) {}, workers);
        if (!text || text->empty())
            std::exit(1);
    });
}

void ocr(const std::filesystem::path& pdf)
{
    auto runtime = ingest::resolve_ocr_runtime();
    if (!runtime)
        std::exit(1);
    const EngineAlone reference = tesseract_alone(pdf, *runtime);
    const double one_core = whole_document_ocr(pdf, *runtime, 1);
    fmt::print("OCR, {} A4 pages at 300 dpi:\n", SCAN_PAGES);
    fmt::print("  ocr_pdf_pages, 1 core     {:6.2f} s/page\n", one_core / SCAN_PAGES);
    fmt::print("  tesseract alone, 1 core   {:6.2f} s/page   (ours / tesseract {:.2f}, goal <= 1.10)\n",
        reference.engine / SCAN_PAGES, one_core / reference.engine);
    fmt::print("  of which page images      {:6.2f} s/page   (each rendered on its engine's thread)\n",
        reference.page_images / SCAN_PAGES);
    const double one_core_rate = SCAN_PAGES / one_core;
    const unsigned all = platform::available_cores();
    const auto row = [&](unsigned cores, double rate) {
        const unsigned rounds = (SCAN_PAGES + cores - 1) / cores;
        fmt::print("  {:5}  {:7.2f}  {:14.2f}  {:5.2f}  {:12.2f}\n", cores, rate, cores * one_core_rate,
            rate / (cores * one_core_rate), static_cast<double>(SCAN_PAGES) / (rounds * cores));
    };
    fmt::print("  cores  pages/s  1-core x cores  ratio  whole pages   (goal: ratio >= 0.80)\n");
    row(1, one_core_rate);
    std::vector<unsigned> counts = { 2, 4 };
    if (all > 1 && all != 2 && all != 4)
        counts.push_back(all);
    for (const unsigned cores : counts) {
        if (cores > all)
            continue;
        row(cores, SCAN_PAGES / whole_document_ocr(pdf, *runtime, cores));
    }
}

} // namespace

int main(int argc, char** argv)
{
    auto folder = platform::PrivateDir::create();
    if (!folder)
        return 1;
    if (argc > 1 && std::string_view(argv[1]) == "huge") {
        huge_damaged_file(folder->path());
        return 0;
    }
    run_or_exit(BENCH_MAKE_INGEST_PDFS, { folder->path().string() });
    text_extraction(folder->path() / "text300.pdf");
    ocr(folder->path() / "scan12.pdf");
    return 0;
}
