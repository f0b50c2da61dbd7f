#include "base/json.hpp"

namespace ombrel {

std::string dump_json_lossy(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string describe_json(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "boolean " + dump_json_lossy(value);
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer " + dump_json_lossy(value);
    case Json::value_t::number_float:
      return "number " + dump_json_lossy(value);
    case Json::value_t::string: {
      const auto& text = value.get_ref<const std::string&>();
      if (text.size() > 40) return "a string";
      return "string " + dump_json_lossy(value);
    }
    case Json::value_t::array:
      return "an array";
    case Json::value_t::object:
      return "an object";
    case Json::value_t::binary:
      return "binary data";
    case Json::value_t::discarded:
      break;
  }
  return "an invalid value";
}

}  // namespace ombrel
