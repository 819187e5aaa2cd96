/*
 * Answers the page's two updater calls by moving the slow work to the blocking pool and settling
 * each call from there. A check that finds a release stores it under a number and returns that
 * number with the version, date and notes; an install call sends the number back, and the stored
 * release is copied into its pool job. Pool threads add to the handle map while the thread that
 * takes install calls reads it, so both go through the mutex. Install progress travels separately,
 * as events on the channel the page named.
 */
#include "main/updater_facility.hpp"

#include "core/app_handle.hpp"
#include "core/async_runtime.hpp"
#include "updater/updater.hpp"

#include <boost/asio/post.hpp>

#include <exception>
#include <memory>

namespace tolvane {
namespace {

using nlohmann::json;

// Runs `work` on the blocking pool and answers the call with its result; a throw becomes an error.
template <typename Work> void answer_from_pool(AsyncRuntime& runtime, shell::FacilityCall& call, Work work)
{
    // The job outlives this function, so it takes over the responder instead of keeping a
    // reference to the call. A shared pointer can be copied along with the lambda.
    std::shared_ptr<Responder> responder(std::move(call.responder));
    boost::asio::post(runtime.blocking_pool(), [responder, work = std::move(work)]() mutable {
        CommandResult result;
        try {
            result = work();
        } catch (const std::exception& error) {
            // Without this, an exception would leave the pool job and the page would get no
            // answer.
            result = std::unexpected(std::string("internal error: ") + error.what());
        }
        if (result)
            responder->resolve(std::move(*result));
        else
            responder->reject(std::move(result.error()));
    });
}

json optional_text(const std::string& text)
{
    return text.empty() ? json(nullptr) : json(text);
}

} // namespace

UpdaterFacility::UpdaterFacility(AsyncRuntime& runtime, AppHandle& app, std::string current_version)
    : m_runtime(runtime)
    , m_app(app)
    , m_current_version(std::move(current_version))
{
}

void UpdaterFacility::register_into(shell::FacilityHandlers& handlers)
{
    // Both handlers capture `this`, so the facility must exist for as long as they can be called.
    handlers["updater.check"] = [this](shell::FacilityCall& call) { check(call); };
    handlers["updater.download_and_install"] = [this](shell::FacilityCall& call) { download_and_install(call); };
}

void UpdaterFacility::check(shell::FacilityCall& call)
{
    answer_from_pool(m_runtime, call, [this]() -> CommandResult {
        const auto endpoint = updater::update_endpoint();
        if (!endpoint)
            return std::unexpected(endpoint.error());
        auto found = updater::check_for_update(m_current_version, *endpoint);
        if (!found)
            return std::unexpected(found.error());
        // The outer value carries a failure and the inner one says whether there is a release:
        // finding none resolves the call with null instead of rejecting it.
        if (!*found)
            return nullptr;
        const updater::UpdateInfo& release = **found;
        json record = { { "version", release.version }, { "date", optional_text(release.date) },
            { "body", optional_text(release.notes) } };
        // Each find gets a new entry, so two checks that see the same release return different
        // handles, such as 1 and 2, and both stay usable.
        record["handle"] = remember(release);
        return record;
    });
}

void UpdaterFacility::download_and_install(shell::FacilityCall& call)
{
    const json& args = call.args;
    // For arguments that are not an object both iterators are end(), so the test below rejects the
    // call before either is dereferenced.
    const auto handle = args.is_object() ? args.find("handle") : args.end();
    const auto channel = args.is_object() ? args.find("channel") : args.end();
    if (handle == args.end() || !handle->is_number_integer() || channel == args.end() || !channel->is_string()) {
        call.responder->reject("updater.download_and_install needs a release handle and a channel");
        return;
    }
    // Looked up before posting, so an unknown handle is rejected at once and the job works on its
    // own copy without the lock.
    auto chosen = release(handle->get<int>());
    if (!chosen) {
        call.responder->reject("unknown update handle");
        return;
    }
    answer_from_pool(m_runtime, call,
        [this, release = std::move(*chosen), channel = channel->get<std::string>()]() -> CommandResult {
            const auto public_key = updater::update_public_key();
            if (!public_key)
                return std::unexpected(public_key.error());
            const auto target = updater::running_executable();
            if (!target)
                return std::unexpected(target.error());
            bool started = false;
            std::uint64_t reported = 0;
            // Sends Started at most once, with a null contentLength while the total is unknown.
            const auto start = [&](std::optional<std::uint64_t> total) {
                if (started)
                    return;
                started = true;
                m_app.emit(channel,
                    { { "event", "Started" }, { "data", { { "contentLength", total ? json(*total) : json() } } } });
            };
            // `downloaded` is a running total, but the page gets the size of each new piece:
            // totals of 100 and then 250 go out as chunk lengths 100 and 150. A repeated total
            // sends no Progress.
            const auto progress = [&](std::uint64_t downloaded, std::optional<std::uint64_t> total) {
                start(total);
                if (downloaded > reported) {
                    m_app.emit(
                        channel, { { "event", "Progress" }, { "data", { { "chunkLength", downloaded - reported } } } });
                    reported = downloaded;
                }
            };
            auto installed = updater::download_and_install(release, *target, *public_key, progress);
            if (!installed)
                return std::unexpected(installed.error());
            // An install that never reported progress still sends Started before Finished.
            start(std::nullopt);
            m_app.emit(channel, { { "event", "Finished" } });
            return nullptr;
        });
}

int UpdaterFacility::remember(updater::UpdateInfo release)
{
    std::lock_guard lock(m_mutex);
    const int handle = m_next_handle++;
    m_releases[handle] = std::move(release);
    return handle;
}

std::optional<updater::UpdateInfo> UpdaterFacility::release(int handle) const
{
    std::lock_guard lock(m_mutex);
    const auto found = m_releases.find(handle);
    if (found == m_releases.end())
        return std::nullopt;
    // This is a copy and the entry stays in the map, so a failed install can be tried again with
    // the same handle.
    return found->second;
}

} // namespace tolvane
