/*
 * Receives each page message on the main thread, parses it into a command name and arguments, and
 * records which view and address sent it. Framework-prefixed names are checked against the
 * framework's admission table and run at once. Every other name goes to the dispatcher with a
 * reply channel that may fire on any thread and posts the reply back to the main thread. A shared
 * PendingReply keeps the reply object and its script context referenced for as long as any path
 * may still send through them.
 */
#include "desktop/bridge.hpp"

#include <memory>

#include "base/base64.hpp"
#include "commands/reply.hpp"
#include "commands/request_envelope.hpp"
#include "desktop/app_context.hpp"
#include "desktop/framework_acl.hpp"

namespace ombrel::desktop {
namespace {

// Holds what a reply needs until it is sent, possibly from another thread's completion.
struct PendingReply {
  JSCContext* js;
  WebKitScriptMessageReply* reply;

  // Takes its own references on both objects so they stay valid after the signal handler returns;
  // the destructor releases them.
  PendingReply(JSCContext* context, WebKitScriptMessageReply* r)
      : js(JSC_CONTEXT(g_object_ref(context))), reply(webkit_script_message_reply_ref(r)) {}
  ~PendingReply() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(js);
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  // Main thread.
  void send(const commands::Reply& r) {
    // The reply channel carries JSON-like values only (an ArrayBuffer arrives as {}): bytes
    // travel as Base64 under their own key, and the page's bridge turns them back into bytes.
    const std::string envelope = r.ok && r.binary
                                     ? "{\"okBytes\":\"" + base64_encode(r.body) + "\"}"
                                     : std::string(r.ok ? "{\"ok\":" : "{\"err\":") + r.body + "}";
    JSCValue* value = jsc_value_new_from_json(js, envelope.c_str());
    // A body that is not valid JSON gives no value or leaves an exception pending; the exception
    // is cleared and a fixed error object is sent instead, so the page's promise still settles.
    if (!value || jsc_context_get_exception(js)) {
      if (value) g_object_unref(value);
      jsc_context_clear_exception(js);
      value = jsc_value_new_from_json(js, "{\"err\":\"reply is not JSON\"}");
    }
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
  }
};

}  // namespace

void Bridge::attach(WebKitUserContentManager* content, std::string label) {
  label_ = std::move(label);
  g_signal_connect(content, "script-message-with-reply-received::ombrel", G_CALLBACK(on_message),
                   this);
  // The handler name matches the detail of the signal connected above; a null world name means the
  // default script world.
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "ombrel",
                                                                         nullptr);
}

gboolean Bridge::on_message(WebKitUserContentManager*, JSCValue* message,
                            WebKitScriptMessageReply* reply, gpointer data) {
  auto* self = static_cast<Bridge*>(data);
  std::string text;
  // A message that is not a string is handled as empty text.
  if (jsc_value_is_string(message)) {
    char* chars = jsc_value_to_string(message);
    text = chars ? chars : "";
    g_free(chars);
  }
  self->handle(text, jsc_value_get_context(message), reply);
  // Returning TRUE tells WebKit the message is handled and the reply will be answered, here
  // possibly later.
  return TRUE;
}

void Bridge::handle(const std::string& text, JSCContext* js, WebKitScriptMessageReply* reply) {
  // The reply and its script context belong to the main thread: whichever thread drops the
  // last reference, they are released there.
  std::shared_ptr<PendingReply> pending(
      new PendingReply(js, reply),
      [&main_thread = main_thread_](PendingReply* p) { main_thread.post([p] { delete p; }); });
  auto request = commands::parse_request_envelope(text);
  if (!request) {
    pending->send(commands::plain_error_reply(request.error()));
    return;
  }
  const std::string name = std::move(request->cmd);
  Json args = std::move(request->args);

  const char* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
  auto caller = std::make_shared<CallingWebview>();
  caller->label = label_;
  caller->url = uri ? uri : "";
  // Only an address under the application's origin followed by a slash counts as the own
  // interface, so the bare origin or a host that merely begins with it does not.
  caller->shows_own_interface = caller->url.starts_with(std::string(kAppOrigin) + "/");

  if (name.starts_with(kFrameworkPrefix)) {
    if (!framework_command_admitted(name, caller->label, caller->shows_own_interface)) {
      pending->send(commands::plain_error_reply(acl_refusal_text(name)));
      return;
    }
    auto result = framework_.run(name, args);
    pending->send(result ? commands::success_reply(*result)
                         : commands::plain_error_reply(result.error()));
    return;
  }

  commands::CommandCall call;
  call.name = name;
  call.payload = std::move(args);
  call.caller = std::move(caller);
  // The channel may run on any thread; it holds its own copy of the shared PendingReply and moves
  // to the main thread before sending.
  call.reply = commands::ReplyChannel([pending, &main_thread = main_thread_](commands::Reply r) {
    main_thread.post([pending, r = std::move(r)] { pending->send(r); });
  });
  // A false return means no command by that name, and the page's promise is rejected with a
  // not-found error.
  if (!dispatcher_.dispatch(std::move(call))) {
    pending->send(commands::plain_error_reply(commands::command_not_found_text(name)));
  }
}

}  // namespace ombrel::desktop
