/*
 * Checks the SSH agent wire helpers: message framing, reading key blobs, reading identities
 * answers, their error texts, and the status line built from an identity. Known keys come from a
 * fixture file whose lines give an algorithm, a base64 key blob and its SHA-256 fingerprint;
 * from_base64 turns each blob back into bytes. Other inputs are built by hand with put_text and
 * identities_answer, so each malformed case differs from a valid one by a small change such as a
 * byte dropped or added. Tests index the fixture keys by position, so they rely on the order of
 * the file's lines.
 */
#include "ssh/agent/agent_wire.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "commands/agent_status_command.hpp"
#include "tests/unit/ssh/agent_text_wire.hpp"

namespace ombrel::ssh {
namespace {

// The buffer starts at the text's length, more than any decoded size; for "YQ==" EVP_DecodeBlock
// returns 3, and the loop below drops the two padding bytes, leaving 1.
Bytes from_base64(const std::string& text) {
  Bytes out(text.size());
  const int size = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                   static_cast<int>(text.size()));
  out.resize(static_cast<std::size_t>(size));
  // EVP_DecodeBlock counts padding as zero bytes.
  for (auto it = text.rbegin(); it != text.rend() && *it == '='; ++it) out.pop_back();
  return out;
}

std::string_view as_text(const Bytes& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

struct FixtureKey {
  std::string algorithm;
  Bytes blob;
  std::string fingerprint;
};

// Blank lines and lines starting with '#' are skipped; a missing file yields no keys, which the
// count check in the certificate test reports.
std::vector<FixtureKey> fixture_keys() {
  std::ifstream file(std::filesystem::path(OMBREL_SOURCE_DIR) / "tests/fixtures/agent/keys.txt");
  std::vector<FixtureKey> keys;
  std::string line;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    FixtureKey key;
    std::string blob;
    words >> key.algorithm >> blob >> key.fingerprint;
    key.blob = from_base64(blob);
    keys.push_back(std::move(key));
  }
  return keys;
}

// Builds an identities-answer body: the type byte, the count as 4 big-endian bytes (2 gives
// 0,0,0,2), then each blob and comment as length-prefixed strings.
Bytes identities_answer(const std::vector<std::pair<Bytes, std::string>>& identities) {
  Bytes body{kAgentIdentitiesAnswer};
  const auto count = static_cast<std::uint32_t>(identities.size());
  for (int shift = 24; shift >= 0; shift -= 8)
    body.push_back(static_cast<std::uint8_t>(count >> shift));
  for (const auto& [blob, comment] : identities) {
    put_text(body, as_text(blob));
    put_text(body, comment);
  }
  return body;
}

TEST(AgentWire, FramesWithABigEndianLength) {
  EXPECT_EQ(frame_agent_message(Bytes{kAgentRequestIdentities}), (Bytes{0, 0, 0, 1, 11}));
}

// The fingerprint is taken over public_key_blob, which for a certificate must be the certified key
// rather than the whole certificate blob.
TEST(AgentWire, CertificatesShowTheirTypeAndTheCertifiedKeysFingerprint) {
  const auto keys = fixture_keys();
  ASSERT_EQ(keys.size(), 6u);
  for (const auto& fixture : keys) {
    auto key = read_agent_key(fixture.blob);
    ASSERT_TRUE(key) << fixture.algorithm << ": " << key.error();
    EXPECT_EQ(key->algorithm, fixture.algorithm);
    EXPECT_EQ(key->certificate, fixture.algorithm.ends_with("-cert-v01@openssh.com"));
    EXPECT_EQ(key->blob, fixture.blob);
    EXPECT_EQ(sha256_fingerprint(key->public_key_blob), fixture.fingerprint) << fixture.algorithm;
  }
}

TEST(AgentWire, KnownLayoutsAreCheckedUnknownTypesKeptWhole) {
  const auto keys = fixture_keys();
  const Bytes& plain = keys[0].blob;  // ssh-ed25519
  const Bytes& cert = keys[1].blob;   // its certificate
  for (const Bytes& cut :
       {Bytes(plain.begin(), plain.end() - 1), Bytes(cert.begin(), cert.end() - 1)}) {
    EXPECT_FALSE(read_agent_key(cut));
  }
  Bytes trailing = cert;
  trailing.push_back(0);
  EXPECT_EQ(read_agent_key(trailing).error(),
            "malformed ssh-ed25519-cert-v01@openssh.com key blob");
  // A well-formed string holding a 10-byte key, too short for ed25519.
  Bytes short_ed25519;
  put_text(short_ed25519, "ssh-ed25519");
  put_text(short_ed25519, "0123456789");
  EXPECT_FALSE(read_agent_key(short_ed25519));

  // An unknown algorithm is not checked: the whole blob becomes public_key_blob.
  Bytes unknown;
  put_text(unknown, "ssh-future-key@example.com");
  put_text(unknown, "whatever");
  auto key = read_agent_key(unknown);
  ASSERT_TRUE(key);
  EXPECT_FALSE(key->certificate);
  EXPECT_EQ(key->public_key_blob, unknown);
  // A length prefix of 9 with only one byte after it is refused before any type is known.
  EXPECT_FALSE(read_agent_key(Bytes{0, 0, 0, 9, 'x'}));
}

TEST(AgentWire, ReadsIdentitiesInTheAgentsOrder) {
  const auto keys = fixture_keys();
  auto identities =
      read_identities_answer(identities_answer({{keys[1].blob, "cert"}, {keys[0].blob, ""}}));
  ASSERT_TRUE(identities) << identities.error();
  ASSERT_EQ(identities->size(), 2u);
  EXPECT_EQ((*identities)[0].comment, "cert");
  EXPECT_TRUE((*identities)[0].key.certificate);
  EXPECT_FALSE((*identities)[1].key.certificate);

  // The status line of each; an empty comment leaves the separating space.
  std::ostringstream cert_line, plain_line;
  // The certificate's line uses keys[0]'s fingerprint, that of the key it certifies.
  cert_line << "ssh-ed25519-cert-v01@openssh.com " << keys[0].fingerprint << " cert";
  plain_line << "ssh-ed25519 " << keys[0].fingerprint << " ";
  EXPECT_EQ(commands::agent_key_line((*identities)[0]), cert_line.str());
  EXPECT_EQ(commands::agent_key_line((*identities)[1]), plain_line.str());

  auto empty = read_identities_answer(identities_answer({}));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  // A lone 0xE9 byte is not valid UTF-8 and must come back as U+FFFD.
  auto odd_comment = read_identities_answer(identities_answer({{keys[0].blob, "caf\xe9"}}));
  ASSERT_TRUE(odd_comment);
  EXPECT_EQ((*odd_comment)[0].comment, "caf\uFFFD");
}

TEST(AgentWire, RefusesFailureRepliesAndMalformedAnswers) {
  const auto keys = fixture_keys();
  // Claims 0xFFFFFFFF identities but carries none.
  Bytes lying_count{kAgentIdentitiesAnswer, 0xFF, 0xFF, 0xFF, 0xFF};
  Bytes trailing = identities_answer({{keys[0].blob, "a"}});
  trailing.push_back(0);
  Bytes cut = identities_answer({{keys[0].blob, "a"}});
  cut.pop_back();
  Bytes broken_key;
  // Only the algorithm name, without the fields an ssh-rsa key needs.
  put_text(broken_key, "ssh-rsa");
  struct Case {
    Bytes body;
    std::string error;
  } cases[] = {
      {{}, "empty agent reply"},
      {{kAgentFailure}, "the agent refused the request"},
      {{14}, "unexpected agent reply of type 14"},
      {{kAgentIdentitiesAnswer, 0, 0}, "malformed identities answer"},
      {lying_count, "malformed identities answer"},
      {trailing, "malformed identities answer"},
      {cut, "malformed identities answer"},
      {identities_answer({{broken_key, "x"}}), "malformed ssh-rsa key blob"},
  };
  for (const Case& c : cases) {
    auto identities = read_identities_answer(c.body);
    ASSERT_FALSE(identities) << c.error;
    EXPECT_EQ(identities.error(), c.error);
  }
}

}  // namespace
}  // namespace ombrel::ssh
