// GNOME's proxy settings through GSettings: the on-demand read and the watching thread.
// GLib's headers stay inside this file.

#include "app/gsettings_proxy_source.hpp"

#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include <gio/gio.h>

namespace ombrel::app {
namespace {

constexpr const char* kRootSchema = "org.gnome.system.proxy";
constexpr const char* kChildSchemas[] = {
    "org.gnome.system.proxy.http", "org.gnome.system.proxy.https", "org.gnome.system.proxy.socks"};

bool schema_installed() {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (source == nullptr) return false;
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, kRootSchema, TRUE);
  if (schema == nullptr) return false;
  g_settings_schema_unref(schema);
  return true;
}

// The root schema and its three proxies, in the order of kChildSchemas.
struct GnomeProxyObjects {
  GSettings* root = nullptr;
  GSettings* children[3] = {nullptr, nullptr, nullptr};

  GnomeProxyObjects() {
    root = g_settings_new(kRootSchema);
    for (int i = 0; i < 3; ++i) children[i] = g_settings_new(kChildSchemas[i]);
  }
  ~GnomeProxyObjects() {
    for (GSettings* child : children) g_object_unref(child);
    g_object_unref(root);
  }
  GnomeProxyObjects(const GnomeProxyObjects&) = delete;
  GnomeProxyObjects& operator=(const GnomeProxyObjects&) = delete;
};

std::string take_string(gchar* text) {
  std::string out = text != nullptr ? text : "";
  g_free(text);
  return out;
}

GnomeProxyEntry read_entry(GSettings* settings) {
  return GnomeProxyEntry{take_string(g_settings_get_string(settings, "host")),
                         g_settings_get_int(settings, "port")};
}

GnomeProxySettings read_gnome(const GnomeProxyObjects& objects) {
  GnomeProxySettings settings;
  settings.mode = take_string(g_settings_get_string(objects.root, "mode"));
  settings.http = read_entry(objects.children[0]);
  settings.https = read_entry(objects.children[1]);
  settings.socks = read_entry(objects.children[2]);
  return settings;
}

SystemProxySnapshot from_environment() {
  return snapshot_from_environment([](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  });
}

// GNOME's settings decide when they name proxies by hand; "none" and "auto" (a PAC script,
// which is not evaluated here) leave it to the environment, which is what a session outside
// GNOME sets.
SystemProxySnapshot snapshot_from(const GnomeProxyObjects* objects) {
  if (objects != nullptr) {
    GnomeProxySettings settings = read_gnome(*objects);
    if (settings.mode == "manual") return snapshot_from_gnome(settings);
  }
  return from_environment();
}

SystemProxySnapshot read_now() {
  if (!schema_installed()) return from_environment();
  const GnomeProxyObjects objects;
  return snapshot_from(&objects);
}

class GSettingsWatch final : public SystemProxyWatch {
 public:
  explicit GSettingsWatch(SystemProxySource::Listener listener);
  // Stops the thread's loop and joins it.
  ~GSettingsWatch() override;
  GSettingsWatch(const GSettingsWatch&) = delete;
  GSettingsWatch& operator=(const GSettingsWatch&) = delete;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

struct GSettingsWatch::State {
  SystemProxySource::Listener listener;
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  std::thread thread;
  std::promise<void> watching;

  static void on_changed(GSettings*, gchar*, gpointer self) {
    auto* state = static_cast<State*>(self);
    // Every change leads to a full read; the key that changed does not matter.
    const GnomeProxyObjects objects;
    state->listener(snapshot_from(&objects));
  }

  void run() {
    g_main_context_push_thread_default(context);
    if (!schema_installed()) {
      std::fputs("org.gnome.system.proxy not installed; system-proxy push disabled\n", stderr);
      g_main_context_pop_thread_default(context);
      watching.set_value();
      return;
    }
    {
      // Created on this thread, so that their signals are delivered by this thread's loop.
      const GnomeProxyObjects watched;
      g_signal_connect(watched.root, "changed", G_CALLBACK(on_changed), this);
      for (GSettings* child : watched.children) {
        g_signal_connect(child, "changed", G_CALLBACK(on_changed), this);
      }
      // A settings object reports changes only of keys it has read.
      read_gnome(watched);
      watching.set_value();
      g_main_loop_run(loop);
    }
    g_main_context_pop_thread_default(context);
  }
};

GSettingsWatch::GSettingsWatch(SystemProxySource::Listener listener)
    : state_(std::make_unique<State>()) {
  state_->listener = std::move(listener);
  state_->context = g_main_context_new();
  state_->loop = g_main_loop_new(state_->context, FALSE);
  auto watching = state_->watching.get_future();
  state_->thread = std::thread([state = state_.get()] { state->run(); });
  // The process's settings backend is made by whichever thread touches the settings first,
  // and a file-based backend reports changes through that thread's main context. Made here,
  // it reports to the loop this thread runs, whatever the command path reads later.
  watching.wait();
}

GSettingsWatch::~GSettingsWatch() {
  // Quitting through a source of the watcher's own context works whether or not its loop has
  // started running yet.
  g_main_context_invoke(
      state_->context,
      [](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      state_->loop);
  state_->thread.join();
  g_main_loop_unref(state_->loop);
  g_main_context_unref(state_->context);
}

class GSettingsProxySource final : public SystemProxySource {
 public:
  SystemProxySnapshot read() const override { return read_now(); }
  std::unique_ptr<SystemProxyWatch> watch(Listener listener) override {
    return std::make_unique<GSettingsWatch>(std::move(listener));
  }
};

}  // namespace

std::shared_ptr<SystemProxySource> make_gsettings_proxy_source() {
  return std::make_shared<GSettingsProxySource>();
}

}  // namespace ombrel::app
