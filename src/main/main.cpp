#include "core/async_runtime.hpp"
#include "core/diagnostics.hpp"
#include "main/startup.hpp"
#include "main/startup_wiring.hpp"
#include "platform/allocator_tunables.hpp"
#include "platform/data_folder.hpp"
#include "platform/file_io.hpp"
#include "platform/instance_lock.hpp"
#include "platform/store_files.hpp"
#include "shell/app_context.hpp"
#include "shell/application.hpp"
#include "shell/embedded_page.hpp"

#include <cstdlib>
#include <memory>
#include <string_view>

namespace {

bool automation_requested(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--automation")
            return true;
    }
    return false;
}

// Takes the data folder for this process, or ends the process when another instance runs on it; says
// so in one line when no lock can be taken. Once the folder is ours, temporary files that interrupted
// saves of earlier runs left are removed.
void claim_data_folder(const tolvane::LineSink& line)
{
    using namespace tolvane::platform;
    const auto folder = tolvane_data_dir();
    if (!folder)
        return;
    switch (take_instance_lock(*folder)) {
    case InstanceLock::Taken:
        remove_own_temporaries(*folder);
        return;
    case InstanceLock::HeldElsewhere:
        line("[Tolvane] Tolvane Local is already running with the data folder " + folder->string());
        std::_Exit(tolvane::EXIT_ALREADY_RUNNING);
    case InstanceLock::Unavailable:
        // The program still starts, but nothing keeps a second instance off this folder.
        line("[Tolvane] cannot lock the data folder " + folder->string()
            + ": another instance started with this data folder would not be kept out");
        return;
    }
}

} // namespace

int main(int argc, char** argv)
{
    using namespace tolvane;
    platform::fix_mmap_threshold_for_children();
    const LineSink line = diag_line;
    claim_data_folder(line);
    const StartupSteps steps = wired_startup_steps();
    prepare_before_window(steps, line);

    std::unique_ptr<UpdaterFacility> updater_facility;
    AsyncRuntime runtime;
    shell::AppBuilder builder;
    builder.runtime = &runtime;
    builder.setup_hook = [&runtime, &updater_facility](shell::SetupContext& setup) {
        return register_updater_on_setup(setup, runtime, updater_facility);
    };
    builder.window_event_listener = [&steps, &line](std::string_view, shell::WindowEvent event) {
        stop_ollama_on_close_requested(steps, event, line);
    };
    builder.automation = automation_requested(argc, argv);
    // The process ends with the event loop, once every store save the page sent has ended, written
    // or failed, however long its file takes to write. The window, whose command context the saves
    // use, is still there. Other tasks still running (a streamed answer, an OCR run) are not waited
    // for, and nothing else runs at exit.
    builder.after_event_loop = [] {
        platform::wait_for_open_saves();
        std::_Exit(0);
    };

    const std::function<shell::AppContext()> create_app_context = [] {
        return shell::generated_app_context(
            shell::AssetStore(shell::embedded_page_assets()), shell::embedded_window_icon_png());
    };
    const std::function<std::expected<void, std::string>(shell::AppContext)> build_and_run
        = [&builder](shell::AppContext context) { return shell::build_and_run(std::move(context), builder); };
    std::_Exit(start_application(create_app_context, build_and_run, line));
}
