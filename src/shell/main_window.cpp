#include "shell/main_window.hpp"

#include "commands/command_table.hpp"
#include "core/async_runtime.hpp"
#include "core/unicode_text.hpp"
#include "platform/data_folder.hpp"
#include "shell/body_call.hpp"
#include "shell/dialog_facility.hpp"
#include "shell/link_opener_script.hpp"
#include "shell/opener.hpp"
#include "shell/page_message.hpp"
#include "shell/path_facility.hpp"
#include "shell/url_scope.hpp"

#include <libsoup/soup.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <utility>

namespace tolvane::shell {
namespace {

constexpr const char* SCHEME = "tolvane";
constexpr const char* MESSAGE_HANDLER = "tolvane";
constexpr const char* AUTOMATION_BROWSER_NAME = "tolvane-local";
// A closing window waits for the page's last saves as long as they move on. A page gives no sign
// while it builds a large store's text and hands it over (about 8 s for 200 MB on a loaded machine),
// so the limit on a stall is long enough for several times that; past it, a page that has hung lets
// the window go.
constexpr std::chrono::milliseconds CLOSE_STALL_LIMIT{ 30000 };

// The page uses no frames: its documents forbid every sub-frame load, so the only document that can
// reach the bridge is the page itself in the top-level frame.
constexpr const char* PAGE_SECURITY_POLICY = "frame-src 'none'";

std::string dump_json(const nlohmann::json& value)
{
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The script context every answer is built in: the program's own, made on first use and kept for
// the whole run. WebKit keeps the context a message arrives in only while the bridge is busy and
// lets it go after about ten seconds of quiet; an answer built there later held the last reference
// and, released on the window's thread, tore a whole script engine down with it, which crashed. The
// reply takes a value of any context and serialises it from there into the page, so nothing of
// WebKit's is held past the message's own signal. Main thread only.
JSCContext* answer_context()
{
    static JSCContext* const context = jsc_context_new();
    return context;
}

// One answer on its way to the page: its value (or error) as JSON text, or, for a text value, the
// text's own bytes, so that a whole file's text is neither escaped into JSON nor parsed back.
struct PageAnswer {
    bool ok;
    std::string json;
    std::optional<std::string> text;
};

JSCValue* answer_value(JSCContext* context, PageAnswer& answer)
{
    if (!answer.text)
        return jsc_value_new_from_json(context, answer.json.c_str());
    auto* owned = new std::string(std::move(*answer.text));
    GBytes* bytes = g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer text) { delete static_cast<std::string*>(text); }, owned);
    JSCValue* value = jsc_value_new_string_from_bytes(context, bytes);
    g_bytes_unref(bytes);
    return value;
}

// Builds {"ok": true, "value": …} or {"error": …, "ok": false} and hands it to the reply, which it
// then lets go. Main thread only: the reply and the answer's script values live there.
void send_answer(WebKitScriptMessageReply* reply, PageAnswer answer)
{
    JSCContext* context = answer_context();
    JSCValue* envelope = jsc_value_new_object(context, nullptr, nullptr);
    JSCValue* value = answer_value(context, answer);
    JSCValue* ok = jsc_value_new_boolean(context, answer.ok);
    if (answer.ok) {
        jsc_value_object_set_property(envelope, "ok", ok);
        jsc_value_object_set_property(envelope, "value", value);
    } else {
        jsc_value_object_set_property(envelope, "error", value);
        jsc_value_object_set_property(envelope, "ok", ok);
    }
    g_object_unref(ok);
    g_object_unref(value);
    webkit_script_message_reply_return_value(reply, envelope);
    g_object_unref(envelope);
    webkit_script_message_reply_unref(reply);
}

// Answers one page call through the window's queue, so the answer reaches the page after every
// event that was emitted before it (an answer given on the UI thread while the queue is idle goes
// out at once). A responder dropped without an answer (a bug) still answers, so
// no call of the page waits forever.
class BridgeResponder final : public Responder {
public:
    BridgeResponder(std::shared_ptr<DeliveryQueue> queue, WebKitScriptMessageReply* reply)
        : m_queue(std::move(queue))
        , m_reply(reply)
    {
    }
    ~BridgeResponder() override
    {
        if (m_reply.load() != nullptr)
            reject("internal error: the call ended without an answer");
    }

    // A text value goes as it is (a whole file's text is the largest answer); text that is not valid
    // UTF-8 goes through JSON, which replaces what cannot be decoded.
    void resolve(nlohmann::json value) override
    {
        if (value.is_string() && unicode::is_valid_utf8(value.get_ref<const std::string&>()))
            answer(PageAnswer{ true, {}, std::move(value.get_ref<std::string&>()) });
        else
            answer(PageAnswer{ true, dump_json(value), std::nullopt });
    }
    void reject(std::string error) override { answer(PageAnswer{ false, dump_json(error), std::nullopt }); }

private:
    void answer(PageAnswer page_answer)
    {
        WebKitScriptMessageReply* reply = m_reply.exchange(nullptr);
        if (reply == nullptr)
            return;
        // After the window has closed the queue drops the delivery; the reply is then left to the
        // end of the process rather than released off the main thread.
        m_queue->run_or_post([reply, page_answer = std::move(page_answer)]() mutable {
            send_answer(reply, std::move(page_answer));
        });
    }

    std::shared_ptr<DeliveryQueue> m_queue;
    std::atomic<WebKitScriptMessageReply*> m_reply;
};

GdkPixbuf* load_icon(std::span<const unsigned char> png)
{
    if (png.empty())
        return nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (loader == nullptr)
        return nullptr;
    GdkPixbuf* icon = nullptr;
    if (gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr) && gdk_pixbuf_loader_close(loader, nullptr)) {
        icon = gdk_pixbuf_loader_get_pixbuf(loader);
        if (icon != nullptr)
            g_object_ref(icon);
    }
    g_object_unref(loader);
    return icon;
}

} // namespace

MainWindow::MainWindow(
    const AppContext& context, const WindowConfig& config, AsyncRuntime& runtime, const AppBuilder& builder)
    : m_context(context)
    , m_config(config)
    , m_window_event_listener(builder.window_event_listener)
    , m_command_context{ runtime, *this }
    , m_queue(std::make_shared<DeliveryQueue>(
          [this] { g_idle_add_full(G_PRIORITY_DEFAULT, &MainWindow::on_drain, this, nullptr); },
          [this](std::vector<PageEvent> batch, std::size_t bytes) { deliver_events(std::move(batch), bytes); }))
    , m_body_calls(
          runtime.blocking_pool(), m_queue,
          [this](std::string name, nlohmann::json args, std::unique_ptr<Responder> responder) {
              route_page_call(std::move(name), std::move(args), std::move(responder),
                  CallOrigin{ m_config.label, true }, m_context.permissions, m_facilities, m_command_context);
          },
          [this] {
              if (m_close_wait)
                  m_close_wait->progress();
              if (m_window == nullptr && m_body_calls.open_calls() == 0)
                  gtk_main_quit();
          })
{
    create_web_context(builder.automation);
    register_scheme();
    create_view(builder.automation);
    create_window();
    register_facilities();
    connect_signals();
}

MainWindow::~MainWindow()
{
    m_queue->close();
    if (m_web_context != nullptr)
        g_object_unref(m_web_context);
    if (m_content != nullptr)
        g_object_unref(m_content);
}

void MainWindow::create_web_context(bool automation)
{
    // Local storage lives under the data folder so that settings survive a restart; without a data
    // folder the page still runs, with storage that lasts one run.
    WebKitWebsiteDataManager* manager = nullptr;
    if (auto data_dir = platform::tolvane_data_dir()) {
        const std::string base = (*data_dir / "webview").string();
        const std::string cache = (*data_dir / "webview" / "cache").string();
        manager = webkit_website_data_manager_new(
            "base-data-directory", base.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    } else {
        manager = webkit_website_data_manager_new_ephemeral();
    }
    m_web_context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    // One local document that is never navigated away from: no back-forward page cache and small
    // memory caches, which keeps the web process lean.
    webkit_web_context_set_cache_model(m_web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    if (automation) {
        webkit_web_context_set_automation_allowed(m_web_context, TRUE);
        g_signal_connect(m_web_context, "automation-started", G_CALLBACK(on_automation_started), this);
    }
}

void MainWindow::register_scheme()
{
    webkit_web_context_register_uri_scheme(m_web_context, SCHEME, &MainWindow::on_scheme_request, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(m_web_context);
    webkit_security_manager_register_uri_scheme_as_secure(security, SCHEME);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, SCHEME);
}

void MainWindow::create_view(bool automation)
{
    m_content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(m_content, MESSAGE_HANDLER, nullptr);
    g_signal_connect(m_content, "script-message-with-reply-received::tolvane", G_CALLBACK(on_page_message), this);
    WebKitUserScript* links = webkit_user_script_new(LINK_OPENER_SCRIPT, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(m_content, links);
    webkit_user_script_unref(links);

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // The page is a plain document interface, drawn fast enough without the GPU compositor; leaving
    // the compositor out spares the web process its graphics stack (about 140 MB at idle). Under
    // automation the compositor stays, because WebDriver screenshots of a view drawn without it
    // sometimes never arrive.
    if (!automation)
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    m_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_web_context, "user-content-manager",
        m_content, "settings", settings, "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr));
    g_object_unref(settings);
}

void MainWindow::create_window()
{
    m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(m_window);
    gtk_window_set_title(window, m_config.title.c_str());
    gtk_window_set_default_size(window, m_config.width, m_config.height);
    gtk_window_set_resizable(window, m_config.resizable);
    GdkGeometry limits{};
    limits.min_width = m_config.min_width;
    limits.min_height = m_config.min_height;
    gtk_window_set_geometry_hints(window, nullptr, &limits, GDK_HINT_MIN_SIZE);
    if (GdkPixbuf* icon = load_icon(m_context.window_icon_png)) {
        gtk_window_set_icon(window, icon);
        g_object_unref(icon);
    }
    gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_view));
}

void MainWindow::register_facilities()
{
    // The HTTP fetch facility has its scope in the capability, but the page reaches the model server
    // through commands only, so none of its operations has a handler.
    m_facilities["dialog.open"] = [this](FacilityCall& call) { show_open_dialog(call, GTK_WINDOW(m_window)); };
    m_facilities["dialog.save"] = [this](FacilityCall& call) { show_save_dialog(call, GTK_WINDOW(m_window)); };
    m_facilities["opener.open_url"] = answer_now([](const FacilityCall& call) -> CommandResult {
        const auto url = call.args.is_object() ? call.args.find("url") : call.args.end();
        if (url == call.args.end() || !url->is_string())
            return std::unexpected("missing required key url");
        if (auto allowed = check_opener_url(call.scope, url->get<std::string>()); !allowed)
            return std::unexpected(allowed.error());
        if (auto opened = open_url_with_desktop(url->get<std::string>()); !opened)
            return std::unexpected(opened.error());
        return nullptr;
    });
    m_facilities["opener.reveal"] = answer_now([](const FacilityCall& call) -> CommandResult {
        const auto path = call.args.is_object() ? call.args.find("path") : call.args.end();
        if (path == call.args.end() || !path->is_string())
            return std::unexpected("missing required key path");
        if (auto shown = reveal_in_file_manager(path->get<std::string>()); !shown)
            return std::unexpected(shown.error());
        return nullptr;
    });
    m_facilities["path.join"] = answer_now([](const FacilityCall& call) { return path_join(call.args); });
    m_facilities["path.dirname"] = answer_now([](const FacilityCall& call) { return path_dirname(call.args); });
    m_facilities["event.listen"]
        = answer_now([this](const FacilityCall& call) { return m_listeners.listen(call.args); });
    m_facilities["event.unlisten"]
        = answer_now([this](const FacilityCall& call) { return m_listeners.unlisten(call.args); });
}

void MainWindow::connect_signals()
{
    g_signal_connect(m_view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(m_view, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(m_view, "close", G_CALLBACK(on_view_close), this);
    g_signal_connect(m_window, "delete-event", G_CALLBACK(on_delete_event), this);
    g_signal_connect(m_window, "destroy", G_CALLBACK(on_destroy), this);
}

void MainWindow::show()
{
    const std::string address = std::string(PAGE_ORIGIN) + "/" + m_config.url;
    webkit_web_view_load_uri(m_view, address.c_str());
    gtk_widget_show_all(m_window);
    gtk_window_present(GTK_WINDOW(m_window));
}

void MainWindow::emit(std::string_view event, nlohmann::json payload)
{
    m_queue->post_event(PageEvent{ std::string(event), dump_json(payload) });
}

std::size_t MainWindow::undelivered_event_bytes() const
{
    return m_queue->backlog_bytes();
}

std::expected<void, std::string> MainWindow::open_url(const std::string& url)
{
    return open_url_with_desktop(url);
}

std::expected<void, std::string> MainWindow::open_path(const std::string& path)
{
    return open_path_with_desktop(path);
}

bool MainWindow::page_is_local() const
{
    const char* uri = webkit_web_view_get_uri(m_view);
    return uri != nullptr && is_page_address(uri);
}

void MainWindow::deliver_events(std::vector<PageEvent> batch, std::size_t bytes)
{
    // The batch travels as one argument, a JSON list of names and payload texts in turn, never as
    // script text, so no payload can run as code.
    nlohmann::json flat = nlohmann::json::array();
    for (PageEvent& event : batch) {
        if (m_listeners.wanted(event.name)) {
            flat.push_back(std::move(event.name));
            flat.push_back(std::move(event.payload_json));
        }
    }
    if (flat.empty()) {
        m_queue->batch_done(bytes);
        return;
    }
    // The batch's bytes count as the page's backlog until the page has drawn it: its bridge answers
    // the call once the frame that shows the batch is done, so the readers of a stream go no faster
    // than the page takes in, lays out and draws what they send (see wait_for_page).
    GVariantBuilder arguments;
    g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&arguments, "{sv}", "batchJson", g_variant_new_string(dump_json(flat).c_str()));
    struct Flight {
        std::shared_ptr<DeliveryQueue> queue;
        std::shared_ptr<UndrawnBatches> undrawn;
        std::uint64_t document;
        std::size_t bytes;
    };
    m_undrawn->bytes += bytes;
    auto* flight = new Flight{ m_queue, m_undrawn, m_undrawn->document, bytes };
    webkit_web_view_call_async_javascript_function(
        m_view, "return window.__tolvaneBridge.deliverBatch(batchJson)", -1, g_variant_builder_end(&arguments), nullptr,
        nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Flight> finished(static_cast<Flight*>(data));
            if (JSCValue* value
                = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, nullptr))
                g_object_unref(value);
            if (finished->document != finished->undrawn->document)
                return;
            finished->undrawn->bytes -= finished->bytes;
            finished->queue->batch_done(finished->bytes);
        },
        flight);
}

gboolean MainWindow::on_drain(gpointer self)
{
    static_cast<MainWindow*>(self)->m_queue->drain();
    return G_SOURCE_REMOVE;
}

void MainWindow::on_scheme_request(WebKitURISchemeRequest* request, gpointer self)
{
    auto* window = static_cast<MainWindow*>(self);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    // A call of the page with a large argument as its body; only the page from the embedded assets,
    // in this window's view, may make one (as only it may reach the bridge).
    if (uri != nullptr && is_body_call(uri) && webkit_uri_scheme_request_get_web_view(request) == window->m_view
        && window->page_is_local()) {
        window->m_body_calls.start(request);
        return;
    }
    if (uri == nullptr || !is_page_address(uri)) {
        GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "asset not found: %s", uri ? uri : "");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto asset = window->m_context.assets.lookup(path != nullptr ? path : "");
    if (!asset) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, asset.error().c_str());
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    const std::string content_type(asset->content_type);
    auto* bytes_owner = new std::string(std::move(asset->bytes));
    GBytes* bytes = g_bytes_new_with_free_func(
        bytes_owner->data(), bytes_owner->size(), [](gpointer owner) { delete static_cast<std::string*>(owner); },
        bytes_owner);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response
        = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
    // fetch() reads the type from the headers, not from the response's content type.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", content_type.c_str());
    soup_message_headers_append(headers, "Content-Security-Policy", PAGE_SECURITY_POLICY);
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

gboolean MainWindow::on_page_message(
    WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer self)
{
    auto* window = static_cast<MainWindow*>(self);
    // Only the page from the embedded assets may reach the native side; anything else gets no answer.
    if (!window->page_is_local())
        return TRUE;

    auto responder = std::make_unique<BridgeResponder>(window->m_queue, webkit_script_message_reply_ref(reply));

    auto call = read_page_message(message, &bulk_text_key);
    if (!call) {
        responder->reject(std::move(call.error()));
        return TRUE;
    }
    route_page_call(std::move(call->name), std::move(call->args), std::move(responder),
        CallOrigin{ window->m_config.label, true }, window->m_context.permissions, window->m_facilities,
        window->m_command_context);
    return TRUE;
}

gboolean MainWindow::on_decide_policy(
    WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer)
{
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        // Never download: a response the view cannot show is dropped instead of saved.
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        if (webkit_response_policy_decision_is_mime_type_supported(response))
            webkit_policy_decision_use(decision);
        else
            webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    // Navigations stay on the page's own addresses (not even about:blank or about:srcdoc, nor the
    // address of its calls), so no other document ever runs in the view and reaches the bridge. New
    // windows are never opened; the link script hands external links to the opener before they get here.
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string_view address = uri != nullptr ? uri : "";
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && may_navigate_to(address))
        webkit_policy_decision_use(decision);
    else
        webkit_policy_decision_ignore(decision);
    return TRUE;
}

void MainWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self)
{
    // A new document starts with no listeners; the old page's registrations died with it, and so did
    // the batches it had not drawn yet.
    if (event == WEBKIT_LOAD_COMMITTED) {
        auto* window = static_cast<MainWindow*>(self);
        window->m_listeners.clear();
        window->m_queue->batch_done(std::exchange(window->m_undrawn->bytes, 0));
        ++window->m_undrawn->document;
    }
}

gboolean MainWindow::on_delete_event(GtkWidget*, GdkEvent*, gpointer self)
{
    auto* window = static_cast<MainWindow*>(self);
    if (window->m_close_wait)
        return TRUE;
    if (window->m_window_event_listener)
        window->m_window_event_listener(window->m_config.label, WindowEvent::CloseRequested);
    if (window->m_close_at_once || !window->page_is_local())
        return FALSE;
    // The page sends its pending store saves first; the window goes when they have been answered, or
    // when the page has stalled, but never while a save that has arrived is still on its way in.
    window->m_close_wait = std::make_unique<PageCloseWait>(
        window->m_view, [window] { return window->m_body_calls.open_calls() > 0; },
        [window] {
            if (window->m_window != nullptr)
                gtk_widget_destroy(window->m_window);
        },
        CLOSE_STALL_LIMIT);
    return TRUE;
}

void MainWindow::on_destroy(GtkWidget*, gpointer self)
{
    auto* window = static_cast<MainWindow*>(self);
    window->m_queue->close();
    window->m_window = nullptr;
    if (window->m_window_event_listener)
        window->m_window_event_listener(window->m_config.label, WindowEvent::Destroyed);
    // A body call that arrived before the window went (one closed at once) is still routed: the
    // event loop ends once none is open.
    if (window->m_body_calls.open_calls() == 0)
        gtk_main_quit();
}

void MainWindow::on_view_close(WebKitWebView*, gpointer self)
{
    // The automation session ends by closing its view; close the window the normal way so the close
    // request is heard as with the window's own close button. The session wants its view gone at
    // once, so the page's pending saves are not waited for.
    auto* window = static_cast<MainWindow*>(self);
    window->m_close_at_once = true;
    if (window->m_window != nullptr)
        gtk_window_close(GTK_WINDOW(window->m_window));
}

void MainWindow::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self)
{
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, AUTOMATION_BROWSER_NAME);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), self);
}

WebKitWebView* MainWindow::on_automation_create_view(WebKitAutomationSession*, gpointer self)
{
    return static_cast<MainWindow*>(self)->m_view;
}

} // namespace tolvane::shell
