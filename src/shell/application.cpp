/*
 * Drives one run of the program on the calling thread: GTK starts first, then the window is built,
 * the setup hook may still refuse, and only then is the window shown and the event loop entered.
 */
#include "shell/application.hpp"

#include "shell/main_window.hpp"

#include <gtk/gtk.h>

#include <memory>

namespace tolvane::shell {

std::expected<void, std::string> build_and_run(AppContext context, AppBuilder builder)
{
    if (!gtk_init_check(nullptr, nullptr))
        return std::unexpected("cannot open the display");
    g_set_prgname("tolvane-local");
    g_set_application_name(context.config.product_name.c_str());

    // Points into `context`, so the window list must not change while the window is being built
    // from it. With duplicate labels the last one wins.
    const WindowConfig* main_config = nullptr;
    for (const WindowConfig& window : context.config.windows) {
        if (window.label == "main")
            main_config = &window;
    }
    if (main_config == nullptr)
        return std::unexpected("the configuration has no window \"main\"");

    auto window = std::make_unique<MainWindow>(context, *main_config, *builder.runtime, builder);
    if (builder.setup_hook) {
        SetupContext setup{ *window, window->facilities(), context };
        if (auto ready = builder.setup_hook(setup); !ready)
            return std::unexpected("error encountered during setup hook: " + ready.error());
    }
    window->show();
    gtk_main();
    if (builder.after_event_loop)
        builder.after_event_loop();
    return {};
}

} // namespace tolvane::shell
