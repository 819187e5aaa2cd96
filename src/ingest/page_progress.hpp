#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace tolvane::ingest {

// Receives one progress event ("pdf-extract-progress" or "ocr-progress") of the running command, on the
// command's thread. The command goes on whatever the receiver does with it.
using ProgressSink = std::function<void(std::string_view event, std::uint32_t done, std::uint32_t total)>;

constexpr std::string_view PDF_EXTRACT_PROGRESS = "pdf-extract-progress";
constexpr std::string_view OCR_PROGRESS = "ocr-progress";

// The error text of a command that stopped because its path's indexing was cancelled.
constexpr std::string_view INDEXING_CANCELLED = "indexing_cancelled";

} // namespace tolvane::ingest
