#pragma once
// The text of a 64-bit float as records write it and as failure texts quote it.
#include <cstddef>
#include <string>

namespace kavro::records {

// Room enough for the longest float text ("-2.2250738585072014e-308" is 24 bytes).
inline constexpr std::size_t kFloatTextCapacity = 32;

// Writes the shortest decimal text that reads back to `value`, keeping a fraction when the
// value is integral ("2.0"), in plain notation for magnitudes from 1e-5 up to 1e16 and with
// an exponent beyond ("1e300", "1.5e-7"). `value` must be finite. Returns the length written.
std::size_t format_float(double value, char* out);

// The same text as a string; non-finite values give "null".
std::string float_text(double value);

}  // namespace kavro::records
