#include "desktop/gtk_file_dialogs.hpp"

#include <memory>
#include <optional>
#include <string>

#include <gtk/gtk.h>

#include "desktop/dialog_patterns.hpp"

namespace ombrel::desktop {
namespace {

GtkFileChooserAction chooser_action(app::FileDialogKind kind) {
  switch (kind) {
    case app::FileDialogKind::kPickFolder:
      return GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
    case app::FileDialogKind::kSavePath:
      return GTK_FILE_CHOOSER_ACTION_SAVE;
    case app::FileDialogKind::kPickFile:
      break;
  }
  return GTK_FILE_CHOOSER_ACTION_OPEN;
}

// The path of the chosen file, or its URI when it has no local path (a portal may hand back
// a document it cannot map).
std::optional<std::string> chosen_path(GtkFileChooser* chooser) {
  if (gchar* path = gtk_file_chooser_get_filename(chooser)) {
    std::string text(path);
    g_free(path);
    return text;
  }
  if (gchar* uri = gtk_file_chooser_get_uri(chooser)) {
    std::string text(uri);
    g_free(uri);
    return text;
  }
  return std::nullopt;
}

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<app::FileDialogs::Done> done(static_cast<app::FileDialogs::Done*>(data));
  std::optional<std::string> answer;
  if (response == GTK_RESPONSE_ACCEPT) answer = chosen_path(GTK_FILE_CHOOSER(dialog));
  (*done)(std::move(answer));
  // The reference taken at creation; the dialog goes once its answer has been handed on.
  g_object_unref(dialog);
}

// GTK's own dialog leaves a window without a title untitled; these name what is asked.
const char* chooser_title(app::FileDialogKind kind) {
  switch (kind) {
    case app::FileDialogKind::kPickFolder:
      return "Select Folder";
    case app::FileDialogKind::kSavePath:
      return "Save File";
    case app::FileDialogKind::kPickFile:
      break;
  }
  return "Open File";
}

}  // namespace

void GtkFileDialogs::show(app::FileDialogRequest request, Done done) {
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      chooser_title(request.kind), nullptr, chooser_action(request.kind), nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  if (request.kind == app::FileDialogKind::kSavePath) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (!request.file_name.empty()) {
      gtk_file_chooser_set_current_name(chooser, request.file_name.c_str());
    }
  }
  for (const auto& filter : request.filters) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const auto& pattern : filter.patterns) {
      gtk_file_filter_add_pattern(gtk_filter, dialog_glob_pattern(pattern).c_str());
    }
    // The chooser takes the floating reference.
    gtk_file_chooser_add_filter(chooser, gtk_filter);
  }
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), new Done(std::move(done)));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace ombrel::desktop
