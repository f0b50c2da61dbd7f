#include "commands/reply.hpp"

namespace ombrel::commands {

// Replies carry the names and paths of file systems and servers, which owe us no UTF-8:
// each invalid sequence is shown as U+FFFD rather than the whole reply being lost. Where
// the bytes matter, the body carries them besides the text (a listing's "rawPath").
Reply success_reply(const Json& value) { return Reply{true, dump_json_lossy(value)}; }

Reply error_reply(const AppError& error) {
  return Reply{false, dump_json_lossy(app_error_to_json(error))};
}

Reply plain_error_reply(std::string_view text) {
  return Reply{false, dump_json_lossy(Json(std::string(text)))};
}

}  // namespace ombrel::commands
