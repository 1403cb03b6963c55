// Fixed-layout fields: right-justified integers and fixed-point values, asterisks over the whole
// width when a value does not fit. Used by the object files and the report.
#pragma once

#include <string>
#include <string_view>

namespace rainobj {

// The value truncated toward zero, right-justified in `width`. A non-finite value or one whose
// digits do not fit is `width` asterisks.
std::string fixed_integer(float value, int width);
std::string fixed_integer(long long value, int width);

// The value rounded to `decimals` from its exact binary value (halves away from zero), with a 0
// before the point below 1 in magnitude, a minus sign kept on a negative value that rounds to
// zero (and on -0.0), right-justified in `width`; asterisks when it does not fit. NaN and
// infinities take the forms "NaN", "Infinity"/"Inf", "-Infinity"/"-Inf".
std::string fixed_real(float value, int width, int decimals);

// Text right-justified in `width` (cut to `width` when longer).
std::string fixed_text(std::string_view text, int width);

}  // namespace rainobj
