#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace tolvane::ingest {

// The OCR engine of one command call, resolved and checked afresh for every call that needs it.
struct OcrRuntime {
    std::filesystem::path tesseract_exe;
    std::filesystem::path tessdata_dir; // the folder that holds eng.traineddata
};

// The folder a test may put in place of the resource folder, so that a fake engine is found.
constexpr const char* TEST_OCR_RESOURCE_DIR_VARIABLE = "TOLVANE_TEST_OCR_RESOURCE_DIR";

// Finds the engine: the resource folder's "ocr/tesseract" (its "tesseract" and
// "tessdata/eng.traineddata") when that folder holds anything, else "tesseract" on PATH with Debian's
// model folder. Writes its "[Tolvane ocr]" lines; the error is one of the code words
// ("ocr_runtime_missing:tesseract", "ocr_runtime_corrupt:eng.traineddata", …). Any thread.
std::expected<OcrRuntime, std::string> resolve_ocr_runtime();

// Checks that `path` is a regular, non-empty file, following links; the error is the code word with
// `label`, after its diagnostic line.
std::expected<void, std::string> check_ocr_runtime_file(std::string_view label, const std::filesystem::path& path);

} // namespace tolvane::ingest
