#pragma once

// Page → core: the page posts {cmd, args} as JSON text to the "ombrel" message handler and
// gets a promise. Framework commands are admitted by the framework's table and run here;
// every other name goes to the dispatcher. The reply is {ok: value} or {err: value}, which
// the page's bridge turns into a resolved value or a rejection with the exact error value.

#include <webkit2/webkit2.h>

#include "base/main_thread.hpp"
#include "commands/dispatcher.hpp"
#include "desktop/framework_commands.hpp"

namespace ombrel::desktop {

class Bridge {
 public:
  Bridge(commands::Dispatcher& dispatcher, FrameworkCommands& framework, MainThread& main_thread)
      : dispatcher_(dispatcher), framework_(framework), main_thread_(main_thread) {}

  // Installs the handler on the content manager of the view labelled `label`.
  void attach(WebKitUserContentManager* content, std::string label);
  void set_view(WebKitWebView* view) { view_ = view; }

 private:
  static gboolean on_message(WebKitUserContentManager* content, JSCValue* message, WebKitScriptMessageReply* reply,
                             gpointer self);
  void handle(const std::string& text, JSCContext* js, WebKitScriptMessageReply* reply);

  commands::Dispatcher& dispatcher_;
  FrameworkCommands& framework_;
  MainThread& main_thread_;
  WebKitWebView* view_ = nullptr;
  std::string label_;
};

}  // namespace ombrel::desktop
