/*
 * Turns a double into the JSON number text that records store. format_float takes the shortest
 * round-trip digits and the decimal exponent from std::to_chars, then picks one of four layouts by
 * where the decimal point falls. float_text wraps it in a std::string and answers infinities and
 * NaN itself, since those layouts cannot express them.
 */
#include "records/float_text.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

namespace kavro::records {

std::size_t format_float(double value, char* out) {
  // std::to_chars in scientific form gives the shortest round-trip digits; they are then laid
  // out the way the reader's own number texts look.
  char sci[kFloatTextCapacity];
  const auto sci_end = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific).ptr;
  const char* p = sci;
  char* o = out;
  if (*p == '-') {
    *o++ = '-';
    ++p;
  }
  char digits[20];
  int length = 0;
  for (; p < sci_end && *p != 'e'; ++p) {
    if (*p != '.') digits[length++] = *p;
  }
  int exponent = 0;  // of the first digit
  if (p < sci_end) {
    // std::from_chars takes no leading plus, so the one in "e+22" is skipped; a minus is left for
    // it to read.
    std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), sci_end, exponent);
  }
  if (length == 1 && digits[0] == '0') {
    std::memcpy(o, "0.0", 3);
    return static_cast<std::size_t>(o - out) + 3;
  }
  const int kk = exponent + 1;  // 10^(kk-1) <= |value| < 10^kk
  // 1234.5 gives digits 12345 and exponent 3, so kk = 4 and k = -1: the point falls inside the
  // digits.
  const int k = kk - length;    // value = digits * 10^k
  if (k >= 0 && kk <= 16) {
    std::memcpy(o, digits, static_cast<std::size_t>(length));
    o += length;
    for (int i = length; i < kk; ++i) *o++ = '0';
    *o++ = '.';
    *o++ = '0';
  } else if (kk > 0 && kk <= 16) {
    std::memcpy(o, digits, static_cast<std::size_t>(kk));
    o += kk;
    *o++ = '.';
    std::memcpy(o, digits + kk, static_cast<std::size_t>(length - kk));
    o += length - kk;
  } else if (kk > -5 && kk <= 0) {
    *o++ = '0';
    *o++ = '.';
    // 0.00012 has digits 12 and kk = -3, so three zeros go between the point and the digits.
    for (int i = kk; i < 0; ++i) *o++ = '0';
    std::memcpy(o, digits, static_cast<std::size_t>(length));
    o += length;
  } else {
    *o++ = digits[0];
    if (length > 1) {
      *o++ = '.';
      std::memcpy(o, digits + 1, static_cast<std::size_t>(length - 1));
      o += length - 1;
    }
    *o++ = 'e';
    o = std::to_chars(o, o + 8, kk - 1).ptr;
  }
  return static_cast<std::size_t>(o - out);
}

std::string float_text(double value) {
  if (!std::isfinite(value)) return "null";
  char buffer[kFloatTextCapacity];
  return std::string(buffer, format_float(value, buffer));
}

}  // namespace kavro::records
