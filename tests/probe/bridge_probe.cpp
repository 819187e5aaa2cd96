// The real window shell with the real page, plus one facility operation of its own that the
// program does not have: "probe.emit" {event, count} emits `count` events {seq} from a task thread
// and answers afterwards. End-to-end tests and the bridge benchmark use it to watch events and
// answers travel through the window's queue. Runs like tolvane-local (--automation included).
#include "core/async_runtime.hpp"
#include "core/diagnostics.hpp"
#include "shell/app_context.hpp"
#include "shell/application.hpp"
#include "shell/embedded_page.hpp"

#include <boost/asio/post.hpp>

#include <string_view>

int main(int argc, char** argv)
{
    using namespace tolvane;
    AsyncRuntime runtime;
    shell::AppContext context = shell::generated_app_context(
        shell::AssetStore(shell::embedded_page_assets()), shell::embedded_window_icon_png());
    context.permissions.allowed["probe.emit"].push_back(
        shell::GrantEntry{ shell::OriginKind::Local, {}, { "main" }, {}, {} });

    shell::AppBuilder builder;
    builder.runtime = &runtime;
    for (int i = 1; i < argc; ++i)
        builder.automation = builder.automation || std::string_view(argv[i]) == "--automation";
    builder.setup_hook = [&runtime](shell::SetupContext& setup) -> std::expected<void, std::string> {
        AppHandle& app = setup.app;
        setup.facilities["probe.emit"] = [&runtime, &app](shell::FacilityCall& call) {
            const std::string event = call.args.value("event", "probe-tick");
            const std::uint64_t count = call.args.value("count", std::uint64_t{ 1 });
            std::shared_ptr<Responder> responder(std::move(call.responder));
            boost::asio::post(runtime.executor(), [&app, event, count, responder] {
                for (std::uint64_t seq = 0; seq < count; ++seq)
                    app.emit(event, { { "seq", seq } });
                responder->resolve(count);
            });
        };
        return {};
    };
    if (auto ran = shell::build_and_run(std::move(context), builder); !ran) {
        diag_line("error building: " + ran.error());
        return 101;
    }
    return 0;
}
