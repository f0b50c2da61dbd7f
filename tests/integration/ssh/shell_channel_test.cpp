// Shell channels over a real sshd: output through the backlog and the paced pump, writes
// and resizes through the commands, flow control down to the remote side, re-attaching,
// the exit status, a lost session, closing, and recording.

#include "ssh/shell/shell_channel.hpp"

#include <sstream>

#include "terminal/output_backends.hpp"
#include "terminal/output_subscription.hpp"
#include "tests/integration/ssh/ssh_test_support.hpp"

namespace ombrel::test {
namespace {

// Collects one channel's chunk and exit events from the harness event log in the order they
// arrived, so a test can read the text, check the seq numbering and see whether an exit event came
// after the last chunk.
struct ChunkEvents {
  std::vector<std::uint64_t> seqs;
  std::string text;
  std::size_t last_chunk_index = 0;  // position of the last chunk event among all events
  // exit_indexes and exit_codes grow together, one entry per exit event; the tests expect exactly
  // one, so a repeated exit event shows up as a size of 2.
  std::vector<std::size_t> exit_indexes;
  std::vector<Json> exit_codes;
};

class ShellChannelTest : public SshTest {
 protected:
  // Runs the open coroutine to completion on the test runtime; a failure is only a non-fatal
  // expectation and yields an empty id, which is why every caller follows with
  // ASSERT_FALSE(id.empty()).
  std::string open_shell(const std::string& session_id, ssh::ShellChannelOptions options = {}) {
    auto id = run_sync(runtime(), ssh::open_shell_channel(app(), session_id, std::move(options)));
    EXPECT_TRUE(id) << (id ? "" : id.error());
    return id ? *id : std::string();
  }

  // Re-reads the whole event log on every call, so it can be polled from eventually; i counts
  // events of every name, which makes the stored indexes comparable across chunk and exit events.
  ChunkEvents events_of(const std::string& channel_id) {
    ChunkEvents seen;
    const auto all = harness_->events().events();
    for (std::size_t i = 0; i < all.size(); ++i) {
      const auto& [name, payload] = all[i];
      if (name == "sshch://" + channel_id + "/chunk") {
        // A chunk event's payload is an array of chunks, each carrying its own seq and data, so
        // one event can add several seqs.
        for (const Json& chunk : payload) {
          seen.seqs.push_back(chunk.at("seq").get<std::uint64_t>());
          seen.text += chunk.at("data").get<std::string>();
        }
        // The loop runs forward, so this ends as the index of the last chunk event seen.
        seen.last_chunk_index = i;
      } else if (name == "sshch://" + channel_id + "/exit") {
        seen.exit_indexes.push_back(i);
        seen.exit_codes.push_back(payload);
      }
    }
    return seen;
  }

  // Searches the text of all chunks joined together, so a marker split across two chunks still
  // matches.
  bool output_shows(const std::string& channel_id, const std::string& text,
                    std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return eventually([&] { return events_of(channel_id).text.find(text) != std::string::npos; },
                      limit);
  }

  // Returns the raw outcome: on success the reply body is the string "null", on failure the body
  // is the error JSON that fallback builds.
  CommandHarness::Outcome write(const std::string& channel_id, const std::string& data) {
    return harness_->call("ssh_write", Json{{"channelId", channel_id}, {"data", data}});
  }

  // Without after_seq no afterSeq key is sent and the reply holds the whole backlog; a missing or
  // failed reply gives an empty Json, which is how a channel that is no longer registered shows
  // up.
  Json attach(const std::string& channel_id, std::optional<std::uint64_t> after_seq = {}) {
    Json args{{"channelId", channel_id}};
    if (after_seq) args["afterSeq"] = *after_seq;
    auto outcome = harness_->call("ssh_attach_channel", args);
    if (!outcome.reply || !outcome.reply->ok) return Json();
    return Json::parse(outcome.reply->body);
  }

  // Reads the backlog's subscription under the channel's backend mutex; gives nullptr when the id
  // is not registered.
  std::shared_ptr<terminal::OutputSubscription> subscription_of(const std::string& channel_id) {
    auto channel = ssh::lookup_ssh_channel(channel_id);
    if (!channel) return nullptr;
    std::lock_guard lock((*channel)->backend_mutex());
    return (*channel)->backlog().subscription();
  }

  // Dereferences the lookup result without checking it, so only call it for a channel that is
  // still registered.
  std::uint64_t head_seq(const std::string& channel_id) {
    auto channel = ssh::lookup_ssh_channel(channel_id);
    std::lock_guard lock((*channel)->backend_mutex());
    return (*channel)->backlog().snapshot(std::numeric_limits<std::uint64_t>::max()).head_seq;
  }

  static std::string fallback(const std::string& detail) {
    return Json{{"code", "error.fallback"}, {"detail", detail}}.dump();
  }
};

TEST_F(ShellChannelTest, BashStreamsTakesWritesAndResizesAndEndsWithItsStatus) {
  const std::string session_id = connect_with_key();
  ASSERT_FALSE(session_id.empty());
  // With these options the test expects stty size to print 24 80 and $TERM to read xterm-256color.
  const std::string id =
      open_shell(session_id, {.term = " ", .cols = 80, .rows = 24, .command = ""});
  ASSERT_FALSE(id.empty());

  // The arithmetic makes the marker appear only in the shell's output: the terminal echo of the
  // typed line shows marker-$((6*7)), and only the command's output shows marker-42.
  auto first = write(id, "stty size; echo $TERM; echo marker-$((6*7))\n");
  ASSERT_TRUE(first.reply);
  EXPECT_EQ(first.reply->body, "null");
  ASSERT_TRUE(output_shows(id, "marker-42")) << events_of(id).text;
  // The pty turns each newline into \r\n, so the expected text uses \r\n.
  EXPECT_NE(events_of(id).text.find("24 80\r\nxterm-256color\r\n"), std::string::npos);

  auto resized = harness_->call("ssh_resize", Json{{"channelId", id}, {"cols", 132}, {"rows", 50}});
  ASSERT_TRUE(resized.reply);
  EXPECT_TRUE(resized.reply->ok) << resized.reply->body;
  write(id, "stty size\n");
  ASSERT_TRUE(output_shows(id, "50 132\r\n")) << events_of(id).text;

  // Every chunk came out once, in order, numbered from 1; the backlog holds the same text.
  const ChunkEvents seen = events_of(id);
  ASSERT_GE(seen.seqs.size(), 2u);
  // Seqs start at 1 and go up by one per chunk: the third chunk received must carry seq 3.
  for (std::size_t i = 0; i < seen.seqs.size(); ++i) EXPECT_EQ(seen.seqs[i], i + 1);
  Json full = attach(id);
  std::string backlog_text;
  for (const Json& chunk : full.at("chunks")) backlog_text += chunk.at("data").get<std::string>();
  // Only a prefix is compared, because the backlog may have gained more output, such as a prompt,
  // after the events were read.
  EXPECT_EQ(backlog_text.substr(0, seen.text.size()), seen.text);
  EXPECT_EQ(full.at("running"), true);
  EXPECT_FALSE(full.contains("exitCode"));
  // A view re-attaching after seq 1 gets everything after it, up to the head at that time
  // (the shell may still print its prompt between the two attaches).
  Json later = attach(id, 1);
  ASSERT_FALSE(later.at("chunks").empty());
  EXPECT_EQ(later.at("chunks").front().at("seq"), 2);
  // headSeq is the number the next chunk will get.
  EXPECT_EQ(later.at("chunks").back().at("seq").get<std::uint64_t>() + 1,
            later.at("headSeq").get<std::uint64_t>());
  // headSeq never goes down between two attaches.
  EXPECT_GE(later.at("headSeq").get<std::uint64_t>(), full.at("headSeq").get<std::uint64_t>());

  write(id, "echo bye; exit 7\n");
  ASSERT_TRUE(eventually([&] { return !events_of(id).exit_codes.empty(); }));
  // Waits for late events, so that a second exit event or a chunk after the exit would be seen
  // below.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const ChunkEvents ended = events_of(id);
  ASSERT_EQ(ended.exit_codes.size(), 1u);
  EXPECT_EQ(ended.exit_codes.front(), Json(7));
  // The exit event must come after every chunk event of the channel.
  EXPECT_GT(ended.exit_indexes.front(), ended.last_chunk_index);
  EXPECT_NE(ended.text.find("bye"), std::string::npos);
  Json exited = attach(id);
  EXPECT_EQ(exited.at("running"), false);
  EXPECT_EQ(exited.at("exitCode"), 7);

  // The ended channel stays attachable; writes to it and to unknown ids fail.
  auto late = write(id, "x");
  ASSERT_TRUE(late.reply);
  EXPECT_EQ(late.reply->body, fallback("ssh channel closed: " + id));
  auto unknown = write("no-such-channel", "x");
  EXPECT_EQ(unknown.reply->body, fallback("ssh channel not found: no-such-channel"));
  auto unknown_resize = harness_->call(
      "ssh_resize", Json{{"channelId", "no-such-channel"}, {"cols", 10}, {"rows", 10}});
  EXPECT_EQ(unknown_resize.reply->body, fallback("ssh channel not found: no-such-channel"));
  // Detaching an id that does not exist still replies null rather than an error.
  auto detached = harness_->call("ssh_detach_channel", Json{{"channelId", "anything"}});
  EXPECT_EQ(detached.reply->body, "null");

  // Its channel permit came back when the channel closed.
  auto record = session(session_id);
  // The permit comes back asynchronously, so it is polled.
  EXPECT_TRUE(eventually([&] { return record->channel_permits->in_use() == 0; }));
  ssh::close_ssh_channel(id);
  // Once closed, the channel is no longer found and attach yields an empty Json.
  EXPECT_EQ(attach(id), Json());
}

TEST_F(ShellChannelTest, SilentConsumerStopsTheRemoteFloodAndAckResumesIt) {
  const std::string session_id = connect_with_key();
  ASSERT_FALSE(session_id.empty());
  const std::string id = open_shell(session_id);
  ASSERT_FALSE(id.empty());
  write(id, "echo ready-$((1+1))\n");
  ASSERT_TRUE(output_shows(id, "ready-2"));

  // Subscribes a consumer named "view"; from here the pump holds back output this consumer has not
  // acknowledged.
  auto subscribed =
      harness_->call("terminal_output_subscribe", Json{{"backendId", id}, {"consumerId", "view"}});
  ASSERT_TRUE(subscribed.reply && subscribed.reply->ok) << subscribed.reply->body;
  auto subscription = subscription_of(id);
  ASSERT_TRUE(subscription);
  // yes prints without end, so output grows until flow control stops it.
  write(id, "yes\n");

  // The pump stops at the window; the backlog stops growing once the channel stops being
  // read, so the remote `yes` is blocked by the SSH window.
  ASSERT_TRUE(
      eventually([&] { return subscription->in_flight_bytes() >= terminal::kInFlightLimit; }));
  std::uint64_t head = 0;
  // The head is taken as stable when it does not move across a 500 ms sleep; up to 20 s is allowed
  // for reads already in progress to settle.
  ASSERT_TRUE(eventually(
      [&] {
        const std::uint64_t before = head_seq(id);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        head = head_seq(id);
        return head == before;
      },
      std::chrono::seconds(20)));
  // At most one batch (64 KiB plus one read) beyond the window was emitted unacknowledged.
  EXPECT_LE(subscription->in_flight_bytes(), terminal::kInFlightLimit + 2 * 65'536);
  const std::uint64_t emitted_seq = events_of(id).seqs.back();
  // The backlog holds chunks that were read but not yet emitted, so the last emitted seq is below
  // the head.
  EXPECT_LT(emitted_seq, head);

  // Commands are still served while output waits.
  auto resized = harness_->call("ssh_resize", Json{{"channelId", id}, {"cols", 100}, {"rows", 30}});
  ASSERT_TRUE(resized.reply);
  EXPECT_TRUE(resized.reply->ok) << resized.reply->body;

  // One acknowledgement of everything received lets output flow again.
  harness_->call("terminal_output_ack",
                 Json{{"backendId", id}, {"consumerId", "view"}, {"seq", emitted_seq}});
  // Both the emitted chunks and the backlog head must move on: the consumer gets output again and
  // the channel is read again.
  ASSERT_TRUE(eventually([&] { return events_of(id).seqs.back() > emitted_seq; }));
  ASSERT_TRUE(eventually([&] { return head_seq(id) > head; }));

  // Unsubscribed, the flood drains without limit; Ctrl-C ends it.
  harness_->call("terminal_output_detach", Json{{"backendId", id}, {"consumerId", "view"}});
  auto interrupted = write(id, "\x03");
  ASSERT_TRUE(interrupted.reply);
  EXPECT_EQ(interrupted.reply->body, "null");
  write(id, "echo flood-$((2+2))\n");
  // The longer limit covers draining the output that built up before the interrupt.
  EXPECT_TRUE(output_shows(id, "flood-4", std::chrono::seconds(30)));
  ssh::close_ssh_channel(id);
}

TEST_F(ShellChannelTest, LostSessionEndsEveryChannelWithMinusOneAfterItsLastChunk) {
  // A peer of its own, so that killing its sessions does not disturb the suite's shared sshd.
  SshdPeer own;
  ASSERT_TRUE(own.running());
  auto session_id = connect(ssh::KeyFileAuth{own.user_key().string(), std::nullopt}, nullptr, &own);
  ASSERT_TRUE(session_id) << session_id.error();
  const std::string a = open_shell(*session_id);
  const std::string b = open_shell(*session_id);
  ASSERT_FALSE(a.empty() || b.empty());
  write(a, "echo alive-$((3*3))\n");
  ASSERT_TRUE(output_shows(a, "alive-9"));

  // kill_sessions returns how many sessions it ended; at least one must have been ended.
  ASSERT_GT(own.kill_sessions(), 0);
  for (const std::string& id : {a, b}) {
    ASSERT_TRUE(eventually([&] { return !events_of(id).exit_codes.empty(); })) << id;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  for (const std::string& id : {a, b}) {
    const ChunkEvents seen = events_of(id);
    ASSERT_EQ(seen.exit_codes.size(), 1u) << id;
    EXPECT_EQ(seen.exit_codes.front(), Json(-1));
    // Channel b may have printed nothing before the loss, so the order is checked only when it has
    // chunks.
    if (!seen.seqs.empty()) {
      EXPECT_GT(seen.exit_indexes.front(), seen.last_chunk_index);
    }
    Json snapshot = attach(id);
    EXPECT_EQ(snapshot.at("running"), false);
    EXPECT_EQ(snapshot.at("exitCode"), -1);
    auto refused = write(id, "x");
    EXPECT_EQ(refused.reply->body, fallback("ssh channel closed: " + id));
    ssh::close_ssh_channel(id);
  }
  int offline = 0;
  for (const auto& [name, payload] : harness_->events().events())
    offline += name == "ssh://" + *session_id + "/status" && payload == "offline";
  // Two channels end, but the session reports offline exactly once.
  EXPECT_EQ(offline, 1);
}

TEST_F(ShellChannelTest, ClosingARunningChannelRecordsMinusOneAtOnce) {
  const std::string session_id = connect_with_key();
  ASSERT_FALSE(session_id.empty());
  const std::string id = open_shell(session_id);
  ASSERT_FALSE(id.empty());
  write(id, "echo up-$((4+4))\n");
  ASSERT_TRUE(output_shows(id, "up-8"));
  auto record = ssh::lookup_ssh_channel(id);
  ASSERT_TRUE(record);

  // Closing updates the backlog at once: it reads as not running with exit code -1 right after the
  // call.
  ssh::close_ssh_channel(id);
  {
    std::lock_guard lock((*record)->backend_mutex());
    EXPECT_FALSE((*record)->backlog().is_running());
    EXPECT_EQ((*record)->backlog().exit_code(), -1);
  }
  auto gone = write(id, "x");
  // A closed channel is removed from the registry, so the error reads not found, unlike a channel
  // whose shell ended, which stays registered and reads closed.
  EXPECT_EQ(gone.reply->body, fallback("ssh channel not found: " + id));
  ASSERT_TRUE(eventually([&] { return !events_of(id).exit_codes.empty(); }));
  // The close produces exactly one exit event, with -1.
  EXPECT_EQ(events_of(id).exit_codes, std::vector<Json>{Json(-1)});
  auto owner = session(session_id);
  EXPECT_TRUE(eventually([&] { return owner->channel_permits->in_use() == 0; }));
  // Closing a channel leaves its session open.
  EXPECT_TRUE(ssh::is_ssh_session_open(session_id));
}

TEST_F(ShellChannelTest, RecordsTheChannelAsACast) {
  const std::string session_id = connect_with_key();
  ASSERT_FALSE(session_id.empty());
  const std::string id = open_shell(session_id);
  ASSERT_FALSE(id.empty());
  write(id, "echo ready-$((2+1))\n");
  ASSERT_TRUE(output_shows(id, "ready-3"));

  const auto path = harness_->root() / "casts" / "shell.cast";
  auto started = harness_->call("recorder_start", Json{{"backendId", id},
                                                       {"kind", "ssh"},
                                                       {"format", "cast"},
                                                       {"path", path.string()},
                                                       {"cols", 100},
                                                       {"rows", 30}});
  ASSERT_TRUE(started.reply && started.reply->ok) << started.reply->body;
  // The start reply's body is a JSON string holding the recorder's id, which recorder_stop takes.
  const std::string recorder = Json::parse(started.reply->body).get<std::string>();
  write(id, "echo \"quoted-$((5*5))\"\n");
  ASSERT_TRUE(output_shows(id, "quoted-25\r\n"));
  const std::uint64_t last_seq = events_of(id).seqs.back();
  auto stopped = harness_->call("recorder_stop", Json{{"recorderId", recorder}});
  ASSERT_TRUE(stopped.reply && stopped.reply->ok);
  Json summary = Json::parse(stopped.reply->body);
  EXPECT_EQ(summary.at("kind"), "ssh");
  // The prompt after the echo may arrive before the stop: it is recorded too.
  EXPECT_GE(summary.at("lastSeq").get<std::uint64_t>(), last_seq);

  // The cast file holds a JSON header line followed by one JSON array per line for each output
  // event.
  std::istringstream lines(read_text(path));
  std::string line;
  ASSERT_TRUE(std::getline(lines, line));
  Json header = Json::parse(line);
  EXPECT_EQ(header.at("width"), 100);
  EXPECT_EQ(header.at("height"), 30);
  EXPECT_EQ(header.at("version"), 2);
  std::string recorded;
  std::uint64_t events = 0;
  while (std::getline(lines, line)) {
    Json event = Json::parse(line);
    // Each event is [time, "o", data]: a floating-point time, the output marker, then the chunk's
    // text.
    ASSERT_EQ(event.size(), 3u);
    EXPECT_TRUE(event.at(0).is_number_float());
    EXPECT_EQ(event.at(1), "o");
    recorded += event.at(2).get<std::string>();
    ++events;
  }
  // One line was written per recorded chunk, matching the count the stop summary reports.
  EXPECT_EQ(events, summary.at("chunksWritten").get<std::uint64_t>());
  EXPECT_NE(recorded.find("quoted-25\r\n"), std::string::npos) << recorded;
  EXPECT_EQ(recorded.find("ready-3"), std::string::npos);  // output before the start is not in it
  ssh::close_ssh_channel(id);
}

}  // namespace
}  // namespace ombrel::test
