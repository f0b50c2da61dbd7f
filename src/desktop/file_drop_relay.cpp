/*
 * Pairs each drag's data with its drop, whichever arrives first. on_data_received stores the
 * latest paths with their drag context; if a drop for that context is waiting, it hands them over
 * with the drop's coordinates. on_drop hands over stored data of the same context, or records
 * itself as the waiting drop. hand_over forgets the stored context and emits only when there is at
 * least one path.
 */
#include "desktop/file_drop_relay.hpp"

#include "desktop/dropped_files.hpp"

namespace ombrel::desktop {
namespace {

std::string uri_list_of(GtkSelectionData* data) {
  std::string list;
  gchar** uris = gtk_selection_data_get_uris(data);
  // Each URI ends with CRLF, the text/uri-list form that dropped_file_paths is given; a null list
  // yields an empty string.
  for (gchar** uri = uris; uri && *uri; ++uri) list.append(*uri).append("\r\n");
  g_strfreev(uris);
  return list;
}

}  // namespace

void FileDropRelay::attach(GtkWidget* view, Emit emit) {
  emit_ = std::move(emit);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data_received), this);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), this);
}

void FileDropRelay::on_data_received(GtkWidget*, GdkDragContext* context, gint, gint,
                                     GtkSelectionData* data, guint, guint, gpointer self) {
  auto* relay = static_cast<FileDropRelay*>(self);
  relay->data_context_ = context;
  relay->paths_ = dropped_file_paths(uri_list_of(data));
  if (relay->waiting_drop_ == context) {
    relay->waiting_drop_ = nullptr;
    relay->hand_over(relay->paths_, relay->drop_x_, relay->drop_y_);
  }
}

// Returns FALSE: WebKit's own handler still runs and the page sees its drop events.
gboolean FileDropRelay::on_drop(GtkWidget*, GdkDragContext* context, gint x, gint y, guint,
                                gpointer self) {
  auto* relay = static_cast<FileDropRelay*>(self);
  if (relay->data_context_ == context) {
    relay->hand_over(relay->paths_, x, y);
  } else {
    relay->waiting_drop_ = context;
    relay->drop_x_ = x;
    relay->drop_y_ = y;
  }
  return FALSE;
}

void FileDropRelay::hand_over(const std::vector<std::string>& paths, gint x, gint y) {
  data_context_ = nullptr;
  if (paths.empty() || !emit_) return;
  Json payload = Json::object();
  payload["paths"] = paths;
  payload["x"] = x;
  payload["y"] = y;
  emit_(payload);
  paths_.clear();
}

}  // namespace ombrel::desktop
