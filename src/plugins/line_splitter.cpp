/*
 * Gathers bytes into line_ up to each line feed, capping line_ at max_line_ and flagging
 * overlong_, then hands the line over and resets.
 */
#include "plugins/line_splitter.hpp"

namespace ombrel::plugins {

bool LineSplitter::feed(std::string_view bytes, const LineHandler& on_line) {
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    const std::string_view part = bytes.substr(0, end);
    if (!overlong_) {
      // line_ never exceeds max_line_, so room cannot wrap. For example, with a bound of 10 and 8
      // bytes held, 2 more are kept and the line is marked overlong.
      const std::size_t room = max_line_ - line_.size();
      line_.append(part.substr(0, room));
      if (part.size() > room) overlong_ = true;
    }
    if (end == std::string_view::npos) return true;
    bytes.remove_prefix(end + 1);
    if (!overlong_ && !line_.empty() && line_.back() == '\r') line_.pop_back();
    const bool go_on = on_line(line_, overlong_);
    line_.clear();
    overlong_ = false;
    if (!go_on) return false;
  }
  return true;
}

bool LineSplitter::finish(const LineHandler& on_line) {
  if (line_.empty() && !overlong_) return true;
  const bool go_on = on_line(line_, overlong_);
  line_.clear();
  overlong_ = false;
  return go_on;
}

}  // namespace ombrel::plugins
