// The known_hosts file: one line reader for lookup, listing, removal and clearing, and the
// rewrites that learning, removing and clearing make.

#include <fstream>

#include <gtest/gtest.h>
#include <libssh/libssh.h>

#include "base/base64.hpp"
#include "base/digest.hpp"
#include "connections/known_hosts_file.hpp"
#include "connections/known_hosts_line.hpp"
#include "tests/support/temp_dir.hpp"

namespace ombrel::connections {
namespace {

// A fresh public key: its type name, base64 text and blob.
struct TestKey {
  std::string type;
  std::string base64;
  std::string blob;
  std::string fingerprint() const { return sha256_fingerprint_text(blob); }
};

TestKey make_key(ssh_keytypes_e type, int bits = 0) {
  ssh_key key = nullptr;
  EXPECT_EQ(ssh_pki_generate(type, bits, &key), SSH_OK);
  char* text = nullptr;
  EXPECT_EQ(ssh_pki_export_pubkey_base64(key, &text), SSH_OK);
  TestKey made{ssh_key_type_to_char(ssh_key_type(key)), text, *base64_decode(text)};
  ssh_string_free_char(text);
  ssh_key_free(key);
  return made;
}

const TestKey& key_a() {
  static const TestKey key = make_key(SSH_KEYTYPE_ED25519);
  return key;
}
const TestKey& key_b() {
  static const TestKey key = make_key(SSH_KEYTYPE_ECDSA_P256, 256);
  return key;
}

std::string line(std::string_view patterns, const TestKey& key, std::string_view rest = "") {
  return std::string(patterns) + " " + key.type + " " + key.base64 + std::string(rest);
}

// "|1|salt|hash" for a pattern text, as ssh-keygen -H writes it.
std::string hashed(std::string_view pattern_text) {
  const std::string salt = "0123456789abcdefghij";
  return "|1|" + base64_encode(salt) + "|" + base64_encode(hmac_sha1(salt, pattern_text));
}

// The listable hosts of a line as "host:port", or "-" for a pattern without one.
std::vector<std::string> hosts_of(const KnownHostsLine& parsed) {
  std::vector<std::string> out;
  for (const auto& pattern : parsed.patterns) {
    out.push_back(pattern.host ? *pattern.host + ":" + std::to_string(pattern.port) : "-");
  }
  return out;
}

TEST(KnownHostsLine, ReadsEveryLineFormTheSameWay) {
  const TestKey& a = key_a();
  struct Case {
    std::string text;
    std::optional<std::vector<std::string>> hosts;  // nothing: not a usable key line
  };
  const Case cases[] = {
      {line("h", a), std::vector<std::string>{"h:22"}},
      {line("[h]:2222", a, " a comment with words"), std::vector<std::string>{"h:2222"}},
      {line("a,b,[c]:+22,[d:e]:44", a), std::vector<std::string>{"a:22", "b:22", "c:22", "d:e:44"}},
      {line(hashed("h"), a), std::vector<std::string>{"-"}},
      {line("!neg,*.wild,h?st,,h]", a), std::vector<std::string>{"-", "-", "-", "-", "-"}},
      {line("[]:22,[h]:0,[h]:70000,[h]:x,[h]", a),
       std::vector<std::string>{"-", "-", "-", "-", "-"}},
      {"h\t" + a.type + "\t" + a.base64, std::vector<std::string>{"h:22"}},
      {"  h  " + a.type + "  " + a.base64 + "  \r", std::vector<std::string>{"h:22"}},
      {"# " + line("h", a), std::nullopt},
      {line("@cert-authority *", a), std::nullopt},
      {"h " + a.type, std::nullopt},
      {"h " + a.type + " not-base64!", std::nullopt},
      {"h " + a.type + " " + base64_encode(std::string("\0\0\0\x0bssh-ed25519junk", 19)),
       std::nullopt},
      {"h ssh-rsa " + a.base64, std::nullopt},  // the type field must name the key's algorithm
      {"", std::nullopt},
      {line("h", a, " caf\xe9"), std::nullopt},  // not UTF-8
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_known_hosts_line(c.text);
    ASSERT_EQ(parsed.has_value(), c.hosts.has_value());
    if (!parsed) continue;
    EXPECT_EQ(hosts_of(*parsed), *c.hosts);
    EXPECT_EQ(parsed->key_type, a.type);
    EXPECT_EQ(parsed->key_blob, a.blob);
  }
}

TEST(KnownHostsLine, HashedPatternsMatchByHmac) {
  EXPECT_TRUE(pattern_matches(hashed("[h]:2222"), "[h]:2222"));
  EXPECT_FALSE(pattern_matches(hashed("[h]:2222"), "h"));
  EXPECT_FALSE(pattern_matches("|1|bm90LWJhc2U2NA|short", "h"));
  EXPECT_TRUE(pattern_matches("h", "h"));
  EXPECT_FALSE(pattern_matches("*", "h"));  // wildcards are only text to us
  EXPECT_EQ(host_pattern_text("h", 22), "h");
  EXPECT_EQ(host_pattern_text("h", 2222), "[h]:2222");
}

class KnownHostsFileTest : public ::testing::Test {
 protected:
  void write(const std::string& text) {
    std::filesystem::create_directories(path_.parent_path());
    std::ofstream(path_, std::ios::binary) << text;
  }
  std::string read() {
    auto text = read_known_hosts_text(path_);
    return text ? *text : "read failed";
  }
  test::TempDir dir_;
  std::filesystem::path path_ = dir_.path() / "data" / "known_hosts";
};

TEST_F(KnownHostsFileTest, Lookup) {
  const TestKey& a = key_a();
  const TestKey& b = key_b();
  using Kind = KnownHostStatus::Kind;
  const std::string unknown_type_key =
      base64_encode(std::string("\0\0\0\x07ssh-foo\0\0\0\x01x", 16));
  struct Case {
    const char* name;
    std::string file;
    std::uint16_t port;
    std::optional<Kind> kind;  // nothing: ssh.host_key_verification_failed
    std::string previous;
  };
  const Case cases[] = {
      {"plain", line("x,h", a) + "\n", 22, Kind::kTrusted, ""},
      {"bracketed port", line("[h]:2222", a) + "\n", 2222, Kind::kTrusted, ""},
      {"port 22 is never bracketed", line("[h]:22", a) + "\n", 22, Kind::kUnknown, ""},
      {"hashed", line(hashed("[h]:2222"), a) + "\n", 2222, Kind::kTrusted, ""},
      {"other host", line("g", a) + "\n", 22, Kind::kUnknown, ""},
      {"changed names the first recorded key", line("h", b) + "\n" + line("h", b) + "\n", 22,
       Kind::kChanged, b.fingerprint()},
      {"any recorded key may match", line("h", b) + "\n" + line("h", a), 22, Kind::kTrusted, ""},
      {"carriage return before the feed", line("h", a) + "\r\n", 22, Kind::kTrusted, ""},
      {"the type field plays no part", "h ssh-rsa " + a.base64 + "\n", 22, Kind::kTrusted, ""},
      {"marker line", line("@revoked h", b) + "\n", 22, Kind::kUnknown, ""},
      {"comment", "#" + line("h", b) + "\n", 22, Kind::kUnknown, ""},
      // The lookup splits at single spaces only: tabs make one field, two spaces an empty one.
      {"tab separated", "h\t" + a.type + "\t" + a.base64 + "\n", 22, Kind::kUnknown, ""},
      {"two spaces put the type where the key belongs", "h  " + a.type + " " + a.base64 + "\n", 22,
       std::nullopt, ""},
      // A damaged key of the host is no reason to treat it as new: that would offer to trust
      // whatever key the server shows.
      {"key not base64", "h " + a.type + " %%%\n" + line("h", a) + "\n", 22, std::nullopt, ""},
      {"damaged key after a matching one", line("h", a) + "\nh " + a.type + " AAAA\n", 22,
       std::nullopt, ""},
      {"unknown key algorithm", "h ssh-foo " + unknown_type_key + "\n", 22, std::nullopt, ""},
      {"damaged key of another host", "g " + a.type + " %%%\n" + line("h", a) + "\n", 22,
       Kind::kTrusted, ""},
      {"a line that is not UTF-8", "g \xff\n" + line("h", a) + "\n", 22, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write(c.file);
    auto status = check_known_host(path_, "h", c.port, a.blob);
    if (!c.kind) {
      ASSERT_FALSE(status);
      EXPECT_EQ(status.error().code, ErrorCode::kSshHostKeyVerificationFailed);
      continue;
    }
    ASSERT_TRUE(status) << format_app_error(status.error());
    EXPECT_EQ(status->kind, *c.kind);
    EXPECT_EQ(status->previous_fingerprint, c.previous);
  }

  std::filesystem::remove(path_);
  auto missing = check_known_host(path_, "h", 22, a.blob);
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->kind, Kind::kUnknown);
}

TEST_F(KnownHostsFileTest, LearningAppendsOrReplaces) {
  const TestKey& a = key_a();
  const TestKey& b = key_b();
  // No file yet: the directory and a one-line file appear.
  ASSERT_TRUE(learn_host_key(path_, "h", 2222, a.type, a.blob));
  EXPECT_EQ(read(), line("[h]:2222", a) + "\n");
  // Learning a trusted key writes nothing new.
  ASSERT_TRUE(learn_host_key(path_, "h", 2222, a.type, a.blob));
  EXPECT_EQ(read(), line("[h]:2222", a) + "\n");

  // A file without a final line feed gets one before the appended line.
  write(line("g", b));
  ASSERT_TRUE(learn_host_key(path_, "h", 22, a.type, a.blob));
  EXPECT_EQ(read(), line("g", b) + "\n" + line("h", a) + "\n");

  // A changed key takes the place of the first line naming the host; later ones go, and
  // hashed lines, comments and lines of other hosts stay.
  const std::string hashed_line = line(hashed("h"), b);
  write("# mine\r\n" + line("x,h", b) + "\n" + hashed_line + "\n" + line("g", b) + "\n" +
        line("h", b) + "\n");
  ASSERT_TRUE(learn_host_key(path_, "h", 22, a.type, a.blob));
  EXPECT_EQ(read(), "# mine\n" + line("h", a) + "\n" + hashed_line + "\n" + line("g", b) + "\n");
  EXPECT_EQ(check_known_host(path_, "h", 22, a.blob)->kind, KnownHostStatus::Kind::kTrusted);
}

TEST_F(KnownHostsFileTest, LearningRefusesAHostThatWouldNameOthers) {
  const TestKey& a = key_a();
  for (const char* host :
       {"evil.example,github.com", "evil.example\ngithub.com", "@cert-authority", "|1|x|y", "*"}) {
    SCOPED_TRACE(host);
    auto learned = learn_host_key(path_, host, 22, a.type, a.blob);
    ASSERT_FALSE(learned);
    EXPECT_EQ(learned.error().code, ErrorCode::kSshHostKeySaveFailed);
    const std::string detail = learned.error().detail.value_or("");
    EXPECT_TRUE(detail.starts_with("invalid host name")) << detail;
  }
  EXPECT_FALSE(std::filesystem::exists(path_));
  EXPECT_EQ(check_known_host(path_, "github.com", 22, a.blob)->kind,
            KnownHostStatus::Kind::kUnknown);
  EXPECT_FALSE(learn_host_key(path_, "h", 22, "ssh-ed25519 x", a.blob));
  // An IPv6 address is written bare for port 22 and bracketed with any other port.
  ASSERT_TRUE(learn_host_key(path_, "::1", 22, a.type, a.blob));
  ASSERT_TRUE(learn_host_key(path_, "::1", 2222, a.type, a.blob));
  EXPECT_EQ(read(), line("::1", a) + "\n" + line("[::1]:2222", a) + "\n");
  EXPECT_EQ(check_known_host(path_, "::1", 2222, a.blob)->kind, KnownHostStatus::Kind::kTrusted);
}

TEST_F(KnownHostsFileTest, ListRemoveAndClear) {
  const TestKey& a = key_a();
  const TestKey& b = key_b();
  const std::string hashed_line = line(hashed("z"), a);
  const std::string text = "# comment\n" + line("h", a) + "\n" + line("h", a) + "\n" +
                           line("a,b,*.w", b, " c") + "\n" + hashed_line + "\n" +
                           line("[p]:2200", b);
  auto entries = list_known_hosts(text);
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(known_host_entry_json(entries[0]).dump(),
            R"({"id":")" + entries[0].id + R"(","host":"h","port":22,"keyType":")" + a.type +
                R"(","fingerprint":")" + a.fingerprint() + R"("})");
  EXPECT_TRUE(entries[0].id.starts_with("kh_"));
  EXPECT_EQ(entries[0].id.size(), 3u + 64u);
  // Identical lines still get their own ids, and the ids do not depend on line numbers.
  EXPECT_NE(entries[0].id, entries[1].id);
  EXPECT_EQ(list_known_hosts(line("h", a) + "\n")[0].id, entries[0].id);
  EXPECT_EQ(entries[4].host, "p");
  EXPECT_EQ(entries[4].port, 2200);

  // Removing the first of two identical lines leaves the second.
  auto without_first = remove_known_host_entry(text, entries[0].id);
  ASSERT_TRUE(without_first);
  EXPECT_EQ(*without_first, "# comment\n" + line("h", a) + "\n" + line("a,b,*.w", b, " c") + "\n" +
                                hashed_line + "\n" + line("[p]:2200", b));
  // Removing b keeps the line with its other patterns and its comment.
  auto without_b = remove_known_host_entry(text, entries[3].id);
  ASSERT_TRUE(without_b);
  EXPECT_NE(without_b->find(line("a,*.w", b, " c") + "\n"), std::string::npos);
  // Removing the last entry of a line without a final line feed drops the line.
  auto without_p = remove_known_host_entry(text, entries[4].id);
  ASSERT_TRUE(without_p);
  EXPECT_TRUE(without_p->ends_with(hashed_line + "\n"));

  auto unknown = remove_known_host_entry(text, "kh_nope");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().code, ErrorCode::kSshKnownHostsEntryNotFound);

  // Clearing keeps what is not listable: comments, hashed lines, wildcard patterns.
  auto cleared = clear_known_hosts(text);
  ASSERT_TRUE(cleared);
  EXPECT_EQ(*cleared, "# comment\n" + line("*.w", b, " c") + "\n" + hashed_line + "\n");
  EXPECT_FALSE(clear_known_hosts(*cleared));
}

// One damaged byte must not lock the user out of the list: the line is not listed, and
// removing or clearing other entries keeps it byte for byte.
TEST_F(KnownHostsFileTest, ALineThatIsNotUtf8IsKeptButNotListed) {
  const TestKey& a = key_a();
  const TestKey& b = key_b();
  const std::string bad = line("caf\xe9", a, " \xff\xfe");
  const std::string text = bad + "\n" + line("h", a) + "\n" + line("g", b, " \xc3\x28");
  write(text);
  ASSERT_EQ(read(), text);
  const auto entries = list_known_hosts(text);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].host, "h");

  auto removed = remove_known_host_entry(text, entries[0].id);
  ASSERT_TRUE(removed);
  EXPECT_EQ(*removed, bad + "\n" + line("g", b, " \xc3\x28"));
  auto cleared = clear_known_hosts(text);
  ASSERT_TRUE(cleared);
  EXPECT_EQ(*cleared, bad + "\n" + line("g", b, " \xc3\x28"));
}

TEST_F(KnownHostsFileTest, SavingIsPrivateAndLeavesNoTemporaryFile) {
  ASSERT_TRUE(save_known_hosts(path_, "x\n"));
  EXPECT_EQ(read(), "x\n");
  EXPECT_EQ(std::filesystem::status(path_).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_FALSE(std::filesystem::exists(path_.parent_path() / ".known_hosts.tmp"));

  auto no_parent = save_known_hosts("known_hosts", "x\n");
  ASSERT_FALSE(no_parent);
  EXPECT_EQ(no_parent.error(),
            (AppError{ErrorCode::kSshHostKeySaveFailed, "invalid known_hosts path: known_hosts"}));
}

}  // namespace
}  // namespace ombrel::connections
