#pragma once

#include "shell/page_router.hpp"

#include <gtk/gtk.h>

namespace tolvane::shell {

// The native file dialogs of the page. Each call shows one modal dialog over `parent` and answers
// when the user has chosen: the chosen path (a list of paths when several may be chosen), or null
// when the dialog was cancelled. UI thread only.

// "dialog.open" {title?, multiple?, directory?, defaultPath?, filters?: [{name, extensions}]}
void show_open_dialog(FacilityCall& call, GtkWindow* parent);

// "dialog.save" {title?, defaultPath?, filters?}; the user confirms before a file is overwritten.
void show_save_dialog(FacilityCall& call, GtkWindow* parent);

} // namespace tolvane::shell
