// Shared pieces of the grid readers.
#include "grids/grid_selection.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "common/run_error.h"

namespace rainobj {

void throw_grid_error(std::string_view file, std::string_view problem) {
  throw RunError(std::string(file) + ": " + std::string(problem), RunError::Kind::kBadFormat);
}

namespace {

// How a C++ caller chooses, at the end of the refusal's message.
constexpr std::string_view kCppWayToChooseMember =
    " (GridOptions::member for one, rainobj::read_grid_members for all or some)";

}  // namespace

// The C++ way has to stay the very end of the message, because message_with_way_to_choose
// recognises it as a suffix and cuts it off to put another interface's wording there.
void throw_member_not_chosen(std::string_view file, std::string_view holds) {
  throw RunError(std::string(file) + ": " + std::string(holds) +
                     "; choose one member or read them all" + std::string(kCppWayToChooseMember),
                 RunError::Kind::kBadFormat, 0, RunError::Choice::kGridMember);
}

// Both conditions must hold before anything is cut: the error carries a choice and its message
// still ends in the C++ way. Text put in front of the message does no harm, since only the end is
// compared.
std::string message_with_way_to_choose(const RunError& error, std::string_view way) {
  std::string message = error.what();
  // A message that a caller has added to after the way keeps it.
  if (error.choice() == RunError::Choice::kNone || !message.ends_with(kCppWayToChooseMember)) {
    return message;
  }
  message.resize(message.size() - kCppWayToChooseMember.size());
  if (!way.empty()) message += " (" + std::string(way) + ")";
  return message;
}

void check_claimed_size(std::string_view file, std::string_view what, std::uint64_t nx,
                        std::uint64_t ny, std::uint64_t bytes_each, std::uint64_t max_input_bytes) {
  // Dividing the limit instead of multiplying the counts keeps nx * ny * bytes_each from wrapping
  // round in 64 bits and passing as small. With a limit of 1000 bytes and 4 bytes each, 250 values
  // fit, so ny = 10 allows nx up to 25. `bytes_each` must not be zero.
  const std::uint64_t most_values = max_input_bytes / bytes_each;
  // The test for zero comes first because ny is the divisor; an empty field claims nothing and
  // passes.
  if (ny == 0 || nx <= most_values / ny) return;
  throw RunError("cannot read " + std::string(file) + ": its " + std::string(what) + " of " +
                     std::to_string(nx) + (ny == 1 ? "" : " x " + std::to_string(ny)) +
                     " values (" + std::to_string(bytes_each) +
                     " bytes each) is larger than the "
                     "input size limit of " +
                     std::to_string(max_input_bytes) + " bytes",
                 RunError::Kind::kCannotRead, EFBIG);
}

// The result is not null-terminated, so the string is built from the end pointer. The shortest
// form of a double takes far less than 64 characters, which is why the error code is not looked
// at.
std::string number_text(double x) {
  char buf[64];
  const auto result = std::to_chars(buf, buf + sizeof buf, x);
  return std::string(buf, result.ptr);
}

std::string number_text(float x) {
  char buf[64];
  const auto result = std::to_chars(buf, buf + sizeof buf, x);
  return std::string(buf, result.ptr);
}

// Goes through the float's shortest text, because widening directly would carry the float's
// rounding error into the double. NaN and infinities come back as they are.
double decimal_value(float x) {
  if (!std::isfinite(x)) return x;
  const std::string text = number_text(x);
  return std::strtod(text.c_str(), nullptr);
}

namespace {

// x as digits x 10^-places, from its shortest text; empty when the digits reach 2^64 or the
// places pass 22 (beyond which 10^places is no exact double).
constexpr __int128 kLargeDigits = __int128{1} << 64;

// Stands for digits / 10^places, with the sign in `digits`. As scaled_decimal returns it, `places`
// lies between 0 and 22.
struct ScaledDecimal {
  __int128 digits = 0;
  int places = 0;
};

// Reads the digits as one whole number and counts those after the point, then lets the exponent
// shift the count. 113.45 gives digits 11345 and places 2; 1.5e-07 gives digits 15, fraction 1 and
// exponent -7, so places 8.
std::optional<ScaledDecimal> scaled_decimal(double x) {
  if (!std::isfinite(x)) return std::nullopt;
  const std::string text = number_text(x);
  ScaledDecimal d;
  int exponent = 0;
  int fraction = 0;
  int significant = 0;
  bool after_point = false;
  std::size_t k = text[0] == '-' ? 1 : 0;
  for (; k < text.size() && text[k] != 'e'; ++k) {
    if (text[k] == '.') {
      after_point = true;
      continue;
    }
    d.digits = d.digits * 10 + (text[k] - '0');
    // Leading zeros do not count, so 0.05 has one significant digit.
    if (d.digits != 0) ++significant;
    if (after_point) ++fraction;
  }
  if (k < text.size()) exponent = std::atoi(text.c_str() + k + 1);
  // 17 digits are enough to tell any double apart; a longer text is a large whole number written
  // out in full, which is left to the callers' double computation.
  if (significant > 17) return std::nullopt;
  d.places = fraction - exponent;
  // A negative count means trailing zeros the text left out: 2e+05 starts as digits 2 and places
  // -5 and ends as 200000 and 0. Testing before each multiplication keeps the digits below 2^64.
  for (; d.places < 0; ++d.places) {
    if (d.digits >= kLargeDigits / 10) return std::nullopt;
    d.digits *= 10;
  }
  if (d.places > 22) return std::nullopt;
  if (text[0] == '-') d.digits = -d.digits;
  return d;
}

// The digits at more places; from 2^64 on the value stays there, far beyond what a double
// holds exactly, so the callers fall back before any product can overflow.
__int128 scaled_to(const ScaledDecimal& d, int places) {
  __int128 v = d.digits;
  for (int p = d.places; p < places; ++p) {
    if (v >= kLargeDigits || v <= -kLargeDigits) return v < 0 ? -kLargeDigits : kLargeDigits;
    v *= 10;
  }
  return v;
}

// Whole numbers up to 2^53 convert to double without rounding, which the single division in the
// axis functions relies on.
constexpr __int128 kExactInDouble = __int128{1} << 53;

__int128 magnitude(__int128 x) { return x < 0 ? -x : x; }

double power_of_ten(int places) {
  double p = 1.0;
  for (int k = 0; k < places; ++k) p *= 10.0;  // exact up to 10^22
  return p;
}

}  // namespace

// Brings both decimals to the same number of places and adds them as whole numbers. For 10.025 and
// 0.1 that is 10025 and 100 at 3 places, so point 3 is 10325 / 1000 = 10.325.
std::vector<double> decimal_axis(double start, double step, std::size_t count) {
  std::vector<double> axis(count);
  const std::optional<ScaledDecimal> a = scaled_decimal(start);
  const std::optional<ScaledDecimal> b = scaled_decimal(step);
  // A count of zero must not get further, as count - 1 would wrap round; the loop at the end then
  // has nothing to do and the axis is empty.
  if (a && b && count > 0) {
    const int places = std::max(a->places, b->places);
    const __int128 first = scaled_to(*a, places);
    const __int128 increment = scaled_to(*b, places);
    const __int128 n = static_cast<__int128>(count - 1);
    // The sum bounds the numerator of every point, whatever the signs. The limit on n is tested
    // first so that the product fits in 128 bits.
    if (n < kExactInDouble && magnitude(first) + n * magnitude(increment) < kExactInDouble) {
      // Both operands are exact doubles: one division rounds the exact value once.
      const double scale = power_of_ten(places);
      for (std::size_t i = 0; i < count; ++i) {
        axis[i] = static_cast<double>(first + static_cast<__int128>(i) * increment) / scale;
      }
      return axis;
    }
  }
  // Each point is computed from its index, not from the point before, so rounding errors do not
  // add up along the axis.
  for (std::size_t i = 0; i < count; ++i) axis[i] = start + static_cast<double>(i) * step;
  return axis;
}

// Puts the whole formula over one denominator, n * 10^places, so that the step itself is never
// rounded. From 0.5 to 1 with 4 points: n = 3, from = 5, span = 5, denominator 30, and point 1 is
// (5 * 3 + 1 * 5) / 30 = 2/3.
std::vector<double> axis_between(double first, double last, std::size_t count) {
  // With one point there is no interval to divide by, and `last` is ignored.
  if (count < 2) return std::vector<double>(count, first);
  std::vector<double> axis(count);
  const std::optional<ScaledDecimal> a = scaled_decimal(first);
  const std::optional<ScaledDecimal> b = scaled_decimal(last);
  const __int128 n = static_cast<__int128>(count - 1);
  if (a && b && n < kExactInDouble) {  // below 2^53 points, no product below overflows
    const int places = std::max(a->places, b->places);
    const __int128 from = scaled_to(*a, places);
    const __int128 span = scaled_to(*b, places) - from;
    const double scale = power_of_ten(places);
    const __int128 denominator = n * static_cast<__int128>(scale);
    // Numerator and denominator must both be exact doubles, or the division would round a value
    // already rounded.
    if (n * (magnitude(from) + magnitude(span)) < kExactInDouble && denominator < kExactInDouble) {
      for (std::size_t i = 0; i < count; ++i) {
        axis[i] = static_cast<double>(from * n + static_cast<__int128>(i) * span) /
                  static_cast<double>(denominator);
      }
      return axis;
    }
  }
  const double step = (last - first) / static_cast<double>(count - 1);
  for (std::size_t i = 0; i < count; ++i) axis[i] = first + static_cast<double>(i) * step;
  // first + n * step may miss `last` by a rounding error, so the end point is set outright.
  axis[count - 1] = last;
  return axis;
}

std::string listed(const std::vector<std::string>& items, std::size_t limit) {
  std::string out;
  for (std::size_t i = 0; i < items.size() && i < limit; ++i) {
    if (i > 0) out += ", ";
    out += items[i];
  }
  if (items.size() > limit) out += ", ...";
  return out;
}

// Pairs the values by index alone: both grids must have the same axes in the same order, and
// `at_a` at least as many values as `at_b`.
void subtract_accumulation(Grid& at_b, const Grid& at_a, Warnings& warnings) {
  std::int64_t negative = 0;
  float lowest = 0.0f;
  for (std::size_t k = 0; k < at_b.values.size(); ++k) {
    float d = at_b.values[k] - at_a.values[k];  // NaN stays NaN
    // A comparison with NaN is false, so missing values are neither counted nor set to 0.0.
    if (d < 0.0f) {
      ++negative;
      lowest = std::min(lowest, d);
      d = 0.0f;
    }
    at_b.values[k] = d;
  }
  if (negative == 0) return;
  Warning w;
  w.kind = Warning::Kind::kNegativeAccumulation;
  w.file = at_b.name;
  w.count = negative;
  w.text = at_b.name + ": " + std::to_string(negative) +
           " accumulated differences were below 0.0 (lowest " + number_text(lowest) +
           ", packing noise) and were set to 0.0";
  warnings.add(std::move(w));
}

namespace {

// +1 increasing, -1 decreasing, 0 neither (a single coordinate counts as increasing).
int direction(const std::vector<double>& axis) {
  // Finiteness is checked before the size, so a lone NaN coordinate is refused too.
  for (double x : axis) {
    if (!std::isfinite(x)) return 0;
  }
  if (axis.size() < 2) return 1;
  const bool up = axis[1] > axis[0];
  for (std::size_t i = 1; i < axis.size(); ++i) {
    // The first pair sets the direction and each later pair must follow it; equal neighbours fail
    // either way.
    if (up ? !(axis[i] > axis[i - 1]) : !(axis[i] < axis[i - 1])) return 0;
  }
  return up ? 1 : -1;
}

}  // namespace

// Values are stored row by row, longitude i of latitude j at j * nx + i, and must number nx * ny.
// Both axes are checked before anything moves, so a grid that is refused is left unchanged.
void make_axes_increasing(Grid& grid) {
  const std::size_t nx = grid.lon.size();
  const std::size_t ny = grid.lat.size();
  const int dx = direction(grid.lon);
  const int dy = direction(grid.lat);
  if (dx == 0) throw_grid_error(grid.name, "the longitudes are not strictly monotonic and finite");
  if (dy == 0) throw_grid_error(grid.name, "the latitudes are not strictly monotonic and finite");
  if (dx < 0) {
    std::reverse(grid.lon.begin(), grid.lon.end());
    for (std::size_t j = 0; j < ny; ++j) {
      std::reverse(grid.values.begin() + static_cast<std::ptrdiff_t>(j * nx),
                   grid.values.begin() + static_cast<std::ptrdiff_t>((j + 1) * nx));
    }
  }
  if (dy < 0) {
    std::reverse(grid.lat.begin(), grid.lat.end());
    // Swaps whole rows from the outside in and stops halfway, since going on would swap them back.
    // With 5 rows, 0 and 4 then 1 and 3 change places and row 2 stays.
    for (std::size_t j = 0; j < ny / 2; ++j) {
      std::swap_ranges(grid.values.begin() + static_cast<std::ptrdiff_t>(j * nx),
                       grid.values.begin() + static_cast<std::ptrdiff_t>((j + 1) * nx),
                       grid.values.begin() + static_cast<std::ptrdiff_t>((ny - 1 - j) * nx));
    }
  }
}

// Only the word before the first blank counts, in any case, so "Hours since 1900-01-01" gives 1.
// Without a blank the whole text is the word.
double hours_per_unit(std::string_view units) {
  const std::size_t blank = units.find(' ');
  std::string word(units.substr(0, blank));
  for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (word == "hours" || word == "hour" || word == "h" || word == "hr" || word == "hrs") return 1.0;
  if (word == "days" || word == "day" || word == "d") return 24.0;
  if (word == "minutes" || word == "minute" || word == "min" || word == "mins") return 1.0 / 60.0;
  if (word == "seconds" || word == "second" || word == "s" || word == "sec" || word == "secs") {
    return 1.0 / 3600.0;
  }
  return 0.0;
}

}  // namespace rainobj
