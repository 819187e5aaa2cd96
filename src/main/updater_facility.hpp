#pragma once

#include "shell/page_router.hpp"
#include "updater/manifest.hpp"

#include <map>
#include <mutex>
#include <string>

namespace tolvane {

class AppHandle;
class AsyncRuntime;

// The page's updater operations, "updater.check" and "updater.download_and_install", on top of the
// self-updater library. A release found by a check is kept under a numbered handle until the page
// asks to install it. Network and file work runs on the runtime's blocking pool; the handlers
// themselves are called on the UI thread. Owned by main and outlives the window.
class UpdaterFacility {
public:
    UpdaterFacility(AsyncRuntime& runtime, AppHandle& app, std::string current_version);

    void register_into(shell::FacilityHandlers& handlers);

private:
    void check(shell::FacilityCall& call);
    void download_and_install(shell::FacilityCall& call);
    int remember(updater::UpdateInfo release);
    std::optional<updater::UpdateInfo> release(int handle) const;

    AsyncRuntime& m_runtime;
    AppHandle& m_app;
    std::string m_current_version;
    mutable std::mutex m_mutex;
    std::map<int, updater::UpdateInfo> m_releases;
    int m_next_handle = 1;
};

} // namespace tolvane
