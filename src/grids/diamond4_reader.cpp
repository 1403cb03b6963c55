// diamond 4: the text grid of this file family. Line 1 is "diamond 4" and a title; then, in free
// format, year, month, day, hour, lead, level, longitude step, latitude step, start and end
// longitude, start and end latitude, number of longitudes, number of latitudes, contour
// interval, start and end, smoothing, bold value; then the values, one latitude row after
// another from the start latitude, with line breaks anywhere. 9999.0 marks a missing value.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "grids/diamond4_values.h"
#include "grids/grid_readers.h"
#include "grids/grid_selection.h"
#include "text_io/free_format.h"

namespace rainobj {
namespace {

constexpr float kMissingMark = 9999.0f;

enum HeaderField {
  kYear,
  kMonth,
  kDay,
  kHour,
  kLead,
  kLevel,
  kLonStep,
  kLatStep,
  kLonStart,
  kLonEnd,
  kLatStart,
  kLatEnd,
  kLonCount,
  kLatCount,
  kContourInterval,
  kContourStart,
  kContourEnd,
  kSmoothing,
  kBold,
  kHeaderFields
};

// The title: line 1 after "diamond 4", as its bytes stand (often GBK).
std::string title_of(const std::string& bytes) {
  const std::size_t four = bytes.find('4');
  std::size_t begin = four == std::string::npos ? bytes.size() : four + 1;
  std::size_t end = bytes.find_first_of("\r\n", begin);
  if (end == std::string::npos) end = bytes.size();
  while (begin < end && (bytes[begin] == ' ' || bytes[begin] == '\t')) ++begin;
  while (end > begin && (bytes[end - 1] == ' ' || bytes[end - 1] == '\t')) --end;
  return bytes.substr(begin, end - begin);
}

// A count of the header: a whole number from 1 up.
std::size_t count_of(float x, const std::string& name, const char* what) {
  if (!(x >= 1.0f && x <= 1.0e8f) || x != std::floor(x)) {
    throw_grid_error(name, std::string("the number of ") + what +
                               " is not a whole number from 1: " + number_text(x));
  }
  return static_cast<std::size_t>(x);
}

// The coordinates of one axis from its start, end and step, after checking that the count
// agrees with them within half a step.
std::vector<double> axis_of(float start_f, float end_f, float step_f, std::size_t count,
                            const std::string& name, const char* what, bool build) {
  const double start = decimal_value(start_f);
  const double end = decimal_value(end_f);
  const double step = decimal_value(step_f);
  const std::string extent =
      number_text(start_f) + " to " + number_text(end_f) + " by " + number_text(step_f);
  if (!std::isfinite(start) || !std::isfinite(end) || !std::isfinite(step)) {
    throw_grid_error(name, std::string("the ") + what + " extent is not finite: " + extent);
  }
  if (count > 1) {
    const double implied =
        step == 0.0 ? std::numeric_limits<double>::infinity() : (end - start) / step + 1.0;
    if (!(std::fabs(implied - static_cast<double>(count)) <= 0.5)) {
      throw_grid_error(name, std::to_string(count) + " " + what + "s do not agree with " + extent +
                                 " (which give " +
                                 (std::isfinite(implied) && implied > 0.0
                                      ? number_text(std::round(implied * 100.0) / 100.0)
                                      : std::string("none")) +
                                 ")");
    }
  }
  if (!build) return {};
  return decimal_axis(start, step, count);
}

std::string full_year(float year) {
  if (year >= 0.0f && year < 100.0f && year == std::floor(year)) {
    const int y = static_cast<int>(year);
    return std::to_string(y >= 50 ? 1900 + y : 2000 + y);
  }
  return number_text(year);
}

std::string two_digits(float x) {
  if (x >= 0.0f && x < 10.0f && x == std::floor(x)) return "0" + number_text(x);
  return number_text(x);
}

}  // namespace

Grid read_diamond4_grid(std::string bytes, const std::string& name, const GridOptions& options,
                        std::uint64_t max_input_bytes, Warnings& warnings) {
  if (!options.variable.empty() || !options.time.empty() || options.step || options.accumulation) {
    throw_grid_error(name,
                     "a diamond 4 file holds one field: variable, time, step and "
                     "accumulation do not apply to it");
  }
  Grid grid;
  grid.name = name;
  grid.variable = title_of(bytes);

  FreeFormatReader in(std::move(bytes), name);
  std::string first_item(10, ' ');
  in.read_text_item(first_item);  // "diamond", and the rest of line 1
  std::array<float, kHeaderFields> h{};
  const int header_status = in.read_record(h);
  if (header_status != kReadOk) {
    throw_grid_error(name, header_status < 0 ? "the file ends inside the diamond 4 header (" +
                                                   std::to_string(in.record_count()) + " of its " +
                                                   std::to_string(kHeaderFields) + " numbers)"
                                             : "line " + std::to_string(in.line_number()) +
                                                   ": item \"" + std::string(in.bad_item()) +
                                                   "\" of the diamond 4 header is not a number");
  }
  for (float x : h) {
    if (!std::isfinite(x))
      throw_grid_error(name, "the diamond 4 header holds a value that is not finite");
  }
  const float contour_end = h[kContourEnd];
  if (contour_end == -1.0f || contour_end == -2.0f || contour_end == -3.0f) {
    throw_grid_error(name, "is a projected diamond 4 grid (contour end " +
                               number_text(contour_end) +
                               "); only latitude/longitude grids are read");
  }
  const std::size_t nlon = count_of(h[kLonCount], name, "longitudes");
  const std::size_t nlat = count_of(h[kLatCount], name, "latitudes");
  // Checked now, built once the values are read: a header may promise more points than the
  // file could hold.
  axis_of(h[kLonStart], h[kLonEnd], h[kLonStep], nlon, name, "longitude", false);
  axis_of(h[kLatStart], h[kLatEnd], h[kLatStep], nlat, name, "latitude", false);
  grid.time = full_year(h[kYear]) + "-" + two_digits(h[kMonth]) + "-" + two_digits(h[kDay]) + "T" +
              two_digits(h[kHour]) + ":00 +" + number_text(h[kLead]) + " h";

  const std::size_t expected = nlon * nlat;
  // Repeat forms ("100*0.0") give more values than the file has bytes, so the file's size does
  // not bound them: the values the header claims may take no more memory than an input file.
  if (static_cast<double>(expected) * sizeof(float) > static_cast<double>(max_input_bytes)) {
    throw_grid_error(name, "its header gives " + std::to_string(nlon) + " x " +
                               std::to_string(nlat) + " = " + std::to_string(expected) +
                               " values (" + std::to_string(expected * sizeof(float)) +
                               " bytes), more than the input size limit of " +
                               std::to_string(max_input_bytes) + " bytes");
  }
  const std::string_view rest = std::string_view(in.text()).substr(in.offset());
  if (!read_plain_values(rest, expected, grid.values)) {
    // Everything else (repeat forms, exponents, commas, too few or too many values, a bad item)
    // goes through the free-format reader. Room for one value more shows whether there are
    // more.
    std::vector<float> values(expected + 1, std::numeric_limits<float>::quiet_NaN());
    const int status = in.read_record(values);
    const std::size_t found = in.record_count();
    if (found < expected) {
      if (status > 0) {
        throw_grid_error(name, "line " + std::to_string(in.line_number()) + ": item \"" +
                                   std::string(in.bad_item()) + "\" is not a number (after " +
                                   std::to_string(found) + " of " + std::to_string(expected) +
                                   " values)");
      }
      throw_grid_error(name, "holds " + std::to_string(found) + " values; its header gives " +
                                 std::to_string(nlon) + " x " + std::to_string(nlat) + " = " +
                                 std::to_string(expected));
    }
    values.resize(expected);
    grid.values = std::move(values);
    if (status == kReadOk || status > 0) {
      Warning w;
      w.kind = Warning::Kind::kGridExtraValues;
      w.file = name;
      w.line = in.line_number();
      w.count = static_cast<std::int64_t>(expected);
      w.text = name + ": line " + std::to_string(w.line) + ": more than the " +
               std::to_string(expected) + " values of its header; the rest is ignored";
      warnings.add(std::move(w));
    }
  }
  for (float& v : grid.values) {
    if (v == kMissingMark) v = std::numeric_limits<float>::quiet_NaN();
  }
  grid.lon = axis_of(h[kLonStart], h[kLonEnd], h[kLonStep], nlon, name, "longitude", true);
  grid.lat = axis_of(h[kLatStart], h[kLatEnd], h[kLatStep], nlat, name, "latitude", true);
  return grid;
}

}  // namespace rainobj
