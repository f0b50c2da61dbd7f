#include "base/strict_json.hpp"

#include <set>
#include <string>
#include <vector>

namespace ombrel {

Result<Json> parse_json_strict(std::string_view text, StrictJsonOptions options) {
  // One key set per open object; arrays hold no keys, so only objects push.
  std::vector<std::set<std::string>> open_objects;
  std::string duplicate;
  auto watch = [&](int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
        open_objects.emplace_back();
        break;
      case Json::parse_event_t::object_end:
        open_objects.pop_back();
        break;
      case Json::parse_event_t::key:
        if (options.reject_duplicate_keys && duplicate.empty() &&
            !open_objects.back().insert(parsed.get<std::string>()).second) {
          duplicate = parsed.get<std::string>();
        }
        break;
      default:
        break;
    }
    return true;
  };
  if (!json_depth_within(text)) {
    return unexpected("nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
  }
  try {
    Json document = Json::parse(text.begin(), text.end(), watch);
    if (!duplicate.empty()) return unexpected("duplicate key \"" + duplicate + "\"");
    return document;
  } catch (const Json::exception& error) {
    // Not only parse_error: a number beyond a double's range ("1e400") is out_of_range.
    return unexpected(std::string(error.what()));
  }
}

}  // namespace ombrel
