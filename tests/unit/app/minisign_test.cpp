#include "app/minisign.hpp"

#include <array>
#include <string>

#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/mman.h>
#include <unistd.h>

#include "base/unique_fd.hpp"

namespace ombrel::app {
namespace {

// Made by the minisign program: a key, and "hello\n" signed with it (hashed, then -l).
const std::string kKeyLine = "RWRM2AnS039LK9bKnOWPcozXKXrUv8Y/vg397Ypc0MjSmF3Jrdb6qKR9";
const std::string kPublicKey =
    "untrusted comment: minisign public key 2B4B7FD3D209D84C\n" + kKeyLine + "\n";
const std::string kHashedSignature =
    "untrusted comment: signature from minisign secret key\n"
    "RURM2AnS039LKy/"
    "fZ2TIAw2HSvf1Ta3M4HX3qxlAmpyPpL1cXSiby6a3+YxP1WyXWbQ5hf+m3v8FemQYoKlh4czndAVsMlTqdA4=\n"
    "trusted comment: seed comment\n"
    "gLzUXB+8Hgp1UR/K/8pUjQ2JyGNNWp+JF6SKLuPUHxwOnf4MpGcBYVv/8aqNcsFpl4F0oUZN1gqIjXpA756yCg==\n";
const std::string kLegacySignature =
    "untrusted comment: signature from minisign secret key\n"
    "RWRM2AnS039LK84+52xMfiL0BfNNAjtHb3HhPRVjq17l5Z+etn2C/Sfu+2HTLYsJG2W7VN3x/"
    "uzPQ0wEWw+w1dmYunCCjd0ngwM=\n"
    "trusted comment: timestamp:1797318082\tfile:data\n"
    "yYwJVcVF+P5WF1BHfFjp5JYAvK+uo1tuoFDlwtmMGRZNIX2nfcGqz3HMYdRj0FzAMmaloliJCoP2bZFSSJJ8Dw==\n";

TEST(Minisign, VerifiesBothKindsMadeByMinisignAndRefusesChanges) {
  auto key = parse_minisign_public_key(kPublicKey);
  ASSERT_TRUE(key.has_value()) << key.error();
  for (const std::string& text : {kHashedSignature, kLegacySignature}) {
    auto signature = parse_minisign_signature(text);
    ASSERT_TRUE(signature.has_value()) << signature.error();
    EXPECT_TRUE(verify_minisign(*key, *signature, "hello\n").has_value()) << text;
    EXPECT_EQ(verify_minisign(*key, *signature, "hello!").error(),
              "the signature does not match the data");
    MinisignSignature changed = *signature;
    changed.trusted_comment += " ";
    EXPECT_EQ(verify_minisign(*key, changed, "hello\n").error(),
              "the global signature does not match the trusted comment");
    changed = *signature;
    changed.key_id[0] ^= 1;
    EXPECT_EQ(verify_minisign(*key, changed, "hello\n").error(),
              "the signature was made with another key");
  }
}

UniqueFd file_holding(const std::string& data) {
  UniqueFd file(::memfd_create("signed", MFD_CLOEXEC));
  EXPECT_TRUE(file);
  EXPECT_EQ(::write(file.get(), data.data(), data.size()), static_cast<ssize_t>(data.size()));
  return file;
}

// A minisign signature of `data` made here, over more bytes than one read of the file takes.
MinisignSignature sign_here(const std::string& data, bool hashed,
                            const std::array<std::uint8_t, 64>& secret) {
  MinisignSignature signature;
  signature.hashed = hashed;
  signature.trusted_comment = "version:0.9.0";
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
  std::array<std::uint8_t, 64> digest{};
  crypto_generichash(digest.data(), digest.size(), bytes, data.size(), nullptr, 0);
  crypto_sign_detached(signature.signature.data(), nullptr, hashed ? digest.data() : bytes,
                       hashed ? digest.size() : data.size(), secret.data());
  std::string global(signature.signature.begin(), signature.signature.end());
  global += signature.trusted_comment;
  crypto_sign_detached(signature.global_signature.data(), nullptr,
                       reinterpret_cast<const std::uint8_t*>(global.data()), global.size(),
                       secret.data());
  return signature;
}

TEST(Minisign, VerifiesAFileAsItVerifiesTheSameBytes) {
  auto key = parse_minisign_public_key(kPublicKey);
  ASSERT_TRUE(key.has_value());
  for (const std::string& text : {kHashedSignature, kLegacySignature}) {
    auto signature = parse_minisign_signature(text);
    ASSERT_TRUE(signature.has_value());
    // The offset left by writing the file does not matter.
    EXPECT_TRUE(verify_minisign_file(*key, *signature, file_holding("hello\n").get()).has_value());
    EXPECT_EQ(verify_minisign_file(*key, *signature, file_holding("hello!").get()).error(),
              "the signature does not match the data");
  }

  ASSERT_GE(sodium_init(), 0);
  MinisignPublicKey own;
  std::array<std::uint8_t, 64> secret{};
  crypto_sign_keypair(own.key.data(), secret.data());
  std::string data(3 * 1024 * 1024 + 17, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7919 % 251);
  for (const bool hashed : {true, false}) {
    const MinisignSignature signature = sign_here(data, hashed, secret);
    EXPECT_TRUE(verify_minisign_file(own, signature, file_holding(data).get()).has_value());
    std::string changed = data;
    changed[changed.size() - 3] ^= 1;
    EXPECT_FALSE(verify_minisign_file(own, signature, file_holding(changed).get()).has_value());
    changed = data;
    changed[300 * 1024] ^= 1;
    EXPECT_FALSE(verify_minisign_file(own, signature, file_holding(changed).get()).has_value());
  }
}

TEST(Minisign, ParseRefusesMalformedTexts) {
  const std::string& key_line = kKeyLine;
  for (const std::string& text : {std::string("untrusted comment: x\n"), "comment: x\n" + key_line,
                                  std::string("untrusted comment: x\nRWRM2AnS"),
                                  "untrusted comment: x\n" + key_line + "\nextra"}) {
    EXPECT_FALSE(parse_minisign_public_key(text).has_value()) << text;
  }
  EXPECT_TRUE(parse_minisign_public_key(kPublicKey).has_value());
  EXPECT_TRUE(parse_minisign_public_key("untrusted comment: x\r\n" + key_line).has_value());

  const std::string sig_line =
      "RURM2AnS039LKy/"
      "fZ2TIAw2HSvf1Ta3M4HX3qxlAmpyPpL1cXSiby6a3+YxP1WyXWbQ5hf+m3v8FemQYoKlh4czndAVsMlTqdA4=";
  const std::string global =
      "gLzUXB+8Hgp1UR/K/8pUjQ2JyGNNWp+JF6SKLuPUHxwOnf4MpGcBYVv/8aqNcsFpl4F0oUZN1gqIjXpA756yCg==";
  auto parsed = parse_minisign_signature(kHashedSignature);
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  EXPECT_TRUE(parsed->hashed);
  EXPECT_EQ(parsed->trusted_comment, "seed comment");
  for (const std::string& text :
       {std::string(), "untrusted comment: u\n" + sig_line + "\ntrusted comment: c\n",
        "untrusted comment: u\n" + sig_line + "\ncomment: c\n" + global,
        "untrusted comment: u\n" + sig_line.substr(4) + "\ntrusted comment: c\n" + global,
        "untrusted comment: u\n" + sig_line + "\ntrusted comment: c\n" + global.substr(4)}) {
    EXPECT_FALSE(parse_minisign_signature(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace ombrel::app
