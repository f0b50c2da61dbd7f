/*
 * Serves SFTP over one end of a Unix socket pair from a thread of its own. The test builds the
 * tree with add_dir and add_file, may set an override, then calls start() and hands take_fd() to
 * the client. The serve() loop reads a batch of requests, answers each one under mutex_ (the
 * override first, then the tree in nodes_ and the open handles in handles_), and sends all the
 * replies together. Accessors and the *_locked adders take or assume that same mutex, so counts
 * stay consistent with whole batches. Destruction shuts the socket down, which ends serve(), and
 * then joins the thread.
 */
#pragma once

// An SFTP server over an in-memory tree, for removals OpenSSH cannot be made to show: a
// small handle maximum that it enforces, refusals of chosen paths, and a count of how many
// requests the client had outstanding at once. It reads every request the client has sent
// before it answers any (a short quiet spell ends a batch), so the largest batch is the
// client's largest number of requests in flight.

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "sftp/sftp_attributes.hpp"
#include "tests/integration/sftp/sftp_peers.hpp"

namespace ombrel::test {

class FakeTreeServer {
 public:
  // A reply of its own for a request, or nothing to let the tree answer.
  using Override = std::function<std::optional<std::string>(
      const SeenPacket&, std::string_view path, FakeTreeServer&)>;

  // pair[0] is the client's end, given away by take_fd(); pair[1] is read and written only by the
  // server thread.
  explicit FakeTreeServer(std::uint64_t max_handles) : max_handles_(max_handles) {
    int pair[2];
    ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair);
    client_fd_ = pair[0];
    server_fd_ = pair[1];
  }
  // The shutdown must come before the join: it makes a recv blocked in read_packet return short,
  // so serve() returns and the join cannot hang.
  ~FakeTreeServer() {
    ::shutdown(server_fd_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    ::close(server_fd_);
  }

  // Before start(): the tree and the overrides.
  void add_dir(const std::string& path) { nodes_[path] = true; }
  void add_file(const std::string& path) { nodes_[path] = false; }
  void set_override(Override override) { override_ = std::move(override); }

  void start() {
    thread_ = std::thread([this] { serve(); });
  }
  // Leaves -1 behind, so only the first call yields the real descriptor.
  int take_fd() { return std::exchange(client_fd_, -1); }

  // Read while the server runs only through these.
  std::size_t node_count() {
    std::lock_guard lock(mutex_);
    return nodes_.size();
  }
  bool exists(const std::string& path) {
    std::lock_guard lock(mutex_);
    return nodes_.count(path) > 0;
  }
  std::size_t largest_batch() {
    std::lock_guard lock(mutex_);
    return largest_batch_;
  }
  std::size_t most_handles_open() {
    std::lock_guard lock(mutex_);
    return most_handles_;
  }
  std::size_t refused_for_handles() {
    std::lock_guard lock(mutex_);
    return refused_for_handles_;
  }

  // For overrides, which run under the server's lock.
  void add_file_locked(const std::string& path) { nodes_[path] = false; }
  void add_dir_locked(const std::string& path) { nodes_[path] = true; }

 private:
  // Codes 0 to 4 carry a phrase; any code from 5 up gets an empty message.
  static std::string status(std::uint32_t id, std::uint32_t code) {
    static const char* const kPhrases[] = {"Success", "End of file", "No such file",
                                           "Permission denied", "Failure"};
    return status_packet(id, code, code < 5 ? kPhrases[code] : "");
  }

  // The map is ordered, so every path starting with "dir/" sits in one run from lower_bound; only
  // direct children are kept. For "/r" with "/r/a", "/r/a/x" and "/r/b", the result is "a" and
  // "b".
  std::vector<std::string> children(const std::string& dir) const {
    std::vector<std::string> names;
    const std::string prefix = dir + "/";
    for (auto it = nodes_.lower_bound(prefix); it != nodes_.end() && it->first.starts_with(prefix);
         ++it) {
      const std::string rest = it->first.substr(prefix.size());
      if (rest.find('/') == std::string::npos) names.push_back(rest);
    }
    return names;
  }

  // Each name is written twice, as the file name and as the long name, and its attributes hold
  // only permissions: 040755 for a directory, 0100644 for a file. at() finds every child, because
  // children() took the names from the same map under the same lock.
  std::string name_packet(std::uint32_t id, const std::string& dir,
                          const std::vector<std::string>& names) const {
    sftp::WireWriter w;
    w.u32(id);
    w.u32(static_cast<std::uint32_t>(names.size()));
    for (const auto& name : names) {
      w.string(name);
      w.string(name);
      const bool is_dir = nodes_.at(dir + "/" + name);
      sftp::write_attributes(w, sftp::Attributes::only_permissions(is_dir ? 040755 : 0100644));
    }
    return packet(sftp::kFxpName, w.take());
  }

  // Every extended request gets the limits reply with max_handles_, whatever its name, before any
  // override runs. The first string is the path, or for READDIR and CLOSE the handle; a body
  // without one gives an empty argument.
  std::string answer(const SeenPacket& seen) {
    const std::uint32_t id = seen.id;
    sftp::WireReader reader(seen.body);
    if (seen.type == sftp::kFxpExtended) return limits_packet(id, 0, 0, 0, max_handles_);
    auto first_string = reader.string();
    const std::string argument = first_string ? std::string(*first_string) : std::string();
    if (override_) {
      if (auto own = override_(seen, argument, *this)) return *own;
    }
    auto node = nodes_.find(argument);
    switch (seen.type) {
      case sftp::kFxpRemove:
        if (node == nodes_.end()) return status(id, sftp::kStatusNoSuchFile);
        // REMOVE of a directory is refused, as it is on a real server.
        if (node->second) return status(id, sftp::kStatusFailure);
        nodes_.erase(node);
        return status(id, sftp::kStatusOk);
      case sftp::kFxpRmdir:
        if (node == nodes_.end()) return status(id, sftp::kStatusNoSuchFile);
        // RMDIR fails for a file and for a directory that still has children.
        if (!node->second || !children(argument).empty()) return status(id, sftp::kStatusFailure);
        nodes_.erase(node);
        return status(id, sftp::kStatusOk);
      case sftp::kFxpOpendir: {
        if (node == nodes_.end()) return status(id, sftp::kStatusNoSuchFile);
        if (!node->second) return status(id, sftp::kStatusFailure);
        // Refusals caused by the handle limit are counted, so a test can tell them apart from
        // refusals of missing paths or files.
        if (handles_.size() >= max_handles_) {
          ++refused_for_handles_;
          return status(id, sftp::kStatusFailure);
        }
        // Handles run "h1", "h2" and so on, and are never reused.
        const std::string handle = "h" + std::to_string(next_handle_++);
        handles_[handle] = {argument, false};
        most_handles_ = std::max(most_handles_, handles_.size());
        sftp::WireWriter w;
        w.u32(id);
        w.string(handle);
        return packet(sftp::kFxpHandle, w.take());
      }
      case sftp::kFxpReaddir: {
        auto open = handles_.find(argument);
        if (open == handles_.end()) return status(id, sftp::kStatusFailure);
        // The first READDIR returns all children in one packet; every later READDIR on that handle
        // returns EOF.
        if (open->second.second) return status(id, sftp::kStatusEof);
        open->second.second = true;
        return name_packet(id, open->second.first, children(open->second.first));
      }
      case sftp::kFxpClose:
        // Closing an unknown handle still answers OK.
        handles_.erase(argument);
        return status(id, sftp::kStatusOk);
      default:
        return status(id, sftp::kStatusOpUnsupported);
    }
  }

  // Reads a 4-byte length, then that many bytes: a type byte, a request id and the rest. It
  // returns false on EOF or after shutdown.
  bool read_packet(SeenPacket& seen) {
    std::string header(4, '\0');
    if (::recv(server_fd_, header.data(), 4, MSG_WAITALL) != 4) return false;
    sftp::WireReader length_reader(header);
    std::string body(*length_reader.u32(), '\0');
    if (::recv(server_fd_, body.data(), body.size(), MSG_WAITALL) !=
        static_cast<ssize_t>(body.size()))
      return false;
    sftp::WireReader reader(body);
    seen.type = *reader.u8();
    seen.id = *reader.u32();
    seen.body = std::string(reader.rest());
    return true;
  }

  bool more_within(int milliseconds) {
    pollfd ready{server_fd_, POLLIN, 0};
    return ::poll(&ready, 1, milliseconds) == 1 && (ready.revents & POLLIN);
  }

  void send_all(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      // MSG_NOSIGNAL turns a write to a closed client into an error instead of SIGPIPE; any error
      // ends the send quietly.
      const ssize_t n = ::send(server_fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<std::size_t>(n);
    }
  }

  // The first read waits with no timeout; only later reads stop at a 5 ms quiet spell. The replies
  // are sent after the lock is released, so accessors are never held up by a slow client.
  void serve() {
    for (;;) {
      std::vector<SeenPacket> batch(1);
      if (!read_packet(batch.back())) return;
      // A quiet spell of 5 ms ends the batch: the client has sent all it may.
      while (more_within(5)) {
        batch.emplace_back();
        if (!read_packet(batch.back())) return;
      }
      std::string replies;
      {
        std::lock_guard lock(mutex_);
        largest_batch_ = std::max(largest_batch_, batch.size());
        for (const SeenPacket& seen : batch) {
          // INIT gets the version reply, which advertises the limits extension so the client will
          // ask for the handle maximum.
          replies += seen.type == sftp::kFxpInit ? version_packet({{"limits@openssh.com", "1"}})
                                                 : answer(seen);
        }
      }
      send_all(replies);
    }
  }

  const std::uint64_t max_handles_;
  // -1 once take_fd() has given the descriptor away.
  int client_fd_ = -1;
  int server_fd_ = -1;
  Override override_;
  std::mutex mutex_;
  std::map<std::string, bool> nodes_;                            // path: whether a directory
  std::map<std::string, std::pair<std::string, bool>> handles_;  // handle: path, read to end
  std::uint64_t next_handle_ = 1;
  // The largest number of requests read before any answer, which equals the client's peak number
  // in flight.
  std::size_t largest_batch_ = 0;
  std::size_t most_handles_ = 0;
  std::size_t refused_for_handles_ = 0;
  std::thread thread_;
};

}  // namespace ombrel::test
