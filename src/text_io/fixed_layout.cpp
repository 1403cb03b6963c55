// Fixed-layout fields of the object files and the report. Rounding works on the exact decimal
// expansion of the float, so a value that is exactly halfway (98.25 at one decimal) rounds away
// from zero instead of to even, and nothing depends on the C library's own rounding.
#include "text_io/fixed_layout.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

namespace rainobj {
namespace {

std::string stars(int width) {
  return std::string(static_cast<std::size_t>(width > 0 ? width : 0), '*');
}

// `text` right-justified in `width`, or asterisks when it is longer.
std::string justify_or_stars(const std::string& text, int width) {
  if (width <= 0) return std::string();
  const auto w = static_cast<std::size_t>(width);
  if (text.size() > w) return stars(width);
  return std::string(w - text.size(), ' ') + text;
}

// |value| rounded to `decimals`, for |value| < 2^32 and at most 8 decimals, in integers:
// |value| is M * 2^e with M < 2^24, so |value| * 10^decimals = M * 10^decimals * 2^e is exact in
// 64 bits (below 2^59) and the bits shifted out decide the rounding.
bool rounded_magnitude_exact(float value, int decimals, std::string& out) {
  constexpr std::uint64_t kPow10[] = {1,      10,      100,      1000,     10000,
                                      100000, 1000000, 10000000, 100000000};
  const float a = std::fabs(value);
  if (decimals > 8 || !(a < 4294967296.0f)) return false;
  int exponent = 0;
  const float fraction =
      std::frexp(a, &exponent);  // a = fraction * 2^exponent, 0.5 <= fraction < 1
  const auto m = static_cast<std::uint64_t>(fraction * 16777216.0f);  // exact: 24 bits
  const int e = exponent - 24;
  const std::uint64_t scaled = m * kPow10[decimals];
  std::uint64_t q = 0;
  if (e >= 0) {
    q = scaled << e;
  } else if (-e < 64) {
    const int s = -e;
    q = scaled >> s;
    const std::uint64_t rest = scaled & ((std::uint64_t{1} << s) - 1);
    if (rest >= (std::uint64_t{1} << (s - 1))) ++q;  // an exact half goes away from zero
  }  // else scaled < 2^51 is below half of 2^s: rounds to 0
  const std::uint64_t unit = kPow10[decimals];
  out = std::to_string(q / unit) + ".";
  if (decimals > 0) {
    const std::string frac = std::to_string(q % unit);
    out.append(static_cast<std::size_t>(decimals) - frac.size(), '0');
    out += frac;
  }
  return true;
}

// Digits of |value| with `decimals` digits after the point, rounded half away from zero.
// A float has at most 149 binary fraction digits, so 150 decimal places are its exact value:
// printf only pads there and never rounds.
std::string rounded_magnitude(float value, int decimals) {
  std::string exact;
  if (rounded_magnitude_exact(value, decimals, exact)) return exact;
  constexpr int kExactPlaces = 150;
  char buf[64 + kExactPlaces];
  const int n =
      std::snprintf(buf, sizeof buf, "%.*f", kExactPlaces, static_cast<double>(std::fabs(value)));
  std::string digits(buf, static_cast<std::size_t>(n > 0 ? n : 0));
  const std::size_t point = digits.find_first_not_of("0123456789");  // whatever the locale's point
  std::string int_part = digits.substr(0, point);
  std::string frac_part = digits.substr(point + 1, static_cast<std::size_t>(decimals));
  const bool round_up = digits[point + 1 + static_cast<std::size_t>(decimals)] >= '5';
  if (round_up) {
    // Carry through the fraction, then the integer part.
    int i = static_cast<int>(frac_part.size()) - 1;
    for (; i >= 0; --i) {
      if (frac_part[static_cast<std::size_t>(i)] != '9') {
        ++frac_part[static_cast<std::size_t>(i)];
        break;
      }
      frac_part[static_cast<std::size_t>(i)] = '0';
    }
    if (i < 0) {
      int j = static_cast<int>(int_part.size()) - 1;
      for (; j >= 0; --j) {
        if (int_part[static_cast<std::size_t>(j)] != '9') {
          ++int_part[static_cast<std::size_t>(j)];
          break;
        }
        int_part[static_cast<std::size_t>(j)] = '0';
      }
      if (j < 0) int_part.insert(int_part.begin(), '1');
    }
  }
  return int_part + "." + frac_part;
}

}  // namespace

std::string fixed_integer(long long value, int width) {
  return justify_or_stars(std::to_string(value), width);
}

std::string fixed_integer(float value, int width) {
  if (!std::isfinite(value)) return stars(width);
  const float t = std::trunc(value);
  // Every float of magnitude below 2^63 converts exactly; beyond it no field is wide enough.
  if (!(std::fabs(t) < 9.2233720368547758e18f)) return stars(width);
  return fixed_integer(static_cast<long long>(t), width);
}

std::string fixed_real(float value, int width, int decimals) {
  if (std::isnan(value)) return justify_or_stars("NaN", width);
  if (std::isinf(value)) {
    if (value > 0.0f) return justify_or_stars(width >= 8 ? "Infinity" : "Inf", width);
    return justify_or_stars(width >= 9 ? "-Infinity" : "-Inf", width);
  }
  if (decimals < 0) decimals = 0;
  if (decimals > 100) return stars(width);  // no field of this program comes near
  std::string text = rounded_magnitude(value, decimals);
  if (std::signbit(value)) text.insert(text.begin(), '-');
  return justify_or_stars(text, width);
}

std::string fixed_text(std::string_view text, int width) {
  if (width <= 0) return std::string();
  const auto w = static_cast<std::size_t>(width);
  if (text.size() >= w) return std::string(text.substr(0, w));
  return std::string(w - text.size(), ' ') + std::string(text);
}

}  // namespace rainobj
