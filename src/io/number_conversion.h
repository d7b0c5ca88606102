#pragma once
// The one conversion of real-number text that every text reader shares: std::from_chars
// (locale-independent, correctly rounded), with a value beyond the type's range turned
// into what the C library's strtod/strtof store for it. Which characters make a number
// stays each reader's own rule; this only converts the characters a reader accepted.

#include <charconv>
#include <limits>
#include <system_error>

namespace postdata {
namespace io {

// True when a number whose value lies beyond the range of its type is too large (as
// opposed to too small). [first, last) is the number as from_chars took it: an optional
// sign, digits with at most one '.', and an optional exponent ('e' with decimal digits,
// 'p' with hexadecimal ones). Exact for every such text: an overflow has a magnitude of
// at least about 1e38, an underflow at most about 1e-38.
bool realOverflows(const char* first, const char* last, bool hex) noexcept;

// What strtod/strtof store for such a number: an infinity on overflow, zero on
// underflow, both with the number's sign.
template <typename T>
T outOfRangeReal(const char* first, const char* last, bool hex = false) noexcept {
  const T magnitude = realOverflows(first, last, hex) ? std::numeric_limits<T>::infinity() : T(0);
  return first < last && *first == '-' ? -magnitude : magnitude;
}

// from_chars of a real number in the given format with out-of-range results as above.
// Answers the end of the number, or null (value untouched) when the text does not begin
// with one. Like from_chars, it takes a leading '-' but not a '+'.
template <typename T>
const char* convertReal(const char* first, const char* last, T& value,
                        std::chars_format format = std::chars_format::general) noexcept {
  T converted{};
  const std::from_chars_result result = std::from_chars(first, last, converted, format);
  if (result.ec == std::errc::invalid_argument)
    return nullptr;
  if (result.ec == std::errc::result_out_of_range)
    converted = outOfRangeReal<T>(first, result.ptr, format == std::chars_format::hex);
  value = converted;
  return result.ptr;
}

} // namespace io
} // namespace postdata
