#include "app/system_utils/key_fingerprint.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/temp_dir.hpp"

namespace ombrel::app {
namespace {

using namespace std::chrono_literals;

ChildOutput exited(int code, std::string out, std::string err = "") {
  return ChildOutput{.exit = {.signaled = false, .code = code, .core_dumped = false},
                     .out = std::move(out),
                     .err = std::move(err),
                     .timed_out = false};
}

TEST(KeygenOutcome, SplitsTheWordsOfASuccessfulRun) {
  struct Case {
    std::string out;
    KeyFingerprint expected;
  } cases[] = {
      {"256 SHA256:abc me@host (ED25519)\n", {"SHA256:abc", "ED25519", "me@host"}},
      {"256 SHA256:abc (ED25519)", {"SHA256:abc", "ED25519", std::nullopt}},
      {"256 SHA256:abc", {"SHA256:abc", "", std::nullopt}},
      {"256 SHA256:abc no type", {"SHA256:abc", "", "no type"}},
      {"  3072\tSHA256:x  two\u3000words  ((RSA)) \n", {"SHA256:x", "RSA", "two words"}},
      {"256 SHA256:abc ()", {"SHA256:abc", "", std::nullopt}},
      // ssh-keygen on a known_hosts file prints a line per key; the words run on.
      {"256 SHA256:a h1 (ED25519)\n256 SHA256:b h2 (RSA)\n",
       {"SHA256:a", "RSA", "h1 (ED25519) 256 SHA256:b h2"}},
  };
  for (const Case& c : cases) {
    auto key = read_keygen_outcome(exited(0, c.out));
    ASSERT_TRUE(key) << c.out << ": " << key.error();
    EXPECT_EQ(*key, c.expected) << c.out;
  }
}

TEST(KeygenOutcome, FailureTexts) {
  EXPECT_EQ(read_keygen_outcome(exited(0, " 256 \n")).error(), "unexpected ssh-keygen output: 256");
  EXPECT_EQ(read_keygen_outcome(exited(1, "", "  /x is not a key file.\n")).error(),
            "/x is not a key file.");
  EXPECT_EQ(read_keygen_outcome(exited(255, "", " \n")).error(),
            "ssh-keygen exited with exit status: 255");
  ChildOutput killed = exited(0, "");
  killed.exit = {.signaled = true, .code = 9, .core_dumped = false};
  EXPECT_EQ(read_keygen_outcome(killed).error(), "ssh-keygen exited with signal: 9 (SIGKILL)");
}

TEST(KeyFingerprintFile, AFifoIsCutOffAtTheLimit) {
  test::TempDir dir;
  const auto fifo = dir.path() / "key.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto key = fingerprint_key_file(fifo.string(), 300ms);
  ASSERT_FALSE(key);
  EXPECT_EQ(key.error(), "ssh-keygen did not finish within 300 ms");
}

}  // namespace
}  // namespace ombrel::app
