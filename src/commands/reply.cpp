#include "commands/reply.hpp"

namespace ombrel::commands {

Reply success_reply(const Json& value) {
  try {
    return Reply{true, value.dump()};
  } catch (const Json::exception& error) {
    return plain_error_reply(error.what());
  }
}

Reply error_reply(const AppError& error) {
  try {
    return Reply{false, app_error_to_json(error).dump()};
  } catch (const Json::exception& failure) {
    return plain_error_reply(failure.what());
  }
}

Reply plain_error_reply(std::string_view text) {
  return Reply{false, dump_json_lossy(Json(std::string(text)))};
}

}  // namespace ombrel::commands
