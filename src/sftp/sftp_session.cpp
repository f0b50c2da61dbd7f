/*
 * Opens and closes SFTP sessions over a registered SSH session and formats their failures.
 * open_sftp_session finds the SSH session, opens a channel, requests the sftp subsystem, starts
 * the client and loads its limits, mapping each failing step to an AppError with its own code.
 * Client settings start from the defaults with a scaled reply time-out, and take the listing
 * limits that tests set under a mutex.
 */
#include "sftp/sftp_session.hpp"

#include <array>
#include <mutex>
#include <optional>

#include <asio/this_coro.hpp>

#include "base/time_limits.hpp"
#include "sftp/channel_byte_stream.hpp"
#include "ssh/actor/owned_channel.hpp"
#include "ssh/ssh_session.hpp"

namespace ombrel::sftp {
namespace {

// Joins code and detail before parsing, e.g. ("sftp.x", "boom") gives "sftp.x: boom".
Unexpected<AppError> failed(std::string_view code, std::string_view detail) {
  return unexpected(parse_app_error(std::string(code) + ": " + std::string(detail)));
}

std::string_view trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\f\v";
  const auto first = text.find_first_not_of(kSpace);
  // Empty text, or text made only of whitespace, yields an empty view.
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kSpace);
  return text.substr(first, last - first + 1);
}

std::mutex listing_limits_mutex;
std::optional<ListingLimits> listing_limits_for_tests;

}  // namespace

ClientSettings default_client_settings() {
  ClientSettings settings;
  settings.reply_timeout = scaled_limit(settings.reply_timeout);
  std::lock_guard lock(listing_limits_mutex);
  // Read under the same mutex as the setter, so a concurrent set is seen whole or not at all.
  if (listing_limits_for_tests) settings.listing = *listing_limits_for_tests;
  return settings;
}

void set_listing_limits_for_tests(ListingLimits limits) {
  std::lock_guard lock(listing_limits_mutex);
  listing_limits_for_tests = limits;
}

Result<void> SftpSession::close() {
  // Dropping our reference lets the client go as soon as its tasks have seen the stop, and
  // with it the channel and its permit.
  if (client_) std::exchange(client_, nullptr)->close();
  return {};
}

asio::awaitable<Expected<SftpSession, AppError>> open_sftp_session(std::string session_id,
                                                                   ClientSettings settings) {
  std::shared_ptr<ssh::SshSession> ssh_session = ssh::ssh_session_registry().find(session_id);
  if (!ssh_session) co_return failed("sftp.ssh_session_not_found", session_id);

  auto opened = co_await ssh::open_session_channel(ssh_session);
  if (!opened) co_return failed("sftp.open_channel_failed", format_app_error(opened.error()));
  // From here on, dropping the channel closes it and returns its permit.
  auto stream = std::make_shared<ChannelByteStream>(std::move(*opened));
  // The local reference to the SSH session is dropped once the channel is open; later steps use
  // only the stream.
  ssh_session.reset();

  if (auto sent = co_await stream->channel().request_subsystem("sftp"); !sent) {
    co_return failed("sftp.request_subsystem_failed", sent.error());
  }
  auto executor = co_await asio::this_coro::executor;
  auto client = co_await SftpClient::start(executor, std::move(stream), settings);
  if (!client) co_return failed("sftp.init_subsystem_failed", client.error());
  SftpSession session(std::move(*client));
  // The session object exists before the limits load, so a failure here still closes the client
  // through its destructor.
  if (auto limits = co_await session.client().load_limits(); !limits) {
    co_return failed("sftp.init_subsystem_failed", limits.error());
  }
  co_return std::move(session);
}

std::string describe_sftp_failure(std::string_view word, std::string_view path,
                                  std::string_view error) {
  static constexpr std::array<std::string_view, 7> kPhrases = {
      "No such file",    "Permission denied",    "Failure", "Bad message", "No connection",
      "Connection lost", "Operation unsupported"};
  std::string detail(error);
  for (std::string_view phrase : kPhrases) {
    // The first phrase the error starts with wins; an error that matches none is kept whole as the
    // detail.
    if (!error.starts_with(phrase)) continue;
    std::string_view rest = error.substr(phrase.size());
    while (!rest.empty() && rest.front() == ':') rest.remove_prefix(1);
    rest = trim(rest);
    // E.g. "Failure" or "Failure: Failure" becomes "Failure (server provided no detail)", while
    // "No such file: /tmp/a" stays "No such file: /tmp/a".
    if (rest.empty() || rest == phrase) {
      detail = std::string(phrase) + " (server provided no detail)";
    } else {
      detail = std::string(phrase) + ": " + std::string(rest);
    }
    break;
  }
  return std::string(word) + " " + std::string(path) + " failed: " + detail;
}

}  // namespace ombrel::sftp
