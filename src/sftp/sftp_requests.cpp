/*
 * Turns typed SFTP requests into calls on an SftpClient and maps each ServerPacket reply to a
 * Result. `expect` picks the wanted body variant, turns a non-success status into its text, and
 * rejects any other body as an unexpected packet. Opens reserve a client handle slot before
 * sending and give it back if the open fails; send_close and release_remote_handle give it back
 * when CLOSE goes out. read_whole_remote_dir chains these: open, repeated READDIR checked against
 * a stop test and the listing tally, then an awaited CLOSE.
 */
#include "sftp/sftp_requests.hpp"

#include "sftp/listing_limits.hpp"

namespace ombrel::sftp {
namespace {

Unexpected<std::string> unexpected_packet() {
  return unexpected(std::string(kUnexpectedPacketText));
}

// A reply that should carry `Body`: a status other than success is its error text.
template <class Body>
Result<Body> expect(Result<ServerPacket> answer) {
  // A transport or client error passes through unchanged, before the body is looked at.
  if (!answer) return unexpected(std::move(answer).error());
  // When Body is StatusReply this matches any status, success or not, so expect_ok has to check
  // the code itself.
  if (auto* body = std::get_if<Body>(&answer->body)) return std::move(*body);
  // A success status where another body was wanted is no error text, so it falls through to the
  // unexpected-packet error.
  if (const auto* status = std::get_if<StatusReply>(&answer->body);
      status != nullptr && status->code != kStatusOk) {
    return unexpected(status_text(*status));
  }
  return unexpected_packet();
}

asio::awaitable<Result<Attributes>> attributes_of(SftpClient& client, const Request& request) {
  co_return expect_attributes(co_await client.call(request));
}

asio::awaitable<Result<std::string>> open_handle(SftpClient& client, const Request& request) {
  // The slot is reserved before the request goes out, so a full table refuses the open without any
  // traffic to the server.
  if (auto slot = client.reserve_handle(); !slot) co_return unexpected(std::move(slot).error());
  auto handle = expect<HandleReply>(co_await client.call(request));
  if (!handle) {
    // No handle came back, so the slot reserved above is returned here; on success it stays taken
    // until a close.
    client.release_handle();
    co_return unexpected(std::move(handle).error());
  }
  co_return std::move(handle->handle);
}

}  // namespace

Result<Attributes> expect_attributes(Result<ServerPacket> answer) {
  auto attrs = expect<AttrsReply>(std::move(answer));
  if (!attrs) return unexpected(std::move(attrs).error());
  return std::move(attrs->attributes);
}

Result<void> expect_ok(Result<ServerPacket> answer) {
  auto status = expect<StatusReply>(std::move(answer));
  if (!status) return unexpected(std::move(status).error());
  if (status->code != kStatusOk) return unexpected(status_text(*status));
  return {};
}

asio::awaitable<Result<Attributes>> remote_lstat(SftpClient& client, std::string_view path) {
  const Request request = lstat_request(path);
  co_return co_await attributes_of(client, request);
}

asio::awaitable<Result<Attributes>> remote_stat(SftpClient& client, std::string_view path) {
  const Request request = stat_request(path);
  co_return co_await attributes_of(client, request);
}

asio::awaitable<Result<void>> remote_setstat(SftpClient& client, std::string_view path,
                                             const Attributes& attributes) {
  const Request request = setstat_request(path, attributes);
  co_return expect_ok(co_await client.call(request));
}

asio::awaitable<Result<void>> remote_mkdir(SftpClient& client, std::string_view path,
                                           const Attributes& attributes) {
  const Request request = mkdir_request(path, attributes);
  co_return expect_ok(co_await client.call(request));
}

asio::awaitable<Result<void>> remote_rmdir(SftpClient& client, std::string_view path) {
  const Request request = rmdir_request(path);
  co_return expect_ok(co_await client.call(request));
}

asio::awaitable<Result<void>> remote_remove(SftpClient& client, std::string_view path) {
  const Request request = remove_request(path);
  co_return expect_ok(co_await client.call(request));
}

asio::awaitable<Result<void>> remote_rename(SftpClient& client, std::string_view from,
                                            std::string_view to) {
  const Request request = rename_request(from, to);
  co_return expect_ok(co_await client.call(request));
}

asio::awaitable<Result<std::string>> remote_realpath(SftpClient& client, std::string_view path) {
  const Request request = realpath_request(path);
  auto names = expect<NameReply>(co_await client.call(request));
  if (!names) co_return unexpected(std::move(names).error());
  // An OK NAME reply with no entries has no canonical name to give, so it counts as an unexpected
  // packet.
  if (names->entries.empty()) co_return unexpected_packet();
  co_return std::move(names->entries.front().filename);
}

asio::awaitable<Result<std::string>> open_remote_file(SftpClient& client, std::string_view path,
                                                      std::uint32_t flags,
                                                      const Attributes& attributes) {
  const Request request = open_request(path, flags, attributes);
  co_return co_await open_handle(client, request);
}

asio::awaitable<Result<std::string>> open_remote_dir(SftpClient& client, std::string_view path) {
  const Request request = opendir_request(path);
  co_return co_await open_handle(client, request);
}

PendingReply send_close(SftpClient& client, std::string_view handle) {
  // The slot is given back as soon as CLOSE is sent, not when its reply arrives, so a new open can
  // take it while this reply is still pending.
  PendingReply pending = client.send(close_request(handle));
  client.release_handle();
  return pending;
}

asio::awaitable<Result<void>> close_remote_handle(SftpClient& client, std::string handle) {
  PendingReply pending = send_close(client, handle);
  co_return expect_ok(co_await client.reply(std::move(pending)));
}

void release_remote_handle(SftpClient& client, std::string_view handle) {
  // The pending reply returned by send is dropped, so the outcome of this close never reaches the
  // caller.
  client.send(close_request(handle));
  client.release_handle();
}

asio::awaitable<Result<DirBatch>> read_remote_dir(SftpClient& client, std::string_view handle) {
  const Request request = readdir_request(handle);
  Result<ServerPacket> answer = co_await client.call(request);
  if (answer) {
    // End of file is checked before expect, because expect would turn this non-success status into
    // an error text.
    if (const auto* status = std::get_if<StatusReply>(&answer->body);
        status != nullptr && status->code == kStatusEof) {
      DirBatch end;
      end.end = true;
      co_return end;
    }
  }
  auto names = expect<NameReply>(std::move(answer));
  if (!names) co_return unexpected(std::move(names).error());
  DirBatch batch;
  batch.names = std::move(names->entries);
  co_return batch;
}

const ListingStop& no_listing_stop() {
  // An empty std::function: `if (stop)` in read_whole_remote_dir is false for it, so it is never
  // called.
  static const ListingStop never;
  return never;
}

ListingStop stop_on_cancel(ssh::CancelFlag cancel, std::string text) {
  // The flag and text are moved into the closure, so the stop stays usable after the caller's
  // arguments are gone.
  return [cancel = std::move(cancel), text = std::move(text)]() -> std::optional<std::string> {
    if (!cancel.stop_requested()) return std::nullopt;
    return text;
  };
}

asio::awaitable<Result<std::vector<NameEntry>>> read_whole_remote_dir(SftpClient& client,
                                                                      std::string_view path,
                                                                      const ListingStop& stop) {
  auto handle = co_await open_remote_dir(client, path);
  if (!handle) co_return unexpected(std::move(handle).error());
  // Any way out but the end of the listing closes the handle without waiting for the server.
  const auto give_up = [&](std::string text) {
    release_remote_handle(client, *handle);
    return unexpected(std::move(text));
  };
  std::vector<NameEntry> all;
  ListingTally tally(client.settings().listing);
  for (;;) {
    // Asked before each READDIR, so a stop set during the last reply is seen before the next
    // request goes out.
    if (stop) {
      if (std::optional<std::string> stopped = stop()) co_return give_up(std::move(*stopped));
    }
    auto names = co_await read_remote_dir(client, *handle);
    if (!names) co_return give_up(std::move(names).error());
    if (names->end) break;
    // The batch is counted before any of its names are kept, so a batch over the limits adds none
    // of its names.
    if (auto exceeded = tally.add(names->names)) co_return give_up(std::move(*exceeded));
    for (auto& entry : names->names) {
      entry.longname = std::string();
      all.push_back(std::move(entry));
    }
  }
  // Only the normal end awaits CLOSE; if that fails, the names already gathered are discarded and
  // the whole read fails.
  if (auto closed = co_await close_remote_handle(client, std::move(*handle)); !closed) {
    co_return unexpected(std::move(closed).error());
  }
  co_return all;
}

}  // namespace ombrel::sftp
