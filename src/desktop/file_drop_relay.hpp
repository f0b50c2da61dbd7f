#pragma once

// Hands files dropped on the view from the system to the page (dropped_files.hpp). WebKit
// asks for the drag data while the pointer moves, often before the drop, so the latest data
// of each drag is kept until its drop, and a drop that comes first waits for its data.

#include <functional>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "base/json.hpp"

namespace ombrel::desktop {

class FileDropRelay {
 public:
  using Emit = std::function<void(const Json& payload)>;

  // Listens on the view until it is destroyed; the page's own drop handling goes on.
  void attach(GtkWidget* view, Emit emit);

 private:
  static void on_data_received(GtkWidget* view, GdkDragContext* context, gint x, gint y,
                               GtkSelectionData* data, guint info, guint time, gpointer self);
  static gboolean on_drop(GtkWidget* view, GdkDragContext* context, gint x, gint y, guint time,
                          gpointer self);
  void hand_over(const std::vector<std::string>& paths, gint x, gint y);

  Emit emit_;
  // Compared by address only, never dereferenced: a context is one drag.
  const GdkDragContext* data_context_ = nullptr;
  std::vector<std::string> paths_;
  const GdkDragContext* waiting_drop_ = nullptr;
  gint drop_x_ = 0;
  gint drop_y_ = 0;
};

}  // namespace ombrel::desktop
