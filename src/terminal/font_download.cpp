/*
 * Downloads one font file over HTTPS with libcurl, blocking the calling thread. download_font sets
 * up a handle whose write callback, on_body, collects the body into a Transfer kept on
 * download_font's stack. On its first piece the callback compares the announced length with the
 * manifest size, and on every piece it stops the body from growing past that size. A failure
 * recorded by the callback outranks libcurl's own error text.
 */
#include "terminal/font_download.hpp"

#include <memory>
#include <mutex>

#include <curl/curl.h>

namespace ombrel::terminal {
namespace {

// The connect limit covers only setting up the connection; the 120-second limit covers the whole
// transfer, redirects included.
constexpr long kConnectTimeoutSeconds = 10;
constexpr long kTotalTimeoutSeconds = 120;

// Shared between download_font and on_body through CURLOPT_WRITEDATA; it must outlive
// curl_easy_perform.
struct Transfer {
  CURL* curl = nullptr;
  const FontAsset* asset = nullptr;
  std::string body;
  bool length_checked = false;
  std::string failure;  // set by the write callback when it stops the transfer
};

// The announced length is known once the headers are in, which is when the first piece of
// the body arrives.
bool announced_length_differs(Transfer& transfer) {
  // -1 stays when the server announces no length, so an unknown length passes and only the cap in
  // on_body bounds the body.
  curl_off_t length = -1;
  if (curl_easy_getinfo(transfer.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK) {
    return false;
  }
  return length >= 0 && static_cast<std::uint64_t>(length) != transfer.asset->bytes;
}

// Any return other than `piece` aborts the transfer, and curl_easy_perform then reports a write
// error.
size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const size_t piece = size * count;
  if (!transfer.length_checked) {
    transfer.length_checked = true;
    if (announced_length_differs(transfer)) {
      transfer.failure = "font size mismatch: " + transfer.asset->file;
      return CURL_WRITEFUNC_ERROR;
    }
  }
  // With a manifest size of 1000 and 900 bytes held, a 200-byte piece fails (1100 > 1000);
  // reaching exactly 1000 is accepted. A body shorter than the manifest size is not rejected here.
  if (transfer.body.size() + piece > transfer.asset->bytes) {
    transfer.failure = "font size exceeded: " + transfer.asset->file;
    return CURL_WRITEFUNC_ERROR;
  }
  transfer.body.append(data, piece);
  return piece;
}

}  // namespace

Result<std::string> download_font(const std::string& url, const std::string& ca_file,
                                  const FontAsset& asset) {
  static std::once_flag curl_ready;
  // curl_global_init must run before any easy handle is made, and call_once lets only one thread
  // run it.
  std::call_once(curl_ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return unexpected(std::string("failed to create the HTTPS client"));
  Transfer transfer{
      .curl = curl.get(), .asset = &asset, .body = {}, .length_checked = false, .failure = {}};
  transfer.body.reserve(asset.bytes);
  // libcurl writes its detailed message here during the transfer, so the buffer must stay alive
  // until perform returns.
  char error_text[CURL_ERROR_SIZE] = {};
  CURL* handle = curl.get();
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  // Both the first request and every redirect target must use https, with at most ten hops.
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT, kTotalTimeoutSeconds);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!ca_file.empty()) curl_easy_setopt(handle, CURLOPT_CAINFO, ca_file.c_str());
  // Makes an HTTP status of 400 or more an error instead of passing the error page to on_body as
  // the body.
  curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
  // Keeps libcurl from using signals for its time-outs, which matters in a multi-threaded process.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
  const CURLcode result = curl_easy_perform(handle);
  // Checked first because an aborted write only yields libcurl's generic write error.
  if (!transfer.failure.empty()) return unexpected(std::move(transfer.failure));
  if (result != CURLE_OK) {
    return unexpected(std::string(error_text[0] != '\0' ? error_text : curl_easy_strerror(result)));
  }
  // An empty body never reached the callback's check.
  if (!transfer.length_checked && announced_length_differs(transfer)) {
    return unexpected("font size mismatch: " + asset.file);
  }
  return std::move(transfer.body);
}

}  // namespace ombrel::terminal
