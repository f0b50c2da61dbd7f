/*
 * Runs the updater's two GET requests through libcurl's easy interface. The header, body and
 * progress callbacks share a Request through their user pointer, and make_handle configures each
 * handle for HTTPS only. The manifest body is collected in memory under an overall time limit. The
 * package body is streamed to a descriptor, with its status checked at the first body piece, a
 * size cap and a stall check. A callback that stops a transfer leaves its reason in
 * Request::failure, which the caller reports ahead of libcurl's own error.
 */
#include "app/updater/update_http.hpp"

#include <cerrno>
#include <memory>
#include <mutex>

#include <curl/curl.h>
#include <unistd.h>

#include "base/os_error.hpp"

namespace ombrel::app {
namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kUserAgent = "ombrel-updater/1.0";

// Rounds up, so a message never understates the limit: 1500 ms gives 2, and 60000 ms gives 60.
long whole_seconds(std::chrono::milliseconds limit) {
  return static_cast<long>((limit.count() + 999) / 1000);
}

// The handle points at a Request and at the error buffer, so both must outlive it. Callers declare
// them before the handle, so they are destroyed after it.
struct Request {
  CURL* curl = nullptr;
  std::string status_line;  // the last status line seen (after redirects: the final one)
  std::string body;         // the manifest
  // The package download: where its body goes, and how much of it went there.
  int package_fd = -1;
  std::uint64_t stored = 0;
  const ChunkCallback* on_chunk = nullptr;
  bool status_checked = false;
  std::string failure;  // set by a callback that stops the transfer
  // Stall detection: when the body last grew, and by how much it had then.
  std::chrono::milliseconds stall{0};
  Clock::time_point last_progress = Clock::now();
  curl_off_t last_bytes = 0;
};

long response_code(CURL* curl) {
  long code = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
  return code;
}

// Returns empty when the line has fewer than two blanks, so a status line with a code but no
// phrase yields only the code.
std::string reason_phrase(const std::string& status_line) {
  // "HTTP/1.1 404 Not Found\r\n": the text after the code.
  const std::size_t first = status_line.find(' ');
  if (first == std::string::npos) return {};
  const std::size_t second = status_line.find(' ', first + 1);
  if (second == std::string::npos) return {};
  std::string reason = status_line.substr(second + 1);
  while (!reason.empty() && (reason.back() == '\r' || reason.back() == '\n')) reason.pop_back();
  return reason;
}

std::string status_failure(Request& request) {
  const long code = response_code(request.curl);
  std::string text = "Download request failed with status: " + std::to_string(code);
  if (const std::string reason = reason_phrase(request.status_line); !reason.empty())
    text += " " + reason;
  return text;
}

bool status_ok(long code) { return code >= 200 && code <= 299; }

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& request = *static_cast<Request*>(user);
  const std::string_view line(data, size * count);
  // Each status line overwrites the last, so after a 302 and then a 200 the final response's line
  // remains.
  if (line.starts_with("HTTP/")) request.status_line.assign(line);
  return size * count;
}

std::string package_too_large() {
  return "the update package is larger than " + std::to_string(kMaxUpdatePackageBytes) + " bytes";
}

bool write_package_bytes(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

// The status is checked on the first body piece, once the headers are complete. An error status
// stops the transfer before any of its body reaches the descriptor.
size_t store_package_piece(Request& request, char* data, size_t piece) {
  if (!request.status_checked) {
    request.status_checked = true;
    if (!status_ok(response_code(request.curl))) {
      request.failure = status_failure(request);
      return CURL_WRITEFUNC_ERROR;
    }
  }
  curl_off_t length = -1;
  std::optional<std::uint64_t> total;
  if (curl_easy_getinfo(request.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
      length >= 0)
    total = static_cast<std::uint64_t>(length);
  // Comparing piece with the room left, rather than stored + piece with the cap, cannot overflow
  // because stored never exceeds the cap. With 10 bytes left, an 11-byte piece fails.
  if ((total && *total > kMaxUpdatePackageBytes) ||
      piece > kMaxUpdatePackageBytes - request.stored) {
    request.failure = package_too_large();
    return CURL_WRITEFUNC_ERROR;
  }
  (*request.on_chunk)(piece, total);
  if (!write_package_bytes(request.package_fd, data, piece)) {
    request.failure = "cannot store the update package: " + os_error_text(errno);
    return CURL_WRITEFUNC_ERROR;
  }
  request.stored += piece;
  return piece;
}

// Without a package descriptor this is the manifest request, whose body is simply appended.
// Returning the full size lets libcurl go on.
size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& request = *static_cast<Request*>(user);
  const size_t piece = size * count;
  if (request.package_fd >= 0) return store_package_piece(request, data, piece);
  request.body.append(data, piece);
  return piece;
}

// Only the received byte count matters here. Each change restarts the stall clock, and a count
// unchanged for the whole stall period returns nonzero, which aborts the transfer with the reason
// already recorded.
int on_progress(void* user, curl_off_t, curl_off_t now_bytes, curl_off_t, curl_off_t) {
  auto& request = *static_cast<Request*>(user);
  const Clock::time_point now = Clock::now();
  if (now_bytes != request.last_bytes) {
    request.last_bytes = now_bytes;
    request.last_progress = now;
    return 0;
  }
  if (now - request.last_progress < request.stall) return 0;
  request.failure =
      "no data from the update server for " + std::to_string(whole_seconds(request.stall)) + " s";
  return 1;
}

using CurlHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

// libcurl's global setup runs once per process, before the first handle. Redirects to anything but
// https are refused, at most 10 redirects are followed, and NOSIGNAL keeps libcurl from using
// signals for its timeouts.
CurlHandle make_handle(const UpdateHttpClient& client, const std::string& url, Request& request,
                       char* error_text) {
  static std::once_flag curl_ready;
  std::call_once(curl_ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  CurlHandle curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return curl;
  CURL* handle = curl.get();
  request.curl = handle;
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(client.limits.connect.count()));
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!client.ca_file.empty()) curl_easy_setopt(handle, CURLOPT_CAINFO, client.ca_file.c_str());
  curl_easy_setopt(handle, CURLOPT_USERAGENT, kUserAgent);
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &request);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &request);
  return curl;
}

// Uses libcurl's detailed error text when the buffer was filled, and otherwise the generic text
// for the result code.
std::string transport_failure(CURLcode result, const char* error_text) {
  return error_text[0] != '\0' ? std::string(error_text) : std::string(curl_easy_strerror(result));
}

}  // namespace

Result<HttpReply> fetch_update_manifest(const UpdateHttpClient& client, const std::string& url) {
  Request request;
  char error_text[CURL_ERROR_SIZE] = {};
  CurlHandle curl = make_handle(client, url, request, error_text);
  if (!curl) return unexpected(std::string("failed to create the HTTPS client"));
  HeaderList headers(curl_slist_append(nullptr, "Accept: application/json"), curl_slist_free_all);
  curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS,
                   static_cast<long>(client.limits.manifest.count()));
  const CURLcode result = curl_easy_perform(curl.get());
  // The overall manifest timeout gets its own message, naming the limit in whole seconds.
  if (result == CURLE_OPERATION_TIMEDOUT) {
    return unexpected("no answer from the update server within " +
                      std::to_string(whole_seconds(client.limits.manifest)) + " s");
  }
  if (result != CURLE_OK) return unexpected(transport_failure(result, error_text));
  return HttpReply{.status = response_code(curl.get()), .body = std::move(request.body)};
}

Result<void> download_update_package(const UpdateHttpClient& client, const std::string& url,
                                     int package_fd, const ChunkCallback& on_chunk) {
  Request request;
  request.package_fd = package_fd;
  request.on_chunk = &on_chunk;
  request.stall = client.limits.stall;
  char error_text[CURL_ERROR_SIZE] = {};
  CurlHandle curl = make_handle(client, url, request, error_text);
  if (!curl) return unexpected(std::string("failed to create the HTTPS client"));
  HeaderList headers(curl_slist_append(nullptr, "Accept: application/octet-stream"),
                     curl_slist_free_all);
  curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(curl.get(), CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl.get(), CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(curl.get(), CURLOPT_XFERINFODATA, &request);
  // The stall clock starts just before the transfer, so the wait for the first byte is also
  // bounded by stall.
  request.last_progress = Clock::now();
  const CURLcode result = curl_easy_perform(curl.get());
  // A callback's own reason is reported first, since the result code then only says the transfer
  // was aborted.
  if (!request.failure.empty()) return unexpected(std::move(request.failure));
  if (result != CURLE_OK) return unexpected(transport_failure(result, error_text));
  // A response without a body never reached the write callback's check.
  if (!status_ok(response_code(curl.get()))) return unexpected(status_failure(request));
  return {};
}

}  // namespace ombrel::app
