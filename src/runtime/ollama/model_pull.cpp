/*
 * Asks the model server to pull a model and relays its line-by-line JSON status to the page.
 * Pieces of the body go through a splitter that keeps an unfinished line until the next piece
 * completes it. Error texts from the transport, the error answer and the status lines are checked
 * for a full disk, so that the page gets one fixed text for it.
 */
#include "runtime/ollama/model_pull.hpp"

#include "core/page_backlog.hpp"
#include "core/stream_lines.hpp"

#include <algorithm>
#include <array>

namespace tolvane::ollama {
namespace {

std::string map_error(std::string text, bool map_disk_full)
{
    if (map_disk_full && classify_disk_full(text))
        return std::string(DISK_SPACE_ERROR);
    return text;
}

} // namespace

bool classify_disk_full(std::string_view text)
{
    std::string lower(text);
    std::ranges::transform(lower, lower.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; });
    constexpr std::array<std::string_view, 4> PHRASES
        = { "no space left on device", "not enough space on the disk", "enospc", "disk full" };
    // "write failed: ENOSPC" is lower-cased first and so matches "enospc".
    return std::ranges::any_of(PHRASES, [&](std::string_view phrase) { return lower.contains(phrase); });
}

boost::asio::awaitable<std::expected<void, std::string>> relay_pull_stream(
    http::Response& response, std::string_view event, AppHandle& app, bool map_disk_full)
{
    LineSplitter splitter;
    while (true) {
        // Waiting before the read holds back the stream when the page falls behind, instead of
        // letting events pile up in memory.
        co_await wait_for_page(app);
        auto piece = co_await response.next_piece();
        if (!piece)
            co_return std::unexpected(map_error(std::move(piece.error()), map_disk_full));
        // A piece has three outcomes: an error, an empty optional at the end of the body, or bytes
        // to split.
        if (!*piece)
            co_return std::expected<void, std::string>{};
        splitter.append(**piece);
        while (const auto line = splitter.next_line()) {
            auto value = parse_json_line(*line);
            if (!value)
                continue;
            if (value->is_object()) {
                // The error line itself is not emitted, but lines ahead of it in the same piece
                // already have been. An "error" that is not a text passes on as an ordinary
                // status.
                const auto error = value->find("error");
                if (error != value->end() && error->is_string()) {
                    response.close();
                    co_return std::unexpected(map_error(error->get<std::string>(), map_disk_full));
                }
            }
            app.emit(event, std::move(*value));
        }
        // Tested once the complete lines are drained, so those ahead of the overlong one still
        // reach the page.
        if (splitter.line_too_long()) {
            response.close();
            co_return std::unexpected(std::string("the server sent a line longer than 64 MiB"));
        }
    }
}

boost::asio::awaitable<std::expected<void, std::string>> pull_model(
    boost::asio::any_io_executor executor, AppHandle& app, std::string name)
{
    http::Client client(executor);
    nlohmann::json body = { { "name", std::move(name) }, { "stream", true } };
    auto response = co_await client.send(http::Method::Post, "/api/pull", std::move(body));
    if (!response)
        co_return std::unexpected(map_error(std::move(response.error()), true));
    if (!response->ok()) {
        // The body is used just to recognise a full disk; if it cannot be read, the status text is
        // the answer.
        const auto body = co_await response->read_error_body();
        if (classify_disk_full(body ? *body : std::string()))
            co_return std::unexpected(std::string(DISK_SPACE_ERROR));
        co_return std::unexpected("Pull failed: HTTP " + response->status_text());
    }
    // Awaited here rather than handed to the caller, because the relay holds a reference to the
    // response, which lives in this coroutine's frame.
    co_return co_await relay_pull_stream(*response, "model-pull-progress", app, true);
}

} // namespace tolvane::ollama
