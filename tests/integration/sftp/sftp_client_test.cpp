// The SFTP client and its request layer without SSH: against OpenSSH's standalone
// sftp-server on a socket pair, and against a scripted server for what OpenSSH never does.

#include <filesystem>
#include <fstream>
#include <random>

#include <gmock/gmock.h>
#include <sys/stat.h>

#include "sftp/remote_file_io.hpp"
#include "sftp/remote_listing.hpp"
#include "sftp/sftp_requests.hpp"
#include "tests/integration/sftp/sftp_peers.hpp"
#include "tests/support/temp_dir.hpp"

namespace ombrel::test {
namespace {

using sftp::ClientSettings;
using sftp::SftpClient;
using Client = std::shared_ptr<SftpClient>;
using namespace std::chrono_literals;

// Fills `size` bytes from a Mersenne Twister seeded with `seed`, so a given seed always gives the
// same content; each byte is the low eight bits of one generator output.
std::string random_bytes(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (auto& b : bytes) b = static_cast<char>(generator());
  return bytes;
}

// Reads the whole local file in binary mode, so the bytes can be compared with what went through
// the SFTP server.
std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Each test gets its own sftp-server child and temporary directory. SetUp connects a client to the
// child's socket and loads its limits, so every test starts with the server's real packet and read
// sizes in force.
class SftpServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!sftp_server_available())
      GTEST_SKIP() << kSftpServer << " is missing (scripts/setup.sh installs openssh-sftp-server)";
    auto started = start_client(runtime_, server_.take_fd(), {});
    ASSERT_TRUE(started) << started.error();
    client_ = *started;
    // Without this call the client keeps its own defaults, and the read_length and limits checks
    // below would not show the server's values.
    auto limits = run_sync(runtime_, client_->load_limits());
    ASSERT_TRUE(limits) << limits.error();
  }
  void TearDown() override {
    // client_ stays null when SetUp skipped or failed before the client was made.
    if (client_) client_->close();
  }
  // Builds absolute paths inside the test's temporary directory; the local server sees the same
  // filesystem, so local setup and remote calls name the same files.
  std::string path(const std::string& name) { return (dir_.path() / name).string(); }

  Runtime runtime_;
  TempDir dir_;
  SftpServerProcess server_;
  Client client_;
};

// A status error reads as "<phrase>: <server message>". The standalone server sends the phrase
// itself as the message, which is why each phrase appears twice here.
TEST_F(SftpServerTest, VersionLimitsAndStatusPhrases) {
  EXPECT_EQ(client_->server_version(), 3u);
  EXPECT_TRUE(client_->has_extension("limits@openssh.com", "1"));
  const auto limits = client_->limits();
  EXPECT_EQ(limits.max_packet, 262144u);
  EXPECT_EQ(limits.max_read, 261120u);
  EXPECT_EQ(limits.max_write, 261120u);
  EXPECT_GT(limits.max_open_handles.value_or(0), 0u);
  // A read request larger than the server allows is cut to max_read (261120); a smaller one, such
  // as 65536, passes through unchanged.
  EXPECT_EQ(client_->read_length(UINT64_MAX), 261120u);
  EXPECT_EQ(client_->read_length(65536), 65536u);

  std::filesystem::create_directory(path("full"));
  std::ofstream(path("full/x")) << "x";
  SftpClient& c = *client_;
  auto missing = run_sync(runtime_, sftp::remote_lstat(c, path("nothing")));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file: No such file");
  // mkdir on an existing directory and rmdir on a non-empty one both come back as a generic
  // Failure.
  auto existing_dir = run_sync(runtime_, sftp::remote_mkdir(c, path("full")));
  ASSERT_FALSE(existing_dir);
  EXPECT_EQ(existing_dir.error(), "Failure: Failure");
  auto not_empty = run_sync(runtime_, sftp::remote_rmdir(c, path("full")));
  ASSERT_FALSE(not_empty);
  EXPECT_EQ(not_empty.error(), "Failure: Failure");
  const sftp::Request unknown = sftp::extended_request("nothing@example.com");
  // expect_ok turns the server's status reply into an error; an extended request with an unknown
  // name gets "Operation unsupported".
  auto unsupported = sftp::expect_ok(run_sync(runtime_, c.call(unknown)));
  ASSERT_FALSE(unsupported);
  EXPECT_EQ(unsupported.error(), "Operation unsupported: Operation unsupported");
  // "full/../full" must resolve to the directory itself. canonical also resolves any symlinks in
  // the temporary path, so both sides are compared in fully resolved form.
  auto real = run_sync(runtime_, sftp::remote_realpath(c, path("full/../full")));
  ASSERT_TRUE(real) << real.error();
  EXPECT_EQ(*real, std::filesystem::canonical(path("full")).string());
}

TEST_F(SftpServerTest, ListsInServerOrderWithoutDotEntries) {
  std::filesystem::create_directory(path("d"));
  std::filesystem::create_directory(path("d/sub"));
  std::ofstream(path("d/.hidden")) << "12345";
  // A relative link target, so the entry has kind "symlink" and does not take the kind of the
  // directory it points to.
  std::filesystem::create_symlink("sub", path("d/link"));
  ::chmod(path("d/.hidden").c_str(), 0640);
  // More than one READDIR reply (the server sends at most 100 names per reply).
  for (int i = 0; i < 150; ++i) std::ofstream(path("d/f" + std::to_string(i)));

  for (const std::string& dir : {path("d"), path("d") + "/"}) {
    auto listed = run_sync(runtime_, sftp::list_remote_directory(*client_, dir));
    ASSERT_TRUE(listed) << listed.error();
    // 150 plain files plus "sub", "link" and ".hidden" make 153; "." and ".." must not be counted.
    EXPECT_EQ(listed->size(), 153u);
    std::map<std::string, sftp::FileEntry> by_name;
    for (const auto& entry : *listed) {
      EXPECT_EQ(entry.path, path("d/" + entry.name));
      by_name[entry.name] = entry;
    }
    EXPECT_EQ(by_name.count("."), 0u);
    EXPECT_EQ(by_name.count(".."), 0u);
    EXPECT_EQ(by_name["sub"].kind, "dir");
    EXPECT_EQ(by_name["link"].kind, "symlink");
    EXPECT_EQ(by_name[".hidden"].kind, "file");
    EXPECT_EQ(by_name[".hidden"].size, 5u);
    EXPECT_EQ(by_name[".hidden"].permissions, "rw-r-----");
    // The owner is given as the numeric uid in decimal, not as a user name.
    EXPECT_EQ(by_name[".hidden"].owner, std::to_string(::geteuid()));
  }
  EXPECT_EQ(client_->open_handles(), 0u);
  auto of_file = run_sync(runtime_, sftp::list_remote_directory(*client_, path("d/.hidden")));
  ASSERT_FALSE(of_file);
  EXPECT_EQ(client_->open_handles(), 0u);
}

TEST_F(SftpServerTest, PipelinedWritesAndReadsAheadAtTheServersMaximum) {
  // Not a multiple of any chunk, written in pieces like a caller with a 64 KiB buffer.
  const std::string content = random_bytes(3 * 1024 * 1024 + 12345, 7);
  auto handle = run_sync(
      runtime_, sftp::open_remote_file(*client_, path("big"),
                                       sftp::kOpenWrite | sftp::kOpenCreate | sftp::kOpenTruncate));
  ASSERT_TRUE(handle) << handle.error();
  {
    sftp::RemoteFileWriter writer(client_, *handle);
    for (std::size_t at = 0; at < content.size(); at += 65536) {
      auto written = run_sync(runtime_, writer.write(std::string_view(content).substr(at, 65536)));
      ASSERT_TRUE(written) << written.error();
    }
    // close_and_measure both closes the handle and returns the file's size, which must equal every
    // byte written.
    auto closed = run_sync(runtime_, writer.close_and_measure());
    ASSERT_TRUE(closed) << closed.error();
    EXPECT_EQ(*closed, content.size()) << "the size after every write, asked with the close";
  }
  EXPECT_EQ(file_text(path("big")), content);

  auto read_handle =
      run_sync(runtime_, sftp::open_remote_file(*client_, path("big"), sftp::kOpenRead));
  ASSERT_TRUE(read_handle) << read_handle.error();
  sftp::RemoteFileReader reader(client_, *read_handle);
  // Reads until an empty result, which marks the end of the file, or until an error, and returns
  // whatever was gathered before either.
  auto read_all = [&](std::size_t piece) {
    std::string got;
    for (;;) {
      auto bytes = run_sync(runtime_, reader.read(piece));
      EXPECT_TRUE(bytes) << bytes.error();
      if (!bytes || bytes->empty()) return got;
      got += *bytes;
    }
  };
  EXPECT_EQ(read_all(65536), content);
  // A read past the end keeps returning an empty string and no error.
  auto after_end = run_sync(runtime_, reader.read(65536));
  ASSERT_TRUE(after_end);
  EXPECT_EQ(*after_end, "");  // stays at the end
  // A seek drops the read-ahead; reading resumes at the new place, in any piece size.
  reader.seek(1000);
  // 300000 is larger than the server's max_read of 261120, so one read call here asks for more
  // than a single READ can carry.
  EXPECT_EQ(read_all(300000), content.substr(1000));
  reader.seek(content.size() - 3);
  // Only 3 bytes remain after the seek, so a 7-byte piece returns those 3 and then the empty end.
  EXPECT_EQ(read_all(7), content.substr(content.size() - 3));
  ASSERT_TRUE(run_sync(runtime_, reader.close()));
  EXPECT_EQ(client_->open_handles(), 0u);
}

TEST_F(SftpServerTest, AReaderToldTheSizeReadsTheWholeFileWhateverItsSizeIsNow) {
  // The size seen before the open against what the file holds when it is read: a told size
  // only shapes the READs, never where the bytes end.
  const std::size_t most = client_->read_length(UINT64_MAX);
  struct Case {
    std::uint64_t told;
    std::size_t holds;
  };
  // For example, {most, most + 1} must still deliver the byte beyond the told size; {100000, 4096}
  // must stop at 4096 even though more was told; {0, 0} is an empty file.
  for (const Case& c : std::vector<Case>{{4096, 4096},
                                         {4096, 4096 + 3 * most},
                                         {0, 5000},
                                         {0, 0},
                                         {most, most + 1},
                                         {2 * most + 10, 2 * most + 10},
                                         {100000, 4096}}) {
    // The seed is the size, so each case gets different content; for holds 0 the string is empty.
    const std::string content = random_bytes(c.holds, static_cast<unsigned>(c.holds));
    // Each case rewrites the same file with truncation, so a smaller case leaves no trailing bytes
    // from a larger one.
    std::ofstream(path("sized"), std::ios::binary | std::ios::trunc) << content;
    auto handle =
        run_sync(runtime_, sftp::open_remote_file(*client_, path("sized"), sftp::kOpenRead));
    ASSERT_TRUE(handle) << handle.error();
    // The told size is the last argument. A reader is made per case because each has its own
    // handle.
    sftp::RemoteFileReader reader(client_, *handle, 0, c.told);
    std::string got;
    for (;;) {
      auto bytes = run_sync(runtime_, reader.read(65536));
      ASSERT_TRUE(bytes) << bytes.error();
      if (bytes->empty()) break;
      got += *bytes;
    }
    EXPECT_EQ(got.size(), content.size()) << "told " << c.told;
    EXPECT_TRUE(got == content) << "told " << c.told << ", holds " << c.holds;
    ASSERT_TRUE(run_sync(runtime_, reader.close()));
  }
  EXPECT_EQ(client_->open_handles(), 0u);
}

// ---------------------------------------------------------------- scripted server

constexpr auto kQuick = 300ms;

// A 300 ms reply time-out keeps the time-out cases fast.
ClientSettings quick_settings() {
  ClientSettings settings;
  settings.reply_timeout = kQuick;
  return settings;
}

const std::vector<std::pair<std::string, std::string>> kLimitsOffered = {
    {"limits@openssh.com", "1"}};

// Frames a HANDLE reply: the request id, then the handle as an SFTP string.
std::string handle_packet(std::uint32_t id, const std::string& handle) {
  sftp::WireWriter w;
  w.u32(id);
  w.string(handle);
  return packet(sftp::kFxpHandle, w.take());
}

class ScriptedTest : public ::testing::Test {
 protected:
  // Each started client is kept so TearDown can close it. On failure the test gets a non-fatal
  // failure and a null client, which callers assert on.
  Client start(ScriptedServer& server, ClientSettings settings = quick_settings()) {
    auto started = start_client(runtime_, server.take_fd(), settings);
    EXPECT_TRUE(started) << (started ? "" : started.error());
    if (!started) return nullptr;
    clients_.push_back(*started);
    return *started;
  }
  void TearDown() override {
    for (auto& client : clients_) client->close();
  }
  Runtime runtime_;
  std::vector<Client> clients_;
};

TEST_F(ScriptedTest, LimitsReplies) {
  struct Case {
    const char* what;
    std::string extension_value;
    std::function<std::string(std::uint32_t)> reply;  // null: the server must not be asked
    std::string failure;                              // empty: success
    std::uint32_t packet_length;
    std::uint32_t read_length;
  };
  // Worked numbers: a 32768 packet gives read 32768 − 9 = 32759 and write_length(4) 32768 − 21 − 4
  // = 32743. A zero limit keeps 262144, and so does anything larger than 262144. Extension value
  // "2" is not asked at all.
  const Case cases[] = {
      {"32768", "1", [](auto id) { return limits_packet(id, 32768, 0, 0, 0); }, "", 32768,
       32768 - 9},
      {"all zero", "1", [](auto id) { return limits_packet(id, 0, 0, 0, 0); }, "", 262144,
       262144 - 9},
      {"larger than ours", "1", [](auto id) { return limits_packet(id, 1 << 20, 0, 0, 0); }, "",
       262144, 262144 - 9},
      {"value 2", "2", nullptr, "", 262144, 262144 - 9},
      {"error status", "1",
       [](auto id) { return status_packet(id, sftp::kStatusFailure, "no limits here"); },
       "Failure: no limits here", 0, 0},
      {"ok status", "1", [](auto id) { return status_packet(id, sftp::kStatusOk, ""); },
       "Unexpected packet", 0, 0},
      {"garbage", "1",
       [](auto id) { return packet(sftp::kFxpExtendedReply, with_id(id, "short")); },
       "limits reply: malformed packet: integer of 8 bytes past the end of the packet", 0, 0},
      {"wrong type", "1", [](auto id) { return handle_packet(id, "h"); }, "Unexpected packet", 0,
       0},
      {"silence", "1", [](auto) { return std::string(); }, "Timeout", 0, 0},
  };
  for (const auto& c : cases) {
    // A fresh server and client per case, so replies and counts from one case cannot reach the
    // next.
    ScriptedServer server({{"limits@openssh.com", c.extension_value}},
                          [&](const SeenPacket& seen, ScriptedServer& s) {
                            if (c.reply) s.send(c.reply(seen.id));
                          });
    Client client = start(server);
    ASSERT_TRUE(client) << c.what;
    auto loaded = run_sync(runtime_, client->load_limits());
    if (!c.failure.empty()) {
      ASSERT_FALSE(loaded) << c.what;
      EXPECT_EQ(loaded.error(), c.failure) << c.what;
      continue;
    }
    ASSERT_TRUE(loaded) << c.what << ": " << loaded.error();
    EXPECT_EQ(client->packet_length(), c.packet_length) << c.what;
    EXPECT_EQ(client->read_length(UINT64_MAX), c.read_length) << c.what;
    // write_length takes the handle length; here a 4-byte handle.
    EXPECT_EQ(client->write_length(4), c.packet_length - 21 - 4) << c.what;
    // INIT is always recorded; the limits request adds a second entry only when it was sent.
    EXPECT_EQ(server.seen().size(), c.reply ? 2u : 1u) << c.what;  // INIT (and the ask)
  }
}

TEST_F(ScriptedTest, InitFailures) {
  // A stream that ends before the VERSION, and one that never sends it.
  int pair[2];
  ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair);
  ::close(pair[1]);
  auto closed = start_client(runtime_, pair[0], quick_settings());
  ASSERT_FALSE(closed);
  // The INIT write and the VERSION read race: either may meet the closed end first.
  EXPECT_THAT(closed.error(), ::testing::AnyOf("I/O: connection closed", "I/O: Broken pipe"));

  ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair);
  const auto before = std::chrono::steady_clock::now();
  // Here the peer end stays open but never writes, so only the reply time-out can end the
  // handshake.
  auto mute = start_client(runtime_, pair[0], quick_settings());
  ASSERT_FALSE(mute);
  EXPECT_EQ(mute.error(), "Timeout");
  // 10 × 300 ms: the failure must come from the time-out, not from a much longer wait.
  EXPECT_LT(std::chrono::steady_clock::now() - before, 10 * kQuick);
  ::close(pair[1]);
}

TEST_F(ScriptedTest, SilenceTimesOutEveryRequestAndLateRepliesAreDropped) {
  std::mutex mutex;
  std::vector<std::uint32_t> unanswered;
  // LSTATs are held unanswered. Any other request first gets late HANDLE replies for every held
  // id, then its own OK status.
  ScriptedServer server({}, [&](const SeenPacket& seen, ScriptedServer& s) {
    std::lock_guard lock(mutex);
    if (seen.type == sftp::kFxpLstat) {
      unanswered.push_back(seen.id);
      return;
    }
    // Anything else: first the late answers to everything that timed out, then this one.
    for (std::uint32_t id : unanswered) s.send(handle_packet(id, "late"));
    unanswered.clear();
    s.send(status_packet(seen.id, sftp::kStatusOk, ""));
  });
  Client client = start(server);
  const sftp::Request lstat = sftp::lstat_request("/x");
  std::vector<sftp::PendingReply> pending;
  // All five requests are sent before any reply is awaited, so five ids are pending at once and
  // each must time out on its own.
  for (int i = 0; i < 5; ++i) pending.push_back(client->send(lstat));
  for (auto& p : pending) {
    auto answer = run_sync(runtime_, client->reply(std::move(p)));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "Timeout");
  }
  // The late HANDLE replies come before this request's status and must not be taken for it.
  auto removed = run_sync(runtime_, sftp::remote_remove(*client, "/y"));
  EXPECT_TRUE(removed) << removed.error();
}

TEST_F(ScriptedTest, ASlowServerThatKeepsAnsweringNeverTimesOut) {
  // Each write is answered a quarter of the time-out after the previous answer: the last of
  // the eight pipelined writes, and the CLOSE behind them, wait two time-outs in all. The
  // time-out is longer than the other scripted tests' so a loaded machine's late wake-ups
  // stay far inside it.
  ClientSettings settings;
  settings.reply_timeout = 1s;
  // The largest number of WRITEs ever queued unanswered on the server, which shows how many the
  // client keeps in flight.
  std::atomic<int> most_unanswered{0};
  std::mutex mutex;
  std::vector<std::uint32_t> writes;
  std::thread answering;
  std::atomic<bool> done{false};
  ScriptedServer server({}, [&](const SeenPacket& seen, ScriptedServer& s) {
    if (seen.type == sftp::kFxpOpen) {
      s.send(handle_packet(seen.id, "h"));
    } else if (seen.type == sftp::kFxpWrite) {
      std::lock_guard lock(mutex);
      writes.push_back(seen.id);
      most_unanswered = std::max<int>(most_unanswered, static_cast<int>(writes.size()));
    } else {
      s.send(status_packet(seen.id, sftp::kStatusOk, ""));  // CLOSE
    }
  });
  // Answers the oldest queued WRITE every 250 ms (a quarter of the 1 s time-out); OPEN and CLOSE
  // are answered at once by the script.
  answering = std::thread([&] {
    while (!done) {
      std::this_thread::sleep_for(settings.reply_timeout / 4);
      std::lock_guard lock(mutex);
      if (writes.empty()) continue;
      server.send(status_packet(writes.front(), sftp::kStatusOk, ""));
      writes.erase(writes.begin());
    }
  });
  Client client = start(server, settings);
  auto handle = run_sync(runtime_, sftp::open_remote_file(*client, "/f", sftp::kOpenWrite));
  ASSERT_TRUE(handle) << handle.error();
  sftp::RemoteFileWriter writer(client, *handle);
  // Twelve writes: six given at once, six in pieces of 64 KiB as the transfers give them.
  const std::size_t half = 6 * client->write_length(1);
  const std::string data(2 * half, 'x');
  auto written = run_sync(runtime_, writer.write(std::string_view(data).substr(0, half)));
  for (std::size_t at = half; at < data.size() && written; at += 65536) {
    written = run_sync(runtime_, writer.write(std::string_view(data).substr(at, 65536)));
  }
  auto closed = run_sync(runtime_, writer.close());
  // Set only after close, so the answering thread keeps draining WRITEs until the writer has
  // finished; then it ends on its next wake-up.
  done = true;
  answering.join();
  EXPECT_TRUE(written) << written.error();
  EXPECT_TRUE(closed) << closed.error();
  // Exactly eight: the pipeline is filled to its cap and never beyond.
  EXPECT_EQ(most_unanswered.load(), 8);  // never more than eight in flight
  // Each WRITE was cut to the client's chunk, the pieces gathered into whole ones: the
  // handle, offset and data fill one packet.
  for (const auto& seen : server.seen()) {
    if (seen.type == sftp::kFxpWrite) {
      // Each WRITE body after the id is the handle (4 + 1 bytes), the 8-byte offset and the data
      // (4 + 262122): 262139 bytes. Adding the type and the id (5) gives a length field of exactly
      // 262144.
      EXPECT_EQ(seen.body.size() + 5, 262144u);
    }
  }
}

TEST_F(ScriptedTest, AReplySentAByteAtATimeTimesOutAsAWhole) {
  // The reply's bytes come a fifth of the time-out apart, more than a whole time-out in all:
  // each byte shows the server alive, but none of them completes the reply in time.
  ScriptedServer server({}, [&](const SeenPacket& seen, ScriptedServer& s) {
    if (seen.type != sftp::kFxpLstat) {
      s.send(status_packet(seen.id, sftp::kStatusOk, ""));
      return;
    }
    // The ATTRS frame is 4 length + 1 type + 4 id + 4 bytes = 13 bytes. At 60 ms apart that is 780
    // ms, well past the 300 ms time-out.
    for (char byte : packet(sftp::kFxpAttrs, with_id(seen.id, std::string(4, '\0')))) {
      s.send(std::string(1, byte));
      std::this_thread::sleep_for(kQuick / 5);
    }
  });
  Client client = start(server);
  auto dripped = run_sync(runtime_, sftp::remote_lstat(*client, "/a"));
  ASSERT_FALSE(dripped);
  EXPECT_EQ(dripped.error(), "Timeout");
}

TEST_F(ScriptedTest, AListingThatNeverEndsStopsAtItsLimitsOrAtAStop) {
  // Every READDIR is answered with ten more ten-byte names: only the client can end it.
  std::atomic<int> reads{0};
  auto endless = [&](const SeenPacket& seen, ScriptedServer& s) {
    if (seen.type == sftp::kFxpOpendir) {
      s.send(handle_packet(seen.id, "d"));
    } else if (seen.type == sftp::kFxpReaddir) {
      const int batch = reads++;
      sftp::WireWriter w;
      w.u32(seen.id);
      w.u32(10);
      for (int i = 0; i < 10; ++i) {
        // "name-" plus the first five digits of 10000 + batch × 10 + i, so every name is ten bytes
        // and each batch adds 100 name bytes.
        const std::string name = "name-" + std::to_string(10000 + batch * 10 + i).substr(0, 5);
        w.string(name);
        // The long name repeats the short one, followed by attributes with no flags set.
        w.string(name);
        w.u32(0);
      }
      s.send(packet(sftp::kFxpName, w.take()));
    } else {
      s.send(status_packet(seen.id, sftp::kStatusOk, ""));
    }
  };
  struct Case {
    const char* what;
    sftp::ListingLimits limits;
    int stop_after;  // READDIRs before the stop says so; 0: never
    std::string error;
    int readdirs;
  };
  // entries: 30 names after three READDIRs first exceeds 25. name bytes: 200 after two exceeds
  // 150. stop: the callback returns nothing for its first four calls and "halted" on the fifth, so
  // four READDIRs are seen.
  const Case cases[] = {
      {"entries", {25, 1'000'000}, 0, "Limit exceeded: more than 25 entries in one folder", 3},
      {"name bytes",
       {1'000'000, 150},
       0,
       "Limit exceeded: more than 150 bytes of names in one folder",
       2},
      {"stop", {}, 4, "halted", 4},
  };
  for (const auto& c : cases) {
    ScriptedServer server({}, endless);
    ClientSettings settings = quick_settings();
    settings.listing = c.limits;
    Client client = start(server, settings);
    ASSERT_TRUE(client) << c.what;
    // reads is shared by all cases and must start from zero for each server.
    reads = 0;
    int asked = 0;
    const sftp::ListingStop stop = [&]() -> std::optional<std::string> {
      if (c.stop_after == 0 || asked++ < c.stop_after) return std::nullopt;
      return "halted";
    };
    auto listed = run_sync(runtime_, sftp::read_whole_remote_dir(*client, "/d", stop));
    ASSERT_FALSE(listed) << c.what;
    EXPECT_EQ(listed.error(), c.error) << c.what;
    EXPECT_EQ(reads.load(), c.readdirs) << c.what;
    // The directory handle is closed even when a limit or the stop ends the listing.
    EXPECT_EQ(client->open_handles(), 0u) << c.what;
  }
}

TEST_F(ScriptedTest, MalformedAndMisdirectedReplies) {
  ScriptedServer server({}, [&](const SeenPacket& seen, ScriptedServer& s) {
    switch (seen.type) {
      // A HANDLE reply to an LSTAT is refused as "Unexpected packet", and the session goes on.
      case sftp::kFxpLstat:  // a reply of the wrong type
        s.send(handle_packet(seen.id, "h"));
        break;
      case sftp::kFxpStat:  // a string length past the packet
        s.send(packet(sftp::kFxpAttrs, with_id(seen.id, std::string("\0\0\0\x01\0\0", 6))));
        break;
      case sftp::kFxpRealpath:  // a reply to an id nobody asked for, then the real one
        // The reply to an id nobody asked for must be skipped; the real one that follows gives the
        // result.
        s.send(status_packet(seen.id + 1000, sftp::kStatusOk, ""));
        s.send(status_packet(seen.id, sftp::kStatusNoSuchFile, "gone"));
        break;
      case sftp::kFxpRemove:  // a frame longer than any reply: the session is lost
        // A frame length outside 1..1048576 loses the session. Every later request fails with that
        // same error instead of being sent.
        s.send(std::string("\x7f\xff\xff\xff", 4));
        break;
    }
  });
  Client client = start(server);
  auto wrong = run_sync(runtime_, sftp::remote_lstat(*client, "/a"));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), "Unexpected packet");
  auto cut = run_sync(runtime_, sftp::remote_stat(*client, "/a"));
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error(), "malformed packet: integer of 8 bytes past the end of the packet");
  auto real = run_sync(runtime_, sftp::remote_realpath(*client, "/a"));
  ASSERT_FALSE(real);
  EXPECT_EQ(real.error(), "No such file: gone");
  auto lost = run_sync(runtime_, sftp::remote_remove(*client, "/a"));
  ASSERT_FALSE(lost);
  EXPECT_EQ(lost.error(), "malformed packet: length 2147483647 outside 1..1048576");
  EXPECT_TRUE(client->closed());
  auto after = run_sync(runtime_, sftp::remote_lstat(*client, "/a"));
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error(), lost.error());
}

TEST_F(ScriptedTest, ListingSkipsNamesThatWouldNameAnotherFileAndFailsOnAFailedClose) {
  std::atomic<bool> close_fails{false};
  int reads = 0;
  ScriptedServer server({}, [&](const SeenPacket& seen, ScriptedServer& s) {
    if (seen.type == sftp::kFxpOpendir) {
      // Reset on each OPENDIR, so the second listing gets the same names again.
      reads = 0;
      s.send(handle_packet(seen.id, "d"));
    } else if (seen.type == sftp::kFxpReaddir && reads++ == 0) {
      sftp::WireWriter w;
      w.u32(seen.id);
      // Of these, only "ok" may be listed. The dot entries, the empty name, names containing a
      // slash and the name with a NUL byte are all dropped.
      const std::string names[] = {".", "..", "", "../../etc", "a/b", std::string("x\0y", 3), "ok"};
      w.u32(static_cast<std::uint32_t>(std::size(names)));
      for (const auto& name : names) {
        w.string(name);
        w.string(name);
        w.u32(0);
      }
      s.send(packet(sftp::kFxpName, w.take()));
    } else if (seen.type == sftp::kFxpReaddir) {
      s.send(status_packet(seen.id, sftp::kStatusEof, ""));
    } else if (seen.type == sftp::kFxpClose) {
      s.send(close_fails ? status_packet(seen.id, sftp::kStatusFailure, "close failed")
                         : status_packet(seen.id, sftp::kStatusOk, ""));
    }
  });
  Client client = start(server);
  auto listed = run_sync(runtime_, sftp::list_remote_directory(*client, "/d"));
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(listed->at(0).path, "/d/ok");
  // Every READDIR still succeeds; only the CLOSE fails, and that alone must fail the listing.
  close_fails = true;
  auto failed = run_sync(runtime_, sftp::list_remote_directory(*client, "/d"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Failure: close failed");
}

TEST_F(ScriptedTest, HandlesAreCountedAgainstTheServersMaximum) {
  ScriptedServer server(kLimitsOffered, [&](const SeenPacket& seen, ScriptedServer& s) {
    // The limits reply sets only max open handles, to 2; the other fields are zero.
    if (seen.type == sftp::kFxpExtended) s.send(limits_packet(seen.id, 0, 0, 0, 2));
    if (seen.type == sftp::kFxpOpen) s.send(handle_packet(seen.id, "h" + std::to_string(seen.id)));
    if (seen.type == sftp::kFxpClose) s.send(status_packet(seen.id, sftp::kStatusOk, ""));
  });
  Client client = start(server);
  ASSERT_TRUE(run_sync(runtime_, client->load_limits()));
  auto first = run_sync(runtime_, sftp::open_remote_file(*client, "/a", sftp::kOpenRead));
  auto second = run_sync(runtime_, sftp::open_remote_file(*client, "/b", sftp::kOpenRead));
  ASSERT_TRUE(first && second);
  auto third = run_sync(runtime_, sftp::open_remote_file(*client, "/c", sftp::kOpenRead));
  ASSERT_FALSE(third);
  EXPECT_EQ(third.error(), "Limit exceeded: max open handles 2");
  ASSERT_TRUE(run_sync(runtime_, sftp::close_remote_handle(*client, *first)));
  // Closing the first handle lowers the count, so an open fits under the maximum again.
  EXPECT_TRUE(run_sync(runtime_, sftp::open_remote_file(*client, "/c", sftp::kOpenRead)));
}

}  // namespace
}  // namespace ombrel::test
