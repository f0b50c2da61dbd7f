#include "terminal/serial_settings.hpp"

#include <array>
#include <utility>

#include "base/ascii_case.hpp"

namespace ombrel::terminal {
namespace {

template <class Value, std::size_t N>
std::optional<Value> find_named(const std::array<std::pair<std::string_view, Value>, N>& names,
                                std::string_view text) {
  for (const auto& [name, value] : names) {
    if (equals_ignoring_ascii_case(name, text)) return value;
  }
  return std::nullopt;
}

constexpr std::array<std::pair<std::string_view, SerialParity>, 3> kParities{
    {{"none", SerialParity::kNone}, {"odd", SerialParity::kOdd}, {"even", SerialParity::kEven}}};
constexpr std::array<std::pair<std::string_view, SerialFlowControl>, 3> kFlowControls{
    {{"none", SerialFlowControl::kNone},
     {"software", SerialFlowControl::kSoftware},
     {"hardware", SerialFlowControl::kHardware}}};

}  // namespace

Result<SerialLineSettings> read_serial_line_settings(
    std::optional<std::uint8_t> data_bits, const std::optional<std::string>& parity,
    std::optional<std::uint8_t> stop_bits, const std::optional<std::string>& flow_control) {
  SerialLineSettings settings;
  settings.data_bits = data_bits.value_or(8);
  if (settings.data_bits < 5 || settings.data_bits > 8) {
    return unexpected("invalid dataBits " + std::to_string(settings.data_bits) +
                      ": expected 5, 6, 7 or 8");
  }
  const std::string parity_text = parity.value_or("none");
  auto parsed_parity = find_named(kParities, parity_text);
  if (!parsed_parity) {
    return unexpected("invalid parity " + parity_text + ": expected \"none\", \"odd\" or \"even\"");
  }
  settings.parity = *parsed_parity;
  settings.stop_bits = stop_bits.value_or(1);
  if (settings.stop_bits != 1 && settings.stop_bits != 2) {
    return unexpected("invalid stopBits " + std::to_string(settings.stop_bits) +
                      ": expected 1 or 2");
  }
  const std::string flow_text = flow_control.value_or("none");
  auto parsed_flow = find_named(kFlowControls, flow_text);
  if (!parsed_flow) {
    return unexpected("invalid flowControl " + flow_text +
                      ": expected \"none\", \"software\" or \"hardware\"");
  }
  settings.flow_control = *parsed_flow;
  return settings;
}

}  // namespace ombrel::terminal
