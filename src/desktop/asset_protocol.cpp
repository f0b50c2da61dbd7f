/*
 * Serves the web view's two custom schemes. Application requests are answered from the compressed
 * asset table, with HTML pages carrying the completed content policy. Asset requests decode a
 * percent-encoded absolute path and stream the file through a descriptor opened within the asset
 * scope. Both handlers first check that the request came from the main view, and every refusal is
 * a plain-text 404.
 */
#include "desktop/asset_protocol.hpp"

#include <gio/gunixinputstream.h>

#include <optional>
#include <string>

#include "app/asset_file.hpp"
#include "app/asset_scope.hpp"
#include "desktop/content_policy.hpp"
#include "desktop/mime_type.hpp"

namespace ombrel::desktop {
namespace {

void respond(WebKitURISchemeRequest* request, GInputStream* stream, gint64 size, std::string_view mime,
             int status, const std::string& policy, bool cors) {
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, std::string(mime).c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (!policy.empty()) soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
  if (cors) soup_message_headers_append(headers, "Access-Control-Allow-Origin", std::string(kAppOrigin).c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void respond_bytes(WebKitURISchemeRequest* request, std::string bytes, std::string_view mime, int status,
                   const std::string& policy, bool cors) {
  const gint64 size = static_cast<gint64>(bytes.size());
  // The body moves to the heap and the GBytes frees it when its last reference, held by the
  // stream, goes; size is read first because bytes is moved.
  auto* owned = new std::string(std::move(bytes));
  GBytes* data = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                            [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
  g_bytes_unref(data);
  respond(request, stream, size, mime, status, policy, cors);
  g_object_unref(stream);
}

void not_found(WebKitURISchemeRequest* request, bool cors) {
  respond_bytes(request, "not found", "text/plain", 404, {}, cors);
}

}  // namespace

void AssetProtocol::register_with(WebKitWebContext* web_context) {
  // Both handlers get this object as user data with no destroy notifier, so it must outlive the
  // web context.
  webkit_web_context_register_uri_scheme(web_context, std::string(kAppScheme).c_str(), on_app_request, this, nullptr);
  webkit_web_context_register_uri_scheme(web_context, "asset", on_file_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  // Secure and CORS-enabled, never "local": a local scheme breaks same-scheme module loads.
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kAppScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(kAppScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_secure(security, "asset");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "asset");
}

bool AssetProtocol::from_main_view(WebKitURISchemeRequest* request) const {
  WebKitWebView* main = main_view_();
  return main != nullptr && webkit_uri_scheme_request_get_web_view(request) == main;
}

void AssetProtocol::on_app_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<AssetProtocol*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (!self->from_main_view(request) || !std::string_view(uri).starts_with(std::string(kAppOrigin) + "/")) {
    not_found(request, false);
    return;
  }
  std::string key = webkit_uri_scheme_request_get_path(request);
  if (key.empty() || key == "/") key = "/index.html";
  std::optional<std::string> bytes = self->context_.assets.lookup(key);
  if (!bytes) {
    not_found(request, false);
    return;
  }
  std::string policy;
  if (key.ends_with(".html")) {
    // Only pages get a policy: the configured one completed with this page's script hashes and the
    // global ones.
    policy = complete_policy(self->context_.content_policy, self->context_.assets.script_hashes_for(key));
  }
  respond_bytes(request, std::move(*bytes), mime_type_for(key), 200, policy, false);
}

void AssetProtocol::on_file_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<AssetProtocol*>(data);
  // Parsed with the path left encoded, so it is decoded only once, below.
  GUri* parsed = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED, nullptr);
  std::string path;
  bool localhost = false;
  if (parsed) {
    const char* host = g_uri_get_host(parsed);
    localhost = host && std::string_view(host) == "localhost";
    // "/<percent-encoded absolute path>": the path's own slashes are encoded too.
    const char* encoded = g_uri_get_path(parsed);
    if (encoded && encoded[0] == '/') {
      if (char* decoded = g_uri_unescape_string(encoded + 1, "")) {
        path = decoded;
        g_free(decoded);
      }
    }
    g_uri_unref(parsed);
  }
  // Asset responses, refusals included, carry the CORS header because the page's origin is on
  // another scheme; a decoded path holding a NUL is refused.
  if (!self->from_main_view(request) || !localhost || path.empty() || path.find('\0') != std::string::npos) {
    not_found(request, true);
    return;
  }
  std::optional<app::OpenedAssetFile> file = app::open_asset_file(app::asset_scope(), path);
  if (!file) {
    not_found(request, true);
    return;
  }
  // The stream closes the descriptor when it is freed, and the size found when the file was opened
  // is sent as the length.
  GInputStream* stream = g_unix_input_stream_new(file->fd.release(), TRUE);  // takes the descriptor
  respond(request, stream, static_cast<gint64>(file->size), mime_type_for(path), 200, {}, true);
  g_object_unref(stream);
}

}  // namespace ombrel::desktop
