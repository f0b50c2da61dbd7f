/*
 * Classifies an error as permanent first by its code, then by words in its lowercased formatted
 * text; any transient word makes the error retryable even when an authentication word is also
 * present.
 */
#include "connections/retry_rules.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <string_view>

namespace ombrel::connections {
namespace {

constexpr std::array<ErrorCode, 3> kPermanentCodes = {ErrorCode::kSshHostKeyRejected,
                                                      ErrorCode::kSshPasswordMissingInVault,
                                                      ErrorCode::kSshInvalidJumpChain};
constexpr std::array<std::string_view, 8> kTransientWords = {
    "channel send", "transport closed", "timed out",    "timeout", "disconnect",
    "eof",          "broken pipe",      "reset by peer"};
constexpr std::array<std::string_view, 5> kAuthenticationWords = {
    "authentication failed", "authentication rejected", "no authentication", "private key",
    "failed to read key"};

template <std::size_t N>
bool contains_any(const std::string& text, const std::array<std::string_view, N>& words) {
  return std::any_of(words.begin(), words.end(),
                     [&](std::string_view word) { return text.find(word) != std::string::npos; });
}

}  // namespace

bool is_permanent_failure(const AppError& error) {
  if (std::find(kPermanentCodes.begin(), kPermanentCodes.end(), error.code) !=
      kPermanentCodes.end())
    return true;
  std::string text = format_app_error(error);
  // Passing each byte through unsigned char keeps bytes above 127 valid for tolower; the word
  // lists are lowercase so they match.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // For example "Authentication failed: connection timed out" contains "timed out" and is retried,
  // while "Authentication failed" alone is permanent.
  if (contains_any(text, kTransientWords)) return false;
  return contains_any(text, kAuthenticationWords);
}

}  // namespace ombrel::connections
