/*
 * Turns a page call's JSON arguments into a GTK native file chooser and answers the call from the
 * chooser's response signal. Both entry points set the chooser up and pass it to show, which moves
 * the responder into a heap record and returns without waiting for the user. on_response later
 * takes that record back, resolves the call and releases the dialog. Optional arguments of the
 * wrong type count as absent.
 */
#include "shell/dialog_facility.hpp"

#include <filesystem>
#include <memory>
#include <string>

namespace tolvane::shell {
namespace {

// Carries the responder past the end of the call that opened the dialog; the signal's raw data
// pointer owns it until on_response runs.
struct PendingDialog {
    std::unique_ptr<Responder> responder;
    bool multiple = false;
};

std::string text_or(const nlohmann::json& args, const char* key, std::string fallback)
{
    const auto found = args.find(key);
    return found != args.end() && found->is_string() ? found->get<std::string>() : fallback;
}

bool flag(const nlohmann::json& args, const char* key)
{
    const auto found = args.find(key);
    return found != args.end() && found->is_boolean() && found->get<bool>();
}

// "*.[pP][dD][fF]": file systems keep case, so "REPORT.PDF" must pass the "pdf" filter too.
std::string case_insensitive_glob(const std::string& extension)
{
    std::string glob = "*.";
    for (char c : extension) {
        // Only ASCII letters change case, so the bytes of a multi-byte character pass through as
        // they are. "7z" gives "*.7[zZ]"; a glob sign is bracketed so that it matches itself.
        const char lower = g_ascii_tolower(c);
        const char upper = g_ascii_toupper(c);
        if (lower == upper)
            glob += c == '[' || c == ']' || c == '*' || c == '?' ? std::string("[") + c + "]" : std::string(1, c);
        else
            glob += std::string("[") + lower + upper + "]";
    }
    return glob;
}

void add_filters(GtkFileChooser* chooser, const nlohmann::json& args)
{
    const auto filters = args.find("filters");
    if (filters == args.end() || !filters->is_array())
        return;
    for (const auto& entry : *filters) {
        if (!entry.is_object())
            continue;
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, text_or(entry, "name", "").c_str());
        if (const auto extensions = entry.find("extensions"); extensions != entry.end() && extensions->is_array()) {
            for (const auto& extension : *extensions) {
                if (!extension.is_string())
                    continue;
                const std::string text = extension.get<std::string>();
                // A lone "*" means every file and must skip the conversion, which would give
                // "*.[*]" and match only names ending in ".*".
                gtk_file_filter_add_pattern(filter, text == "*" ? "*" : case_insensitive_glob(text).c_str());
            }
        }
        gtk_file_chooser_add_filter(chooser, filter);
    }
}

void on_response(GtkNativeDialog* dialog, gint response, gpointer data)
{
    // Takes ownership back from the signal data, so the record is freed when this handler returns.
    std::unique_ptr<PendingDialog> pending(static_cast<PendingDialog*>(data));
    // Stays null for each response other than accept.
    nlohmann::json answer = nullptr;
    if (response == GTK_RESPONSE_ACCEPT) {
        GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
        nlohmann::json paths = nlohmann::json::array();
        for (GSList* item = files; item != nullptr; item = item->next)
            paths.push_back(static_cast<const char*>(item->data));
        g_slist_free_full(files, g_free);
        // With multiple set, even a single chosen file is answered as a list of one path.
        if (pending->multiple)
            answer = std::move(paths);
        else if (!paths.empty())
            answer = paths.front();
    }
    pending->responder->resolve(std::move(answer));
    gtk_native_dialog_destroy(dialog);
    // Drops the reference obtained when the chooser was created; destroying a native dialog does
    // not release it.
    g_object_unref(dialog);
}

void show(GtkFileChooserNative* chooser, FacilityCall& call, bool multiple)
{
    auto* pending = new PendingDialog{ std::move(call.responder), multiple };
    g_signal_connect(chooser, "response", G_CALLBACK(on_response), pending);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

} // namespace

void show_open_dialog(FacilityCall& call, GtkWindow* parent)
{
    // Arguments that are not an object are read as an empty one, so every default applies. The
    // reference keeps the conditional's temporary alive until the function ends.
    const nlohmann::json& args = call.args.is_object() ? call.args : nlohmann::json::object();
    const bool directory = flag(args, "directory");
    const bool multiple = flag(args, "multiple");
    GtkFileChooserNative* chooser
        = gtk_file_chooser_native_new(text_or(args, "title", directory ? "Open Folder" : "Open File").c_str(), parent,
            directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, "_Open", "_Cancel");
    auto* file_chooser = GTK_FILE_CHOOSER(chooser);
    gtk_file_chooser_set_select_multiple(file_chooser, multiple);
    add_filters(file_chooser, args);
    const std::string default_path = text_or(args, "defaultPath", "");
    std::error_code error;
    // The error_code overload does not throw: a path that cannot be examined counts as no
    // directory and is preselected as a file.
    if (!default_path.empty() && std::filesystem::is_directory(default_path, error))
        gtk_file_chooser_set_current_folder(file_chooser, default_path.c_str());
    else if (!default_path.empty())
        gtk_file_chooser_set_filename(file_chooser, default_path.c_str());
    show(chooser, call, multiple);
}

void show_save_dialog(FacilityCall& call, GtkWindow* parent)
{
    const nlohmann::json& args = call.args.is_object() ? call.args : nlohmann::json::object();
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        text_or(args, "title", "Save File").c_str(), parent, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
    auto* file_chooser = GTK_FILE_CHOOSER(chooser);
    gtk_file_chooser_set_do_overwrite_confirmation(file_chooser, TRUE);
    add_filters(file_chooser, args);
    const std::filesystem::path default_path = text_or(args, "defaultPath", "");
    std::error_code error;
    if (!default_path.empty() && std::filesystem::is_directory(default_path, error)) {
        gtk_file_chooser_set_current_folder(file_chooser, default_path.c_str());
    } else if (!default_path.empty()) {
        // For "/tmp/out/notes.txt" the dialog starts in "/tmp/out" if that folder exists and
        // proposes "notes.txt". The name is set separately because the file to be saved need not
        // exist yet.
        if (default_path.has_parent_path() && std::filesystem::is_directory(default_path.parent_path(), error))
            gtk_file_chooser_set_current_folder(file_chooser, default_path.parent_path().c_str());
        gtk_file_chooser_set_current_name(file_chooser, default_path.filename().c_str());
    }
    show(chooser, call, false);
}

} // namespace tolvane::shell
