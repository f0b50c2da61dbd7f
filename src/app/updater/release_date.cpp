#include "app/updater/release_date.hpp"

#include <cstdio>

namespace ombrel::app {
namespace {

class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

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

bool is_leap(long long year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(long long year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap(year) ? 29 : kDays[month - 1];
}

// Howard Hinnant's civil-date conversions (proleptic Gregorian calendar).
long long days_from_civil(long long y, int m, int d) {
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const long long yoe = y - era * 400;
  const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void civil_from_days(long long z, long long& y, int& m, int& d) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long doe = z - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = yoe + era * 400 + (m <= 2);
}

}  // namespace

Result<std::string> release_date_utc(std::string_view text) {
  Cursor in(text);
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!in.digits(4, year) || !in.literal('-') || !in.digits(2, month) || !in.literal('-') ||
      !in.digits(2, day))
    return unexpected(std::string("expected a date as YYYY-MM-DD"));
  if (month < 1 || month > 12) return unexpected(std::string("month out of range"));
  if (day < 1 || day > days_in_month(year, month))
    return unexpected(std::string("day out of range"));
  if (!in.one_of('T', 't')) return unexpected(std::string("expected \"T\" after the date"));
  if (!in.digits(2, hour) || !in.literal(':') || !in.digits(2, minute) || !in.literal(':') ||
      !in.digits(2, second))
    return unexpected(std::string("expected a time as HH:MM:SS"));
  // 60 is a leap second, which RFC 3339 admits.
  if (hour > 23 || minute > 59 || second > 60) return unexpected(std::string("time out of range"));
  if (in.literal('.')) {
    if (!in.at_digit()) return unexpected(std::string("expected digits after \".\""));
    while (in.at_digit()) in.skip();
  }
  int offset_seconds = 0;
  if (!in.one_of('Z', 'z')) {
    int sign = 0;
    if (in.literal('+')) {
      sign = 1;
    } else if (in.literal('-')) {
      sign = -1;
    } else {
      return unexpected(std::string("expected \"Z\" or an offset as +HH:MM"));
    }
    int offset_hours = 0, offset_minutes = 0;
    if (!in.digits(2, offset_hours) || !in.literal(':') || !in.digits(2, offset_minutes))
      return unexpected(std::string("expected an offset as +HH:MM"));
    if (offset_hours > 23 || offset_minutes > 59)
      return unexpected(std::string("offset out of range"));
    offset_seconds = sign * (offset_hours * 3600 + offset_minutes * 60);
  }
  if (!in.done()) return unexpected(std::string("unexpected text after the date-time"));

  const int leap = second == 60 ? 1 : 0;
  const long long local =
      days_from_civil(year, month, day) * 86400LL + hour * 3600LL + minute * 60LL + (second - leap);
  const long long utc = local - offset_seconds;
  const long long days = utc >= 0 ? utc / 86400 : (utc - 86399) / 86400;
  const long long in_day = utc - days * 86400;
  long long utc_year = 0;
  int utc_month = 0, utc_day = 0;
  civil_from_days(days, utc_year, utc_month, utc_day);
  if (utc_year < 0 || utc_year > 9999) return unexpected(std::string("date out of range"));
  char out[64];
  std::snprintf(out, sizeof out, "%04lld-%02d-%02dT%02lld:%02lld:%02lldZ", utc_year, utc_month,
                utc_day, in_day / 3600, in_day / 60 % 60, in_day % 60 + leap);
  return std::string(out);
}

}  // namespace ombrel::app
