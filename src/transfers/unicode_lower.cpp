/*
 * Lower-cases UTF-8 text by converting it to UTF-16, applying ICU's full lower-case mapping for
 * the root locale, and converting back. Each ICU call is made twice: first without a buffer to
 * learn the needed length, then into a buffer of exactly that size.
 */
#include "transfers/unicode_lower.hpp"

#include <vector>

#include <unicode/ustring.h>

namespace ombrel::transfers {
namespace {

std::u16string to_utf16(std::string_view utf8) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  // The sizing call leaves an overflow status, which is why status is reset before the real
  // conversion.
  u_strFromUTF8WithSub(nullptr, 0, &length, utf8.data(), static_cast<int32_t>(utf8.size()), 0xFFFD,
                       nullptr, &status);
  std::u16string text(static_cast<std::size_t>(length), u'\0');
  status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(text.data(), length, nullptr, utf8.data(), static_cast<int32_t>(utf8.size()),
                       0xFFFD, nullptr, &status);
  // Any conversion failure yields an empty string.
  return U_SUCCESS(status) ? text : std::u16string();
}

std::string to_utf8(const std::u16string& text) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  u_strToUTF8(nullptr, 0, &length, text.data(), static_cast<int32_t>(text.size()), &status);
  std::string utf8(static_cast<std::size_t>(length), '\0');
  status = U_ZERO_ERROR;
  u_strToUTF8(utf8.data(), length, nullptr, text.data(), static_cast<int32_t>(text.size()),
              &status);
  return U_SUCCESS(status) ? utf8 : std::string();
}

}  // namespace

std::string unicode_lower(std::string_view utf8) {
  const std::u16string text = to_utf16(utf8);
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length =
      u_strToLower(nullptr, 0, text.data(), static_cast<int32_t>(text.size()), "", &status);
  std::u16string lower(static_cast<std::size_t>(length), u'\0');
  status = U_ZERO_ERROR;
  u_strToLower(lower.data(), length, text.data(), static_cast<int32_t>(text.size()), "", &status);
  // If lower-casing fails, the unchanged text is returned, converted back to UTF-8.
  return U_SUCCESS(status) ? to_utf8(lower) : to_utf8(text);
}

}  // namespace ombrel::transfers
