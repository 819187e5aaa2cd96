#pragma once

#include "commands/command_call.hpp"
#include "core/app_handle.hpp"
#include "shell/app_context.hpp"
#include "shell/application.hpp"
#include "shell/body_calls.hpp"
#include "shell/delivery_queue.hpp"
#include "shell/event_listeners.hpp"
#include "shell/page_close.hpp"
#include "shell/page_router.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <memory>

namespace tolvane::shell {

// The one window: a GtkWindow holding the WebKitWebView that shows the embedded page, the page's
// bridge (calls in, answers and events out through one ordered queue) and the page's facilities.
// Created and destroyed on the main thread, which runs all of its GTK work; `emit`, `open_url` and
// `open_path` may be called from any thread.
class MainWindow final : public AppHandle {
public:
    MainWindow(const AppContext& context, const WindowConfig& config, AsyncRuntime& runtime, const AppBuilder& builder);
    ~MainWindow() override;
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    void emit(std::string_view event, nlohmann::json payload) override;
    std::size_t undelivered_event_bytes() const override;
    std::expected<void, std::string> open_url(const std::string& url) override;
    std::expected<void, std::string> open_path(const std::string& path) override;

    FacilityHandlers& facilities() { return m_facilities; }

    // Loads the page and shows the window.
    void show();

private:
    void create_web_context(bool automation);
    void register_scheme();
    void create_view(bool automation);
    void create_window();
    void register_facilities();
    void connect_signals();

    static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
    static gboolean on_page_message(
        WebKitUserContentManager* manager, JSCValue* message, WebKitScriptMessageReply* reply, gpointer self);
    static gboolean on_decide_policy(
        WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer self);
    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
    static gboolean on_delete_event(GtkWidget* widget, GdkEvent* event, gpointer self);
    static void on_destroy(GtkWidget* widget, gpointer self);
    static void on_view_close(WebKitWebView* view, gpointer self);
    static void on_automation_started(WebKitWebContext* context, WebKitAutomationSession* session, gpointer self);
    static WebKitWebView* on_automation_create_view(WebKitAutomationSession* session, gpointer self);
    static gboolean on_drain(gpointer self);

    bool page_is_local() const;
    void deliver_events(std::vector<PageEvent> batch, std::size_t bytes);

    const AppContext& m_context;
    const WindowConfig& m_config;
    std::function<void(std::string_view, WindowEvent)> m_window_event_listener;
    CommandContext m_command_context;
    std::shared_ptr<DeliveryQueue> m_queue;
    BodyCalls m_body_calls;
    // The batches the current document has not yet drawn. A document that goes away settles none of
    // its own, so a new one releases them; settlements of an old document's batches then count for
    // nothing. UI thread only.
    struct UndrawnBatches {
        std::uint64_t document = 0;
        std::size_t bytes = 0;
    };
    std::shared_ptr<UndrawnBatches> m_undrawn = std::make_shared<UndrawnBatches>();
    EventListeners m_listeners;
    FacilityHandlers m_facilities;
    WebKitWebContext* m_web_context = nullptr;
    WebKitUserContentManager* m_content = nullptr;
    WebKitWebView* m_view = nullptr;
    GtkWidget* m_window = nullptr;
    // Set once the window has been asked to close: it goes when the page has sent what it holds.
    std::unique_ptr<PageCloseWait> m_close_wait;
    bool m_close_at_once = false;
};

} // namespace tolvane::shell
