// Plain decimals of a diamond 4 grid, read at memory speed. Exact by the free-format reader's
// own rule: a mantissa of at most 7 digits (below 2^24) and a power of ten up to 10^10 are both
// exact floats, so one division rounds the decimal correctly, as strtof would.
#include "grids/diamond4_values.h"

#include <cstdint>

namespace rainobj {
namespace {

constexpr float kPowers[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
constexpr int kMaxDigits = 7;
constexpr int kMaxFraction = 10;

bool is_separator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

bool read_plain_values(std::string_view text, std::size_t count, std::vector<float>& values) {
  // Each value takes a byte and all but the last a separator: a count beyond that cannot be
  // there, and is not allocated.
  if (count > text.size() / 2 + 1) return false;
  values.resize(count);
  const char* p = text.data();
  const char* const end = p + text.size();
  for (std::size_t k = 0; k < count; ++k) {
    while (p < end && is_separator(*p)) ++p;
    if (p == end) return false;
    bool negative = false;
    if (*p == '-' || *p == '+') {
      negative = *p == '-';
      ++p;
    }
    std::uint32_t m = 0;
    int digits = 0;
    int fraction = 0;
    while (p < end && *p >= '0' && *p <= '9') {
      m = m * 10 + static_cast<std::uint32_t>(*p - '0');
      ++digits;
      ++p;
      if (digits > kMaxDigits) return false;
    }
    if (p < end && *p == '.') {
      ++p;
      while (p < end && *p >= '0' && *p <= '9') {
        m = m * 10 + static_cast<std::uint32_t>(*p - '0');
        ++digits;
        ++fraction;
        ++p;
        if (digits > kMaxDigits || fraction > kMaxFraction) return false;
      }
    }
    if (digits == 0) return false;
    if (p < end && !is_separator(*p)) return false;  // an exponent, a comma, a star, a letter
    const float v = static_cast<float>(m) / kPowers[fraction];
    values[k] = negative ? -v : v;
  }
  while (p < end && is_separator(*p)) ++p;
  return p == end;  // more items: the free-format reader says how many and warns
}

}  // namespace rainobj
