// The remote watcher's reply lines and the buffer that collects them. The first byte picks
// a chunk size: the rest is fed to a ReplyBuffer in chunks of that size and every line it
// gives up is decoded. A decoded reply, written again as the helper would, decodes to the
// same value; the buffer never holds more than its limit and loses or invents no byte.

#include <string>

#include "base/json.hpp"
#include "sync/remote_watch/helper_reply.hpp"
#include "tests/fuzz/fuzz_check.hpp"

namespace {

using ombrel::Json;
using ombrel::sync::Reply;

std::string encode(const Reply& reply) {
  Json line = Json::object();
  std::visit(
      [&](const auto& value) {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, Reply::Ready>) line["state"] = "ready";
        if constexpr (std::is_same_v<T, Reply::Changes>) {
          line["state"] = "changes";
          line["paths"] = Json::array();
          for (const std::string& path : value.paths) line["paths"].push_back(path);
        }
        if constexpr (std::is_same_v<T, Reply::Reset>) {
          line["state"] = "reset";
          line["reason"] = std::string(ombrel::sync::helper_reason_word(value.reason));
        }
        if constexpr (std::is_same_v<T, Reply::Unavailable>) {
          line["state"] = "unavailable";
          line["reason"] = std::string(ombrel::sync::helper_reason_word(value.reason));
        }
      },
      reply.value);
  return line.dump();
}

bool same(const Reply& a, const Reply& b) {
  if (a.value.index() != b.value.index()) return false;
  if (const auto* x = std::get_if<Reply::Changes>(&a.value))
    return x->paths == std::get<Reply::Changes>(b.value).paths;
  if (const auto* x = std::get_if<Reply::Reset>(&a.value))
    return x->reason == std::get<Reply::Reset>(b.value).reason;
  if (const auto* x = std::get_if<Reply::Unavailable>(&a.value))
    return x->reason == std::get<Reply::Unavailable>(b.value).reason;
  return true;
}

void check_line(std::string_view line) {
  auto reply = ombrel::sync::decode_reply(line);
  if (!reply) return;
  auto again = ombrel::sync::decode_reply(encode(*reply));
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(same(*reply, *again));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view input = ombrel::fuzz::as_text(data + 1, size - 1);
  const std::size_t chunk = 1 + data[0];
  check_line(input);

  ombrel::sync::ReplyBuffer buffer;
  std::string taken;
  std::size_t fed = 0;
  for (; fed < input.size(); fed += chunk) {
    if (!buffer.append(input.substr(fed, chunk))) break;
    FUZZ_CHECK(buffer.size() <= ombrel::sync::kReplyBufferLimit);
    while (auto line = buffer.take_line()) {
      FUZZ_CHECK(line->find('\n') == std::string::npos);
      check_line(*line);
      taken += *line + "\n";
    }
  }
  const std::size_t consumed = std::min(fed, input.size());
  FUZZ_CHECK(taken.size() + buffer.size() == consumed);
  FUZZ_CHECK(input.substr(0, taken.size()) == taken);
  return 0;
}
