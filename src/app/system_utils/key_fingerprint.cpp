/*
 * Gets a key file's fingerprint by running `ssh-keygen -lf` under a time limit on the blocking
 * pool and parsing its one-line output. key_fingerprint hands fingerprint_key_file to
 * on_blocking_pool. fingerprint_key_file turns launch failures and time-outs into messages.
 * read_keygen_outcome turns a failed exit into its stderr text and splits a successful output into
 * fingerprint, comment and type.
 */
#include "app/system_utils/key_fingerprint.hpp"

#include <vector>

#include "app/system_utils/blocking.hpp"
#include "base/lossy_utf8.hpp"
#include "base/time_limits.hpp"
#include "base/user_home.hpp"
#include "base/utf8.hpp"

namespace ombrel::app {
namespace {

// Splits valid UTF-8 text at runs of Unicode white space.
std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    // The lead byte gives the sequence length. For 0xE2 that is 3, and the mask 0x3F >> 2 = 0x0F
    // keeps its four payload bits. The loop bound stops at a sequence cut short by the end of the
    // text.
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t code_point = length == 1 ? lead : lead & (0x3F >> (length - 1));
    for (std::size_t i = 1; i < length && pos + i < text.size(); ++i) {
      code_point = (code_point << 6) | (static_cast<unsigned char>(text[pos + i]) & 0x3F);
    }
    if (is_unicode_white_space(code_point)) {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word.append(text.substr(pos, length));
    }
    pos += length;
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

// Joins words[from, to) with single spaces; from >= to gives "".
std::string join(const std::vector<std::string>& words, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) {
    if (i > from) out += ' ';
    out += words[i];
  }
  return out;
}

}  // namespace

void to_json(Json& out, const KeyFingerprint& key) {
  out = Json::object();
  out["fingerprint"] = key.fingerprint;
  out["keyType"] = key.key_type;
  if (key.comment) out["comment"] = *key.comment;
}

Result<KeyFingerprint> read_keygen_outcome(const ChildOutput& outcome) {
  if (!outcome.exit.success()) {
    const std::string err = decode_utf8_lossy(outcome.err);
    const std::string_view trimmed = trim_unicode_white_space(err);
    // Stderr text is preferred; the exit status words are used only when stderr is blank.
    if (!trimmed.empty()) return unexpected(std::string(trimmed));
    return unexpected("ssh-keygen exited with " + exit_status_words(outcome.exit));
  }
  const std::string out = decode_utf8_lossy(outcome.out);
  const std::vector<std::string> words = split_words(out);
  // The bit count and the fingerprint are both required.
  if (words.size() < 2) {
    return unexpected("unexpected ssh-keygen output: " +
                      std::string(trim_unicode_white_space(out)));
  }
  KeyFingerprint key;
  // words[0], the bit count, is not kept.
  key.fingerprint = words[1];
  std::size_t comment_end = words.size();
  const std::string& last = words.back();
  // Example: "256 SHA256:xyz me@box (ED25519)" gives type "ED25519" and comment "me@box". With
  // only two words there is no type. "()" gives an empty type, and "((RSA))" gives "RSA".
  if (words.size() > 2 && last.starts_with('(') && last.ends_with(')')) {
    const std::size_t first = last.find_first_not_of('(');
    const std::size_t final = last.find_last_not_of(')');
    key.key_type =
        first == std::string::npos || final < first ? "" : last.substr(first, final - first + 1);
    comment_end = words.size() - 1;
  }
  // A comment of several words is rejoined with single spaces, so its original spacing is lost.
  std::string comment = join(words, 2, comment_end);
  // An empty comment stays absent rather than "".
  if (!comment.empty()) key.comment = std::move(comment);
  return key;
}

Result<KeyFingerprint> fingerprint_key_file(const std::string& key_path,
                                            std::chrono::milliseconds limit) {
  // The path first goes through expand_user_home.
  auto outcome = run_child("ssh-keygen", {"-lf", expand_user_home(key_path)},
                           ChildOptions{.time_limit = limit});
  if (!outcome) return unexpected("failed to run ssh-keygen: " + outcome.error());
  // The time-out is checked before the exit status, since a killed child also exits
  // unsuccessfully.
  if (outcome->timed_out) {
    return unexpected("ssh-keygen did not finish within " + std::to_string(limit.count()) + " ms");
  }
  return read_keygen_outcome(*outcome);
}

asio::awaitable<Result<KeyFingerprint>> key_fingerprint(std::string key_path) {
  const auto limit = scaled_limit(kKeygenTimeLimit);
  auto run = [key_path = std::move(key_path), limit] {
    return fingerprint_key_file(key_path, limit);
  };
  co_return co_await on_blocking_pool(std::move(run));
}

}  // namespace ombrel::app
