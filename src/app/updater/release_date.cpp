/*
 * Checks an RFC 3339 date-time with a forward-only cursor, then reprints its date and clock fields
 * in one fixed form. Each cursor check moves forward only when it succeeds, and
 * format_release_date stops at the first failure with a reason. Months and days are checked
 * against the real calendar, and any offset is checked but never applied.
 */
#include "app/updater/release_date.hpp"

#include <cstdio>

namespace ombrel::app {
namespace {

class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  // Fails without moving when fewer than count characters remain or any of them is not a digit.
  // value may be partly written by then, but callers stop on failure.
  bool digits(std::size_t count, int& value) {
    if (text_.size() - at_ < count) return false;
    value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const char c = text_[at_ + i];
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    at_ += count;
    return true;
  }
  bool literal(char expected) { return one_of(expected, expected); }
  bool one_of(char a, char b) {
    if (at_ >= text_.size() || (text_[at_] != a && text_[at_] != b)) return false;
    ++at_;
    return true;
  }
  bool at_digit() const { return at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9'; }
  void skip() { ++at_; }
  bool done() const { return at_ == text_.size(); }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

bool is_leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month must already be 1 to 12, because it indexes kDays. February gives 29 in 2024 and
  // 2000, but 28 in 1900.
  return month == 2 && is_leap(year) ? 29 : kDays[month - 1];
}

}  // namespace

Result<std::string> format_release_date(std::string_view text) {
  Cursor in(text);
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!in.digits(4, year) || !in.literal('-') || !in.digits(2, month) || !in.literal('-') ||
      !in.digits(2, day))
    return unexpected(std::string("expected a date as YYYY-MM-DD"));
  if (month < 1 || month > 12) return unexpected(std::string("month out of range"));
  // The day is checked against the month and year: "2023-02-29" is refused, while "2024-02-29"
  // passes.
  if (day < 1 || day > days_in_month(year, month))
    return unexpected(std::string("day out of range"));
  // A lowercase "t" is accepted, but the output always uses "T".
  if (!in.one_of('T', 't')) return unexpected(std::string("expected \"T\" after the date"));
  if (!in.digits(2, hour) || !in.literal(':') || !in.digits(2, minute) || !in.literal(':') ||
      !in.digits(2, second))
    return unexpected(std::string("expected a time as HH:MM:SS"));
  // 60 is a leap second, which RFC 3339 admits.
  if (hour > 23 || minute > 59 || second > 60) return unexpected(std::string("time out of range"));
  // Any number of fraction digits is allowed; they are skipped and never printed.
  if (in.literal('.')) {
    if (!in.at_digit()) return unexpected(std::string("expected digits after \".\""));
    while (in.at_digit()) in.skip();
  }
  if (!in.one_of('Z', 'z')) {
    if (!in.one_of('+', '-'))
      return unexpected(std::string("expected \"Z\" or an offset as +HH:MM"));
    int offset_hours = 0, offset_minutes = 0;
    if (!in.digits(2, offset_hours) || !in.literal(':') || !in.digits(2, offset_minutes))
      return unexpected(std::string("expected an offset as +HH:MM"));
    // The offset's sign and value do not change the printed time.
    if (offset_hours > 23 || offset_minutes > 59)
      return unexpected(std::string("offset out of range"));
  }
  // Anything left over is refused, for example a space after the "Z".
  if (!in.done()) return unexpected(std::string("unexpected text after the date-time"));

  // Room for six ints of any value: the ranges are checked above, but g++ -O2 cannot see it.
  char out[80];
  // "2025-03-01T23:30:00-05:00" prints as "2025-03-01T23:30:00Z": the written evening and day are
  // kept.
  std::snprintf(out, sizeof out, "%04d-%02d-%02dT%02d:%02d:%02dZ", year, month, day, hour, minute,
                second);
  return std::string(out);
}

}  // namespace ombrel::app
