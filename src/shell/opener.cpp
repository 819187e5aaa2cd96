/*
 * Starts the desktop's registered program for a URL, a file or the folder around a file. The URL
 * and path functions look up a default handler through GIO and pass it one URI in a common launch
 * step, while revealing a file first asks the file manager over D-Bus and falls back to opening
 * the parent folder. Failures come back as text, taken from the GError when GLib has set one.
 */
#include "shell/opener.hpp"

#include <fcntl.h>
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

namespace tolvane::shell {
namespace {

template <typename T> struct GObjectDeleter {
    void operator()(T* object) const { g_object_unref(object); }
};
template <typename T> using GObjectPtr = std::unique_ptr<T, GObjectDeleter<T>>;

// Consumes the error: the message is copied before the free, so the caller must not touch its
// pointer afterwards. A null error yields the fallback.
std::string take_error(GError* error, const std::string& fallback)
{
    if (error == nullptr)
        return fallback;
    std::string text = error->message;
    g_error_free(error);
    return text;
}

// Launches `app` on one URI with /dev/null for stdin, stdout and stderr.
std::expected<void, std::string> launch(GAppInfo* app, const std::string& uri)
{
    GList uris{ const_cast<char*>(uri.c_str()), nullptr, nullptr };
    GError* error = nullptr;
    gboolean launched = FALSE;
    if (G_IS_DESKTOP_APP_INFO(app)) {
        const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        launched = g_desktop_app_info_launch_uris_as_manager_with_fds(G_DESKTOP_APP_INFO(app), &uris, nullptr,
            G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr, null_fd, null_fd, null_fd, &error);
        // The started program works on its own copies of the descriptor, so ours is closed whether
        // or not the launch succeeded.
        if (null_fd >= 0)
            ::close(null_fd);
    } else {
        launched = g_app_info_launch_uris(app, &uris, nullptr, &error);
    }
    if (!launched)
        return std::unexpected(take_error(error, "could not start the program for " + uri));
    return {};
}

bool external_scheme(const std::string& scheme)
{
    return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel";
}

} // namespace

std::expected<void, std::string> open_url_with_desktop(const std::string& url)
{
    std::unique_ptr<char, decltype(&g_free)> scheme(g_uri_parse_scheme(url.c_str()), g_free);
    if (!scheme)
        return std::unexpected("Not a valid url: " + url);
    std::string lowered = scheme.get();
    for (char& c : lowered)
        c = static_cast<char>(g_ascii_tolower(c));
    if (!external_scheme(lowered))
        return std::unexpected("Not allowed to open url " + url);
    GObjectPtr<GAppInfo> app(g_app_info_get_default_for_uri_scheme(lowered.c_str()));
    if (!app)
        return std::unexpected("No application is registered to open " + url);
    return launch(app.get(), url);
}

std::expected<void, std::string> open_path_with_desktop(const std::string& path)
{
    GObjectPtr<GFile> file(g_file_new_for_path(path.c_str()));
    GError* error = nullptr;
    GObjectPtr<GAppInfo> app(g_file_query_default_handler(file.get(), nullptr, &error));
    if (!app)
        return std::unexpected(take_error(error, "No application is registered to open " + path));
    std::unique_ptr<char, decltype(&g_free)> uri(g_file_get_uri(file.get()), g_free);
    return launch(app.get(), uri.get());
}

std::expected<void, std::string> reveal_in_file_manager(const std::string& path)
{
    std::error_code error_code;
    // With an error_code, exists does not throw; a path that cannot be examined is reported as
    // missing.
    if (!std::filesystem::exists(path, error_code))
        return std::unexpected("Path does not exist: " + path);
    GObjectPtr<GFile> file(g_file_new_for_path(path.c_str()));
    std::unique_ptr<char, decltype(&g_free)> uri(g_file_get_uri(file.get()), g_free);

    // The file manager interface of freedesktop.org selects the file; without a session bus or a file
    // manager that offers it, the folder is opened instead.
    GError* error = nullptr;
    GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
    if (bus) {
        const char* uris[] = { uri.get(), nullptr };
        // Waits at most 2000 ms for the reply. The call takes over the floating parameter variant,
        // so only the reply has to be released here.
        GVariant* reply = g_dbus_connection_call_sync(bus.get(), "org.freedesktop.FileManager1",
            "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1", "ShowItems",
            g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
        if (reply != nullptr) {
            g_variant_unref(reply);
            return {};
        }
    }
    // At most one of the two bus steps has set the error, since the call is made only with a
    // connection. For /a/b.txt the fallback then opens /a.
    if (error != nullptr)
        g_error_free(error);
    return open_path_with_desktop(std::filesystem::path(path).parent_path().string());
}

} // namespace tolvane::shell
