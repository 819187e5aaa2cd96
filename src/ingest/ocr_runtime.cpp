/*
 * Chooses the OCR engine and its language model, logs the choice and checks both files before any
 * page depends on them. One test of the bundled folder decides for both, so a bundled engine is
 * never paired with the system model or the reverse.
 */
#include "ingest/ocr_runtime.hpp"

#include "core/diagnostics.hpp"
#include "platform/file_io.hpp"
#include "platform/resource_folder.hpp"
#include "platform/run_program.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

namespace tolvane::ingest {
namespace {

constexpr std::string_view TESSERACT_LABEL = "tesseract";
constexpr std::string_view MODEL_LABEL = "eng.traineddata";
const std::filesystem::path SYSTEM_TESSDATA = "/usr/share/tesseract-ocr/5/tessdata";

std::expected<std::filesystem::path, std::string> ocr_resource_folder()
{
    // The variable wins as soon as it is set; the real resource folder is then not asked for.
    if (const char* test_folder = std::getenv(TEST_OCR_RESOURCE_DIR_VARIABLE); test_folder != nullptr)
        return std::filesystem::path(test_folder);
    return platform::resource_folder();
}

bool holds_anything(const std::filesystem::path& folder)
{
    std::error_code error;
    // On an error `exists` answers false, but so does `is_empty`: a folder that is there but
    // cannot be read counts as holding something, and the file checks then report the trouble.
    return std::filesystem::exists(folder, error) && !std::filesystem::is_empty(folder, error);
}

// The engine found on PATH, or the bare name when there is none (its check then reports it missing).
std::filesystem::path tesseract_on_path()
{
    auto found = platform::find_program_in(TESSERACT_LABEL, platform::program_search_path());
    return found ? *found : std::filesystem::path(TESSERACT_LABEL);
}

} // namespace

std::expected<void, std::string> check_ocr_runtime_file(std::string_view label, const std::filesystem::path& path)
{
    struct stat info { };
    if (::stat(path.c_str(), &info) != 0) {
        diag_line("[Tolvane ocr] FAIL bundled runtime missing: label=" + std::string(label) + " path=" + path.string()
            + " error=" + platform::os_error_text(errno));
        return std::unexpected("ocr_runtime_missing:" + std::string(label));
    }
    // The type is tested before the size, since a size of zero means a corrupt file only for a
    // regular one. A directory in the engine's place gives "ocr_runtime_invalid:tesseract".
    if (!S_ISREG(info.st_mode)) {
        diag_line("[Tolvane ocr] FAIL bundled runtime invalid: label=" + std::string(label) + " path=" + path.string()
            + " reason=not_a_file");
        return std::unexpected("ocr_runtime_invalid:" + std::string(label));
    }
    if (info.st_size == 0) {
        diag_line("[Tolvane ocr] FAIL bundled runtime corrupt: label=" + std::string(label) + " path=" + path.string()
            + " reason=zero_bytes");
        return std::unexpected("ocr_runtime_corrupt:" + std::string(label));
    }
    return {};
}

std::expected<OcrRuntime, std::string> resolve_ocr_runtime()
{
    auto resources = ocr_resource_folder();
    if (!resources) {
        diag_line("[Tolvane ocr] FAIL resource_dir_unavailable: " + resources.error());
        return std::unexpected("ocr_resource_dir_unavailable:" + resources.error());
    }
    const std::filesystem::path bundled = *resources / "ocr/tesseract";
    OcrRuntime runtime;
    std::filesystem::path model;
    // A bundle that is only partly there does not fall back to the system: with the engine present
    // but no model, the result is "ocr_runtime_missing:eng.traineddata".
    if (holds_anything(bundled)) {
        runtime.tesseract_exe = bundled / "tesseract";
        model = bundled / "tessdata/eng.traineddata";
    } else {
        runtime.tesseract_exe = tesseract_on_path();
        model = SYSTEM_TESSDATA / MODEL_LABEL;
    }
    // Taken from the model's own path, so the folder given to the engine is the one whose model is
    // checked below.
    runtime.tessdata_dir = model.parent_path();
    diag_line("[Tolvane ocr] runtime resource_dir=" + resources->string());
    diag_line("[Tolvane ocr] runtime tesseract_exe=" + runtime.tesseract_exe.string());
    diag_line("[Tolvane ocr] runtime tessdata_dir=" + runtime.tessdata_dir.string());
    diag_line("[Tolvane ocr] runtime eng_traineddata=" + model.string());
    // The engine is checked first, so when both files are missing only its error is returned.
    if (auto checked = check_ocr_runtime_file(TESSERACT_LABEL, runtime.tesseract_exe); !checked)
        return std::unexpected(std::move(checked.error()));
    if (auto checked = check_ocr_runtime_file(MODEL_LABEL, model); !checked)
        return std::unexpected(std::move(checked.error()));
    return runtime;
}

} // namespace tolvane::ingest
