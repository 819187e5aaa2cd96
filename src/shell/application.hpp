#pragma once

#include "commands/command_call.hpp"
#include "core/app_handle.hpp"
#include "shell/app_context.hpp"
#include "shell/page_router.hpp"
#include "shell/window_event.hpp"

#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace tolvane {
class AsyncRuntime;
}

namespace tolvane::shell {

// What the setup hook may touch while the application is built: the running application's handle,
// the facility operations it may add, and the context.
struct SetupContext {
    AppHandle& app;
    FacilityHandlers& facilities;
    const AppContext& context;
};

// How `main` assembles the application before it is built.
struct AppBuilder {
    AsyncRuntime* runtime = nullptr;
    // Runs once while the application is built, before the page can call anything; an error makes
    // the build fail.
    std::function<std::expected<void, std::string>(SetupContext& setup)> setup_hook;
    // Hears every event of every window; it never prevents a close.
    std::function<void(std::string_view window_label, WindowEvent event)> window_event_listener;
    // WebKit automation for the WebDriver tests; changes nothing else.
    bool automation = false;
    // Runs on the main thread once the event loop has ended, while the window and the context that
    // every command was given still live: work the commands still do may use them to its end.
    std::function<void()> after_event_loop;
};

// Builds the application (the window "main" with its page, the facilities and the bridge), runs the
// setup hook, runs the event loop until the window has closed, then the builder's `after_event_loop`.
// Fails, before the loop runs, when the display cannot be opened or the setup hook fails. Main
// thread only.
std::expected<void, std::string> build_and_run(AppContext context, AppBuilder builder);

} // namespace tolvane::shell
