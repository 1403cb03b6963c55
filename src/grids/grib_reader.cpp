// GRIB editions 1 and 2 through ecCodes, on the bytes already read. Regular latitude/longitude
// grids only, in any scanning direction; the message is chosen by shortName and step (hours);
// points the bitmap leaves out are missing.
#include <eccodes.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <set>
#include <vector>

#include "grids/grid_readers.h"
#include "grids/grid_selection.h"

namespace rainobj {
namespace {

struct HandleDeleter {
  void operator()(codes_handle* h) const { codes_handle_delete(h); }
};
using Handle = std::unique_ptr<codes_handle, HandleDeleter>;

struct Message {
  Handle handle;
  std::string short_name;
  double step = 0.0;  // end of the step range, hours
  int number = 0;     // 1-based, in file order
};

std::string string_key(codes_handle* h, const char* key) {
  char buf[256] = {};
  std::size_t length = sizeof buf;
  if (codes_get_string(h, key, buf, &length) != CODES_SUCCESS) return {};
  return buf;
}

long long_key(codes_handle* h, const std::string& name, const char* key) {
  long v = 0;
  const int status = codes_get_long(h, key, &v);
  if (status != CODES_SUCCESS) {
    throw_grid_error(name, std::string("GRIB key ") + key + ": " + codes_get_error_message(status));
  }
  return v;
}

double double_key(codes_handle* h, const std::string& name, const char* key) {
  double v = 0.0;
  const int status = codes_get_double(h, key, &v);
  if (status != CODES_SUCCESS) {
    throw_grid_error(name, std::string("GRIB key ") + key + ": " + codes_get_error_message(status));
  }
  return v;
}

// GRIB holds angles as integers (micro-degrees in edition 2, milli-degrees in 1); their decimal
// value, as a text grid or a NetCDF file would hold it.
double degrees(double x) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6f", x);
  return std::strtod(buf, nullptr);
}

std::vector<Message> read_messages(std::string& bytes, const std::string& name) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(fmemopen(bytes.data(), bytes.size(), "rb"),
                                                     &std::fclose);
  if (!in) throw_grid_error(name, "cannot be opened as GRIB");
  std::vector<Message> messages;
  for (;;) {
    int status = 0;
    codes_handle* h = codes_handle_new_from_file(nullptr, in.get(), PRODUCT_GRIB, &status);
    if (h == nullptr) {
      if (status != CODES_SUCCESS && status != CODES_END_OF_FILE) {
        throw_grid_error(name, "GRIB message " + std::to_string(messages.size() + 1) +
                                   " cannot be read: " + codes_get_error_message(status));
      }
      break;
    }
    Message m;
    m.handle.reset(h);
    m.number = static_cast<int>(messages.size()) + 1;
    m.short_name = string_key(h, "shortName");
    // The step in hours whatever unit the message uses.
    codes_set_string(h, "stepUnits", "h", nullptr);
    double step = 0.0;
    if (codes_get_double(h, "endStep", &step) != CODES_SUCCESS) step = 0.0;
    m.step = step;
    messages.push_back(std::move(m));
  }
  if (messages.empty()) throw_grid_error(name, "holds no GRIB message");
  return messages;
}

Grid decode(const Message& m, const std::string& name) {
  codes_handle* h = m.handle.get();
  const std::string where = "GRIB message " + std::to_string(m.number);
  const std::string grid_type = string_key(h, "gridType");
  if (grid_type != "regular_ll") {
    throw_grid_error(name, where + " is on a " + (grid_type.empty() ? "unknown" : grid_type) +
                               " grid; only regular_ll (latitude/longitude) grids are read");
  }
  const long ni = long_key(h, name, "Ni");
  const long nj = long_key(h, name, "Nj");
  if (ni < 1 || nj < 1) throw_grid_error(name, where + " has no points");
  if (long_key(h, name, "alternativeRowScanning") != 0) {
    throw_grid_error(name, where + " scans alternate rows in opposite directions; not read");
  }
  const bool i_negative = long_key(h, name, "iScansNegatively") != 0;
  const bool j_consecutive = long_key(h, name, "jPointsAreConsecutive") != 0;
  // The points come from the first and last points and the counts: the increments may be
  // rounded (1/12 degree is 0.083 in edition 1) and are not needed.
  const double lon0 = degrees(double_key(h, name, "longitudeOfFirstGridPointInDegrees"));
  const double lat0 = degrees(double_key(h, name, "latitudeOfFirstGridPointInDegrees"));
  double lon1 = degrees(double_key(h, name, "longitudeOfLastGridPointInDegrees"));
  const double lat1 = degrees(double_key(h, name, "latitudeOfLastGridPointInDegrees"));
  // Scanning across the meridian of the first point: the last longitude lies a turn further.
  if (!i_negative && lon1 < lon0) lon1 += 360.0;
  if (i_negative && lon1 > lon0) lon1 -= 360.0;

  Grid grid;
  grid.name = name;
  grid.variable = m.short_name;
  grid.units = string_key(h, "units");
  grid.time = string_key(h, "dataDate") + " " + string_key(h, "dataTime") + " +" +
              number_text(m.step) + " h";
  grid.lon = axis_between(lon0, lon1, static_cast<std::size_t>(ni));
  grid.lat = axis_between(lat0, lat1, static_cast<std::size_t>(nj));

  std::size_t size = 0;
  codes_get_size(h, "values", &size);
  const std::size_t n = static_cast<std::size_t>(ni) * static_cast<std::size_t>(nj);
  if (size != n) {
    throw_grid_error(name, where + " holds " + std::to_string(size) + " values for " +
                               std::to_string(ni) + " x " + std::to_string(nj) + " points");
  }
  std::vector<double> values(n);
  int status = codes_get_double_array(h, "values", values.data(), &size);
  if (status != CODES_SUCCESS) {
    throw_grid_error(name, where + " values: " + codes_get_error_message(status));
  }
  std::vector<long> bitmap;
  long bitmap_present = 0;
  if (codes_get_long(h, "bitmapPresent", &bitmap_present) == CODES_SUCCESS && bitmap_present) {
    bitmap.resize(n);
    std::size_t bits = n;
    status = codes_get_long_array(h, "bitmap", bitmap.data(), &bits);
    if (status != CODES_SUCCESS || bits != n) {
      throw_grid_error(name, where + " bitmap cannot be read");
    }
  }
  grid.values.resize(n);
  const std::size_t nx = static_cast<std::size_t>(ni);
  const std::size_t ny = static_cast<std::size_t>(nj);
  for (std::size_t k = 0; k < n; ++k) {
    // Point k of the message: i fastest unless the j points are consecutive.
    const std::size_t i = j_consecutive ? k / ny : k % nx;
    const std::size_t j = j_consecutive ? k % ny : k / nx;
    const bool missing = !bitmap.empty() && bitmap[k] == 0;
    grid.values[j * nx + i] =
        missing ? std::numeric_limits<float>::quiet_NaN() : static_cast<float>(values[k]);
  }
  return grid;
}

}  // namespace

Grid read_grib_grid(std::string& bytes, const std::string& name, const GridOptions& options,
                    Warnings& warnings) {
  if (!options.time.empty()) {
    throw_grid_error(name, "a time selects NetCDF fields; a GRIB message is chosen by step");
  }
  std::vector<Message> messages = read_messages(bytes, name);
  std::set<std::string> names;
  for (const Message& m : messages) names.insert(m.short_name);
  std::string variable = options.variable;
  if (variable.empty()) {
    if (names.size() != 1) {
      throw_grid_error(name, "holds " + std::to_string(names.size()) +
                                 " variables; name one by its shortName: " +
                                 listed(std::vector<std::string>(names.begin(), names.end())));
    }
    variable = *names.begin();
    Warning w;
    w.kind = Warning::Kind::kGridChoice;
    w.file = name;
    w.item = variable;
    w.text = name + ": no variable named; reading '" + variable + "', its only shortName";
    warnings.add(std::move(w));
  } else if (names.count(variable) == 0) {
    throw_grid_error(name, "has no GRIB message of shortName '" + variable + "'; its shortNames: " +
                               listed(std::vector<std::string>(names.begin(), names.end())));
  }
  std::vector<const Message*> of_variable;
  std::vector<std::string> steps;
  for (const Message& m : messages) {
    if (m.short_name != variable) continue;
    of_variable.push_back(&m);
    steps.push_back(number_text(m.step));
  }
  const auto at_step = [&](double step) -> const Message* {
    const Message* found = nullptr;
    for (const Message* m : of_variable) {
      if (m->step != step) continue;
      if (found != nullptr) {
        throw_grid_error(name, "holds several messages of " + variable + " at step " +
                                   number_text(step) + " h (messages " + std::to_string(found->number) +
                                   " and " + std::to_string(m->number) + ")");
      }
      found = m;
    }
    return found;
  };
  const auto need_step = [&](double step) -> const Message& {
    const Message* m = at_step(step);
    if (m == nullptr) {
      throw_grid_error(name, "has no message of " + variable + " at step " + number_text(step) +
                                 " h; its steps: " + listed(steps));
    }
    return *m;
  };

  if (options.accumulation) {
    if (options.step) throw_grid_error(name, "give a step or an accumulation, not both");
    Grid at_b = decode(need_step(options.accumulation->to_hours), name);
    // Nothing has accumulated at the run's start: a file may leave step 0 out.
    if (options.accumulation->from_hours == 0.0 && at_step(0.0) == nullptr) return at_b;
    const Grid at_a = decode(need_step(options.accumulation->from_hours), name);
    if (at_a.lon != at_b.lon || at_a.lat != at_b.lat) {
      throw_grid_error(name, "the messages at steps " + number_text(options.accumulation->from_hours) +
                                 " and " + number_text(options.accumulation->to_hours) +
                                 " h lie on different grids");
    }
    subtract_accumulation(at_b, at_a, warnings);
    return at_b;
  }
  if (options.step) return decode(need_step(*options.step), name);
  if (of_variable.size() != 1) {
    throw_grid_error(name, "holds " + std::to_string(of_variable.size()) + " messages of " +
                               variable + "; choose one by step (hours): " + listed(steps));
  }
  return decode(*of_variable[0], name);
}

}  // namespace rainobj
