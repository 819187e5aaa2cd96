/*
 * Answers the page's requests about attached files: size and time, plain text, PDF text and OCR
 * text. Each handler first reads its path argument and returns the error if that fails. The
 * metadata call then works directly on the calling thread, while the three coroutines send their
 * file work to the blocking pool and resume with its result. The two PDF ones also pass along a
 * sink that turns progress into page events.
 */
#include "commands/ingest_commands.hpp"

#include "commands/arg_reader.hpp"
#include "core/app_handle.hpp"
#include "core/async_runtime.hpp"
#include "core/diagnostics.hpp"
#include "core/unicode_text.hpp"
#include "ingest/document_ocr.hpp"
#include "ingest/ocr_runtime.hpp"
#include "ingest/pdf_extraction.hpp"
#include "ingest/text_limit.hpp"
#include "platform/file_io.hpp"
#include "platform/regular_file.hpp"
#include "platform/resource_folder.hpp"

#include <sys/stat.h>

#include <cerrno>

namespace tolvane {
namespace {

// The sink holds references to `app` and `path`, not copies, so both must outlive it; the PDF
// coroutines keep the path in their own frame for that.
ingest::ProgressSink progress_to_page(AppHandle& app, const std::string& path)
{
    return [&app, &path](std::string_view event, std::uint32_t done, std::uint32_t total) {
        app.emit(event, { { "done", done }, { "path", path }, { "total", total } });
    };
}

// Whole milliseconds since the epoch, the sub-second part cut off; a time before the epoch is 0.
std::uint64_t modified_ms(const struct timespec& time)
{
    if (time.tv_sec < 0)
        return 0;
    // 1 s and 999,999,999 ns give 1000 + 999 = 1999.
    return static_cast<std::uint64_t>(time.tv_sec) * 1000 + static_cast<std::uint64_t>(time.tv_nsec / 1'000'000);
}

std::expected<std::string, std::string> read_text(const std::string& path)
{
    auto file = platform::RegularFile::open(path);
    if (!file)
        return std::unexpected(std::move(file.error()));
    // The size is tested before the read, so an oversized file is refused without loading it; a
    // file of exactly the limit passes.
    if (file->size() > ingest::MAX_INDEXED_TEXT_BYTES)
        return std::unexpected(ingest::text_file_too_large(file->size()));
    auto bytes = file->read_all();
    if (!bytes)
        return std::unexpected(std::move(bytes.error()));
    // JSON strings must be UTF-8, so other bytes end here as an error rather than in the answer.
    if (!unicode::is_valid_utf8(*bytes))
        return std::unexpected("stream did not contain valid UTF-8");
    return std::move(*bytes);
}

} // namespace

CommandResult get_file_meta_command(const CommandArgs& args, CommandContext&)
{
    auto values = read_args(args, arg::Path{ "path" });
    if (!values)
        return std::unexpected(std::move(values.error()));
    struct stat info { };
    // stat follows symbolic links, so size and time are those of the target. errno is read at
    // once, before another call can change it.
    if (::stat(std::get<0>(*values).c_str(), &info) != 0)
        return std::unexpected(platform::os_error_text(errno));
    return nlohmann::json{ { "size_bytes", static_cast<std::uint64_t>(info.st_size) },
        { "modified_ms", modified_ms(info.st_mtim) } };
}

boost::asio::awaitable<CommandResult> read_text_file_command(CommandArgs args, CommandContext& context)
{
    auto values = read_args(args, arg::Path{ "path" });
    if (!values)
        co_return std::unexpected(std::move(values.error()));
    const std::string& path = std::get<0>(*values);
    // Capturing by reference works because this coroutine stays suspended, with `path` in its
    // frame, until the work has ended.
    auto text = co_await context.runtime.run_blocking([&] { return read_text(path); });
    if (!text)
        co_return std::unexpected(std::move(text.error()));
    co_return std::move(*text);
}

boost::asio::awaitable<CommandResult> extract_pdf_text_command(CommandArgs args, CommandContext& context)
{
    auto values = read_args(args, arg::Path{ "path" });
    if (!values)
        co_return std::unexpected(std::move(values.error()));
    const std::string& path = std::get<0>(*values);
    const ingest::ProgressSink progress = progress_to_page(context.app, path);
    auto result = co_await context.runtime.run_blocking(
        [&] { return ingest::extract_pdf_text(path, progress, platform::available_cores()); });
    if (!result)
        co_return std::unexpected(std::move(result.error()));
    co_return nlohmann::json{ { "text", std::move(result->text) }, { "page_count", result->page_count } };
}

boost::asio::awaitable<CommandResult> ocr_pdf_pages_command(CommandArgs args, CommandContext& context)
{
    auto values = read_args(args, arg::Path{ "path" });
    if (!values)
        co_return std::unexpected(std::move(values.error()));
    const std::string& path = std::get<0>(*values);
    // Resolved first, so a failure here is reported before the document is handed to the blocking
    // pool.
    const auto runtime = ingest::resolve_ocr_runtime();
    if (!runtime)
        co_return std::unexpected(runtime.error());
    diag_line("[Tolvane ocr] enter — path=" + path);
    const ingest::ProgressSink progress = progress_to_page(context.app, path);
    auto text = co_await context.runtime.run_blocking(
        [&] { return ingest::ocr_document(path, *runtime, progress, platform::available_cores()); });
    if (!text)
        co_return std::unexpected(std::move(text.error()));
    co_return std::move(*text);
}

} // namespace tolvane
