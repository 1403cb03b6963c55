// NetCDF grids (classic and NetCDF-4) through the NetCDF C library, opened on the bytes already
// read. Coordinates are found by their CF attributes (units degrees_north / degrees_east,
// standard_name, axis) before their names (lat, latitude, lon, longitude); a variable is a
// field when its last two dimensions are the latitude and the longitude (either order), and
// every other dimension has length 1 but the time, which the options select, and the members
// of an ensemble (a member, realization, number or ensemble dimension).
//
// NetCDF-C and the HDF5 library under it are not thread-safe: every sequence of their calls,
// from opening a file to closing it, runs under one lock of the process, so grids may be read
// from several threads at once (the lock lives here, with the only code that calls them).
#include <dlfcn.h>
#include <netcdf.h>
#include <netcdf_mem.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "grids/grid_readers.h"
#include "grids/grid_selection.h"

namespace rainobj {
namespace {

std::mutex netcdf_library_lock;

// HDF5 keeps its error printing per thread, and NetCDF-C turns it off only in the thread that
// first opens a NetCDF-4 file: any other thread would print an HDF5-DIAG trace for every
// attribute NetCDF-C looks for and the file lacks. Turned off in each thread that reads,
// through the HDF5 that NetCDF-C loaded (looked up from it, so no library is linked for it).
void quiet_hdf5_in_this_thread() {
  thread_local bool quiet = false;
  if (quiet) return;
  quiet = true;
  using SetAuto = int (*)(std::int64_t stack, void* print, void* data);  // H5Eset_auto2
  static const SetAuto set_auto = []() -> SetAuto {
    Dl_info netcdf{};
    if (dladdr(reinterpret_cast<void*>(&nc_open_mem), &netcdf) == 0 ||
        netcdf.dli_fname == nullptr) {
      return nullptr;
    }
    void* library = dlopen(netcdf.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
    return library == nullptr ? nullptr : reinterpret_cast<SetAuto>(dlsym(library, "H5Eset_auto2"));
  }();
  if (set_auto != nullptr) set_auto(0 /* H5E_DEFAULT */, nullptr, nullptr);
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

class NetcdfFile {
 public:
  NetcdfFile(std::string& bytes, const std::string& name) : name_(name) {
    const int status = nc_open_mem(name.c_str(), NC_NOWRITE, bytes.size(), bytes.data(), &id_);
    if (status != NC_NOERR)
      throw_grid_error(name, std::string("cannot be read as NetCDF: ") + nc_strerror(status));
  }
  ~NetcdfFile() { nc_close(id_); }
  NetcdfFile(const NetcdfFile&) = delete;
  NetcdfFile& operator=(const NetcdfFile&) = delete;

  int id() const { return id_; }
  const std::string& name() const { return name_; }
  void check(int status, const std::string& what) const {
    if (status != NC_NOERR) throw_grid_error(name_, what + ": " + nc_strerror(status));
  }

  // A text attribute, of characters or (NetCDF-4) one string.
  std::optional<std::string> text_attribute(int var, const char* attribute) const {
    nc_type type = 0;
    std::size_t length = 0;
    if (nc_inq_att(id_, var, attribute, &type, &length) != NC_NOERR) return std::nullopt;
    std::string value;
    if (type == NC_CHAR) {
      value.resize(length);
      if (length > 0) check(nc_get_att_text(id_, var, attribute, value.data()), attribute);
    } else if (type == NC_STRING && length == 1) {
      char* text = nullptr;
      check(nc_get_att_string(id_, var, attribute, &text), attribute);
      value = text == nullptr ? "" : text;
      nc_free_string(1, &text);
    } else {
      return std::nullopt;
    }
    while (!value.empty() && (value.back() == '\0' || value.back() == ' ')) value.pop_back();
    return value;
  }
  std::optional<double> number_attribute(int var, const char* attribute) const {
    nc_type type = 0;
    std::size_t length = 0;
    if (nc_inq_att(id_, var, attribute, &type, &length) != NC_NOERR || type == NC_CHAR ||
        type == NC_STRING || length < 1) {
      return std::nullopt;
    }
    std::vector<double> values(length);
    check(nc_get_att_double(id_, var, attribute, values.data()), attribute);
    return values[0];
  }
  std::string var_name(int var) const {
    char buf[NC_MAX_NAME + 1] = {};
    check(nc_inq_varname(id_, var, buf), "variable name");
    return buf;
  }
  std::vector<int> dims(int var) const {
    int ndims = 0;
    check(nc_inq_varndims(id_, var, &ndims), "dimensions");
    std::vector<int> out(static_cast<std::size_t>(ndims));
    if (ndims > 0) check(nc_inq_vardimid(id_, var, out.data()), "dimensions");
    return out;
  }
  std::size_t dim_length(int dim) const {
    std::size_t length = 0;
    check(nc_inq_dimlen(id_, dim, &length), "dimension length");
    return length;
  }
  std::string dim_name(int dim) const {
    char buf[NC_MAX_NAME + 1] = {};
    check(nc_inq_dimname(id_, dim, buf), "dimension name");
    return buf;
  }
  nc_type var_type(int var) const {
    nc_type type = 0;
    check(nc_inq_vartype(id_, var, &type), "variable type");
    return type;
  }
  // A 1-D variable whole, in double; float values as the decimals they were written as.
  std::vector<double> coordinate(int var) const {
    const std::vector<int> d = dims(var);
    std::vector<double> values(dim_length(d[0]));
    if (var_type(var) == NC_FLOAT) {
      std::vector<float> f(values.size());
      check(nc_get_var_float(id_, var, f.data()), "variable " + var_name(var));
      for (std::size_t i = 0; i < f.size(); ++i) values[i] = decimal_value(f[i]);
    } else {
      check(nc_get_var_double(id_, var, values.data()), "variable " + var_name(var));
    }
    return values;
  }

 private:
  std::string name_;
  int id_ = -1;
};

enum class Axis { kNone, kLat, kLon };

Axis axis_of_units(const std::string& units) {
  const std::string u = lower(units);
  if (u == "degrees_north" || u == "degree_north" || u == "degrees_n" || u == "degree_n" ||
      u == "degreesn" || u == "degreen") {
    return Axis::kLat;
  }
  if (u == "degrees_east" || u == "degree_east" || u == "degrees_e" || u == "degree_e" ||
      u == "degreese" || u == "degreee") {
    return Axis::kLon;
  }
  return Axis::kNone;
}

// What says that a 1-D variable is a latitude or a longitude, weakest first: where several
// variables claim an axis, the strongest claim wins (units over an axis attribute).
enum class Evidence { kNone, kName, kAxis, kStandardName, kUnits };

struct Claim {
  Axis axis = Axis::kNone;
  Evidence evidence = Evidence::kNone;
};

Claim claim_of(const NetcdfFile& nc, int var) {
  const Axis by_units = axis_of_units(nc.text_attribute(var, "units").value_or(""));
  if (by_units != Axis::kNone) return {by_units, Evidence::kUnits};
  const std::string standard = lower(nc.text_attribute(var, "standard_name").value_or(""));
  if (standard == "latitude") return {Axis::kLat, Evidence::kStandardName};
  if (standard == "longitude") return {Axis::kLon, Evidence::kStandardName};
  const std::string axis = lower(nc.text_attribute(var, "axis").value_or(""));
  if (axis == "y") return {Axis::kLat, Evidence::kAxis};
  if (axis == "x") return {Axis::kLon, Evidence::kAxis};
  const std::string n = lower(nc.var_name(var));
  if (n == "lat" || n == "latitude") return {Axis::kLat, Evidence::kName};
  if (n == "lon" || n == "longitude") return {Axis::kLon, Evidence::kName};
  return {};
}

// A coordinate taken by its axis attribute or its name must still be one in degrees: a
// projected grid's x and y (metres, axis X and Y) or a rotated grid's grid_longitude are not
// longitudes, and reading them as such would put the field anywhere. Refused, saying why.
void check_in_degrees(const NetcdfFile& nc, int var, Axis axis) {
  const std::string units = nc.text_attribute(var, "units").value_or("");
  const std::string standard = nc.text_attribute(var, "standard_name").value_or("");
  const std::string u = lower(units);
  const bool units_ok = u.empty() || u == "degrees" || u == "degree" || axis_of_units(u) == axis;
  const std::string s = lower(standard);
  const bool standard_ok = s.empty() || s == (axis == Axis::kLat ? "latitude" : "longitude");
  if (units_ok && standard_ok) return;
  std::string given = "units \"" + units + "\"";
  if (!standard.empty()) given += ", standard_name \"" + standard + "\"";
  throw_grid_error(nc.name(), "coordinate " + nc.var_name(var) + " is not a " +
                                  (axis == Axis::kLat ? "latitude" : "longitude") +
                                  " in degrees (" + given +
                                  "): projected, rotated and "
                                  "curvilinear grids are not read; a grid is read on 1-D "
                                  "latitude and longitude in degrees_north / degrees_east "
                                  "(regrid the field to them first)");
}

struct Coordinates {
  int lat_var = -1;
  int lon_var = -1;
  int lat_dim = -1;
  int lon_dim = -1;
};

Coordinates find_coordinates(const NetcdfFile& nc) {
  int nvars = 0;
  nc.check(nc_inq_nvars(nc.id(), &nvars), "variables");
  Coordinates c;
  Evidence lat_evidence = Evidence::kNone;
  Evidence lon_evidence = Evidence::kNone;
  std::vector<std::string> two_d;  // latitudes or longitudes on more than one dimension
  for (int v = 0; v < nvars; ++v) {
    const std::vector<int> d = nc.dims(v);
    if (d.size() != 1) {
      const Axis by_units = axis_of_units(nc.text_attribute(v, "units").value_or(""));
      if (d.size() >= 2 && by_units != Axis::kNone) two_d.push_back(nc.var_name(v));
      continue;
    }
    const Claim claim = claim_of(nc, v);
    if (claim.axis == Axis::kLat && claim.evidence > lat_evidence) {
      c.lat_var = v, c.lat_dim = d[0], lat_evidence = claim.evidence;
    }
    if (claim.axis == Axis::kLon && claim.evidence > lon_evidence) {
      c.lon_var = v, c.lon_dim = d[0], lon_evidence = claim.evidence;
    }
  }
  if (c.lat_var < 0 || c.lon_var < 0) {
    std::string problem = std::string("has no ") + (c.lat_var < 0 ? "latitude" : "longitude") +
                          " coordinate (a 1-D variable with units degrees_north / "
                          "degrees_east, or named lat / lon)";
    if (!two_d.empty()) {
      problem += "; its " + listed(two_d) +
                 " lie on 2-D grids: curvilinear and projected grids "
                 "are not read";
    }
    throw_grid_error(nc.name(), problem);
  }
  check_in_degrees(nc, c.lat_var, Axis::kLat);
  check_in_degrees(nc, c.lon_var, Axis::kLon);
  return c;
}

// Fields: variables whose last two dimensions are latitude and longitude.
std::vector<int> fields(const NetcdfFile& nc, const Coordinates& c) {
  int nvars = 0;
  nc.check(nc_inq_nvars(nc.id(), &nvars), "variables");
  std::vector<int> out;
  for (int v = 0; v < nvars; ++v) {
    const std::vector<int> d = nc.dims(v);
    if (d.size() < 2) continue;
    const int a = d[d.size() - 2];
    const int b = d[d.size() - 1];
    if ((a == c.lat_dim && b == c.lon_dim) || (a == c.lon_dim && b == c.lat_dim)) out.push_back(v);
  }
  return out;
}

// ---- Times ----

// Days from 1970-01-01 of a proleptic Gregorian date.
long long days_from_civil(long long y, unsigned m, unsigned d) {
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

// Hours since 1970-01-01T00 of "YYYY-MM-DD[(T| )HH[:MM[:SS]]][Z]"; empty when it is not one.
std::optional<double> iso_hours(std::string_view text) {
  std::vector<double> parts;
  std::size_t p = 0;
  while (p < text.size() && parts.size() < 6) {
    std::size_t q = p;
    while (q < text.size() && (std::isdigit(static_cast<unsigned char>(text[q])) || text[q] == '.'))
      ++q;
    if (q == p) return std::nullopt;
    parts.push_back(std::strtod(std::string(text.substr(p, q - p)).c_str(), nullptr));
    if (q == text.size()) break;
    const char sep = text[q];
    const std::size_t n = parts.size();
    const bool ok = (n <= 2 && sep == '-') || (n == 3 && (sep == 'T' || sep == ' ')) ||
                    (n >= 4 && n <= 5 && sep == ':');
    if (!ok) {
      if ((sep == 'Z' || sep == 'z') && q + 1 == text.size() && n >= 3) break;
      return std::nullopt;
    }
    p = q + 1;
  }
  if (parts.size() < 3) return std::nullopt;
  const double month = parts[1];
  const double day = parts[2];
  if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
  parts.resize(6, 0.0);
  return static_cast<double>(days_from_civil(static_cast<long long>(parts[0]),
                                             static_cast<unsigned>(month),
                                             static_cast<unsigned>(day))) *
             24.0 +
         parts[3] + parts[4] / 60.0 + parts[5] / 3600.0;
}

std::string iso_text(double hours_since_epoch) {
  const long long seconds = std::llround(hours_since_epoch * 3600.0);
  long long days = seconds / 86400;
  long long rest = seconds % 86400;
  if (rest < 0) rest += 86400, --days;
  // civil_from_days
  days += 719468;
  const long long era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(days - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  const long long y = static_cast<long long>(yoe) + era * 400 + (m <= 2);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02lld:%02lld", y, m, d, rest / 3600,
                rest % 3600 / 60);
  return buf;
}

// The time axis of a field: the values of its coordinate variable in hours, from the start of
// the units ("hours since 2017-03-29 08:00") and from 1970 when the start reads as a date.
struct TimeAxis {
  std::string dim_name;
  std::size_t length = 0;
  std::vector<double> hours;           // empty without a coordinate in a time unit
  std::optional<double> epoch_offset;  // hours from 1970 of the units' start
  std::string text(std::size_t k) const {
    if (hours.empty()) return std::to_string(k);
    if (epoch_offset) return iso_text(*epoch_offset + hours[k]);
    return number_text(hours[k]) + " h";
  }
  // The times as a message lists them (the first few of a long axis); `in_hours`: hours only.
  std::string listed_texts(bool in_hours = false) const {
    std::vector<std::string> shown;
    for (std::size_t k = 0; k < length && k <= kListedTimes; ++k) {
      shown.push_back(in_hours ? number_text(hours[k]) : text(k));
    }
    return listed(shown, kListedTimes);
  }
  static constexpr std::size_t kListedTimes = 20;
};

TimeAxis time_axis(const NetcdfFile& nc, int dim, std::uint64_t max_input_bytes) {
  TimeAxis t;
  t.dim_name = nc.dim_name(dim);
  t.length = nc.dim_length(dim);
  int var = -1;
  if (nc_inq_varid(nc.id(), t.dim_name.c_str(), &var) != NC_NOERR) return t;
  if (nc.dims(var).size() != 1) return t;
  const std::string units = nc.text_attribute(var, "units").value_or("");
  const double per_unit = hours_per_unit(units);
  if (per_unit == 0.0) return t;
  check_claimed_size(nc.name(), t.dim_name + " coordinate", t.length, 1, sizeof(double),
                     max_input_bytes);
  std::vector<double> raw(t.length);
  nc.check(nc_get_var_double(nc.id(), var, raw.data()), "variable " + t.dim_name);
  t.hours.resize(t.length);
  for (std::size_t k = 0; k < t.length; ++k) t.hours[k] = raw[k] * per_unit;
  const std::size_t since = lower(units).find(" since ");
  const std::string calendar = lower(nc.text_attribute(var, "calendar").value_or("standard"));
  if (since != std::string::npos &&
      (calendar == "standard" || calendar == "gregorian" || calendar == "proleptic_gregorian")) {
    std::string start = units.substr(since + 7);
    while (!start.empty() && start.front() == ' ') start.erase(0, 1);
    // "2017-03-29 08:00:00 UTC", "2017-3-29 8:0:0.0"
    const std::size_t utc = start.find(" UTC");
    if (utc != std::string::npos) start.erase(utc);
    t.epoch_offset = iso_hours(start);
  }
  return t;
}

bool is_index(std::string_view text) {
  if (text.empty() || text.size() > 9) return false;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// The index of the time `wanted` (an index or an ISO time).
std::size_t select_time(const NetcdfFile& nc, const TimeAxis& t, const std::string& wanted,
                        const std::string& variable) {
  if (is_index(wanted)) {
    const std::size_t k = std::stoul(wanted);
    if (k >= t.length) {
      throw_grid_error(nc.name(), "variable " + variable + " has " + std::to_string(t.length) +
                                      " " + t.dim_name + " values; index " + wanted +
                                      " is beyond them (indices count from 0)");
    }
    return k;
  }
  const std::optional<double> h = iso_hours(wanted);
  if (!h) {
    throw_grid_error(nc.name(),
                     "time '" + wanted + "' is neither an index nor an ISO time (2017-03-31T12)");
  }
  if (!t.epoch_offset) {
    throw_grid_error(
        nc.name(), "its " + t.dim_name + " has no date units (\"hours since ...\"); give an index");
  }
  for (std::size_t k = 0; k < t.length; ++k) {
    if (std::fabs(*t.epoch_offset + t.hours[k] - *h) < 0.5 / 3600.0) return k;
  }
  throw_grid_error(nc.name(), "variable " + variable + " has no " + t.dim_name + " " + wanted +
                                  "; its times: " + t.listed_texts());
}

bool has_hours(const TimeAxis& t, double hours) {
  for (double h : t.hours) {
    if (std::fabs(h - hours) < 0.5 / 3600.0) return true;
  }
  return false;
}

std::size_t select_hours(const NetcdfFile& nc, const TimeAxis& t, double hours,
                         const std::string& variable) {
  if (t.hours.empty()) {
    throw_grid_error(nc.name(),
                     "an accumulation needs a time coordinate in hours, days, minutes or "
                     "seconds; " +
                         t.dim_name + " has none");
  }
  for (std::size_t k = 0; k < t.length; ++k) {
    if (std::fabs(t.hours[k] - hours) < 0.5 / 3600.0) return k;
  }
  throw_grid_error(nc.name(), "variable " + variable + " has no " + t.dim_name + " at " +
                                  number_text(hours) + " h; its hours: " + t.listed_texts(true));
}

// ---- The field ----

double default_fill(nc_type type) {
  switch (type) {
    case NC_BYTE: return NC_FILL_BYTE;
    case NC_UBYTE: return NC_FILL_UBYTE;
    case NC_SHORT: return NC_FILL_SHORT;
    case NC_USHORT: return NC_FILL_USHORT;
    case NC_INT: return NC_FILL_INT;
    case NC_UINT: return NC_FILL_UINT;
    case NC_FLOAT: return static_cast<double>(NC_FILL_FLOAT);
    default: return NC_FILL_DOUBLE;
  }
}

// Values read from the file at once: the field is read in blocks of rows, so that reading it
// takes little more memory than the grid it becomes.
constexpr std::size_t kBlockValues = std::size_t{1} << 22;

// Refuses a field (and its coordinates) that would take more than `max_input_bytes`.
void check_field_size(const NetcdfFile& nc, int var, const Coordinates& c,
                      std::uint64_t max_input_bytes) {
  const std::vector<int> d = nc.dims(var);
  const std::size_t na = nc.dim_length(d[d.size() - 2]);
  const std::size_t nb = nc.dim_length(d[d.size() - 1]);
  check_claimed_size(nc.name(), "field " + nc.var_name(var), na, nb, sizeof(float),
                     max_input_bytes);
  for (const int coordinate : {c.lat_var, c.lon_var}) {
    check_claimed_size(nc.name(), "coordinate " + nc.var_name(coordinate),
                       nc.dim_length(nc.dims(coordinate)[0]), 1, sizeof(double), max_input_bytes);
  }
}

// Where a slab lies along the leading dimensions: the member's index on its dimension, when
// the variable has one longer than 1 (others have length 1 or are the time).
struct MemberAt {
  int pos = -1;
  std::size_t index = 0;
};

// One 2-D slab of `var` at leading index `time_index` of dimension `time_pos` (and the member
// `member`; other leading dimensions have length 1), as a Grid in lat rows of lon values.
// check_field_size first.
Grid read_slab(const NetcdfFile& nc, int var, const Coordinates& c, int time_pos,
               std::size_t time_index, MemberAt member = {}) {
  const std::vector<int> d = nc.dims(var);
  const std::size_t nd = d.size();
  const double scale = nc.number_attribute(var, "scale_factor").value_or(1.0);
  const double offset = nc.number_attribute(var, "add_offset").value_or(0.0);
  const std::optional<double> fill_attribute = nc.number_attribute(var, "_FillValue");
  const double fill = fill_attribute.value_or(default_fill(nc.var_type(var)));
  const std::optional<double> missing = nc.number_attribute(var, "missing_value");

  Grid grid;
  grid.name = nc.name();
  grid.variable = nc.var_name(var);
  grid.units = nc.text_attribute(var, "units").value_or("");
  grid.lat = nc.coordinate(c.lat_var);
  grid.lon = nc.coordinate(c.lon_var);
  const bool lat_first = d[nd - 2] == c.lat_dim;
  const std::size_t nlon = grid.lon.size();
  const std::size_t nlat = grid.lat.size();
  grid.values.resize(nlon * nlat);

  // Rows of the file's order (latitudes or longitudes), a block of them at a time.
  const std::size_t na = lat_first ? nlat : nlon;
  const std::size_t nb = lat_first ? nlon : nlat;
  const std::size_t block_rows =
      std::max<std::size_t>(1, kBlockValues / std::max<std::size_t>(nb, 1));
  std::vector<double> raw(std::min(na, block_rows) * nb);
  std::vector<std::size_t> start(nd, 0);
  std::vector<std::size_t> count(nd, 1);
  if (time_pos >= 0) start[static_cast<std::size_t>(time_pos)] = time_index;
  if (member.pos >= 0) start[static_cast<std::size_t>(member.pos)] = member.index;
  count[nd - 1] = nb;
  for (std::size_t a0 = 0; a0 < na; a0 += block_rows) {
    const std::size_t rows = std::min(block_rows, na - a0);
    start[nd - 2] = a0;
    count[nd - 2] = rows;
    nc.check(nc_get_vara_double(nc.id(), var, start.data(), count.data(), raw.data()),
             "variable " + grid.variable);
    for (std::size_t r = 0; r < rows; ++r) {
      for (std::size_t b = 0; b < nb; ++b) {
        const double stored = raw[r * nb + b];
        float v = std::numeric_limits<float>::quiet_NaN();
        // Fill and missing values are compared as stored, before unpacking.
        if (!std::isnan(stored) && stored != fill && !(missing && stored == *missing)) {
          v = static_cast<float>(stored * scale + offset);
        }
        const std::size_t j = lat_first ? a0 + r : b;
        const std::size_t i = lat_first ? b : a0 + r;
        grid.values[j * nlon + i] = v;
      }
    }
  }
  return grid;
}

// ---- Members ----

// The names a member dimension goes by (CF gives it standard_name realization).
bool is_member_name(const std::string& name) {
  const std::string n = lower(name);
  return n == "member" || n == "realization" || n == "number" || n == "ensemble";
}

// The members of a field: its leading dimension named as one, or whose coordinate's
// standard_name is realization; numbered by that coordinate when its values are distinct whole
// numbers, else from 0.
struct Members {
  int pos = -1;  // among the variable's dimensions; -1: none
  std::string dim_name;
  std::vector<int> numbers;
  std::string listed_numbers() const {
    std::vector<std::string> texts;
    for (const int n : numbers) texts.push_back(std::to_string(n));
    return listed(texts);
  }
};

Members members_of(const NetcdfFile& nc, int var, std::uint64_t max_input_bytes) {
  const std::vector<int> d = nc.dims(var);
  Members m;
  for (std::size_t k = 0; k + 2 < d.size(); ++k) {
    const std::string dim = nc.dim_name(d[k]);
    int coordinate = -1;
    const bool has_coordinate = nc_inq_varid(nc.id(), dim.c_str(), &coordinate) == NC_NOERR &&
                                nc.dims(coordinate).size() == 1;
    const bool realization =
        has_coordinate &&
        lower(nc.text_attribute(coordinate, "standard_name").value_or("")) == "realization";
    if (!is_member_name(dim) && !realization) continue;
    m.pos = static_cast<int>(k);
    m.dim_name = dim;
    const std::size_t length = nc.dim_length(d[k]);
    check_claimed_size(nc.name(), dim + " coordinate", length, 1, sizeof(double), max_input_bytes);
    std::vector<double> values;
    if (has_coordinate && nc.var_type(coordinate) != NC_CHAR &&
        nc.var_type(coordinate) != NC_STRING) {
      values = nc.coordinate(coordinate);
    }
    std::set<int> seen;
    for (const double v : values) {
      if (v != std::floor(v) || std::fabs(v) > 1e9 || !seen.insert(static_cast<int>(v)).second) {
        break;
      }
      m.numbers.push_back(static_cast<int>(v));
    }
    if (m.numbers.size() != length) {
      m.numbers.clear();
      for (std::size_t n = 0; n < length; ++n) m.numbers.push_back(static_cast<int>(n));
    }
    return m;
  }
  return m;
}

}  // namespace

GridMembers read_netcdf_grids(std::string& bytes, const std::string& name,
                              const GridOptions& options, const MemberSelection& selection,
                              std::uint64_t max_input_bytes, Warnings& warnings) {
  if (options.step) {
    throw_grid_error(name, "a step selects GRIB messages; a NetCDF field is chosen by time");
  }
  // Held until the file is closed (nc is destroyed first).
  const std::lock_guard<std::mutex> lock(netcdf_library_lock);
  quiet_hdf5_in_this_thread();
  const NetcdfFile nc(bytes, name);
  const Coordinates c = find_coordinates(nc);
  const std::vector<int> candidates = fields(nc, c);
  std::vector<std::string> names;
  for (int v : candidates) names.push_back(nc.var_name(v));

  int var = -1;
  if (!options.variable.empty()) {
    for (std::size_t k = 0; k < candidates.size(); ++k) {
      if (names[k] == options.variable) var = candidates[k];
    }
    if (var < 0) {
      throw_grid_error(name, "has no field variable '" + options.variable + "'; its fields: " +
                                 (names.empty() ? std::string("none") : listed(names)));
    }
  } else if (candidates.size() == 1) {
    var = candidates[0];
    Warning w;
    w.kind = Warning::Kind::kGridChoice;
    w.file = name;
    w.item = names[0];
    w.text = name + ": no variable named; reading '" + names[0] + "', its only field";
    warnings.add(std::move(w));
  } else {
    throw_grid_error(name, candidates.empty()
                               ? std::string("holds no field on its latitude and longitude")
                               : "holds " + std::to_string(candidates.size()) +
                                     " fields; name one as the variable: " + listed(names));
  }
  const std::string variable = nc.var_name(var);

  check_field_size(nc, var, c, max_input_bytes);

  // The members asked for, as indices on the member dimension.
  const Members members = members_of(nc, var, max_input_bytes);
  GridMembers result;
  std::vector<std::size_t> member_indices;
  if (selection.any()) {
    if (members.pos < 0) {
      throw_grid_error(name, "variable " + variable +
                                 " has no member dimension (member, realization, number or "
                                 "ensemble, or a coordinate of standard_name realization): it "
                                 "holds one forecast, not an ensemble's members");
    }
    result.numbers = selection.all ? members.numbers : selection.numbers;
    for (const int wanted : result.numbers) {
      const auto at = std::find(members.numbers.begin(), members.numbers.end(), wanted);
      if (at == members.numbers.end()) {
        throw_grid_error(name, "variable " + variable + " has no member " + std::to_string(wanted) +
                                   "; its members (" + members.dim_name +
                                   "): " + members.listed_numbers());
      }
      member_indices.push_back(static_cast<std::size_t>(at - members.numbers.begin()));
    }
  } else {
    if (members.pos >= 0 && members.numbers.size() > 1) {
      throw_member_not_chosen(name, "variable " + variable + " holds " +
                                        std::to_string(members.numbers.size()) +
                                        " ensemble members (" + members.dim_name + " " +
                                        members.listed_numbers() + ")");
    }
    result.numbers = {0};
    member_indices = {0};
  }
  // The members' fields together are bounded as one.
  {
    const std::vector<int> d = nc.dims(var);
    check_claimed_size(
        name, "field " + variable + " of " + std::to_string(member_indices.size()) + " members",
        nc.dim_length(d[d.size() - 2]) * nc.dim_length(d[d.size() - 1]), member_indices.size(),
        sizeof(float), max_input_bytes);
  }

  // The leading dimensions besides the members': at most one longer than 1, the time.
  const std::vector<int> d = nc.dims(var);
  int time_pos = -1;
  for (std::size_t k = 0; k + 2 < d.size(); ++k) {
    if (static_cast<int>(k) == members.pos || nc.dim_length(d[k]) == 1) continue;
    if (time_pos >= 0) {
      throw_grid_error(name, "variable " + variable +
                                 " has two dimensions besides latitude and "
                                 "longitude longer than 1 (" +
                                 nc.dim_name(d[static_cast<std::size_t>(time_pos)]) + ", " +
                                 nc.dim_name(d[k]) + "); one can be chosen");
    }
    time_pos = static_cast<int>(k);
  }
  // A field of one time still has its time when a dimension of length 1 has a coordinate in a
  // time unit: it is selected by that time, as GRIB's only message is by its step.
  for (std::size_t k = 0; time_pos < 0 && k + 2 < d.size(); ++k) {
    if (static_cast<int>(k) == members.pos) continue;
    if (!time_axis(nc, d[k], max_input_bytes).hours.empty()) time_pos = static_cast<int>(k);
  }
  // Every member is read at the same time (or accumulation), chosen once.
  std::function<Grid(MemberAt)> read_member;
  if (time_pos < 0) {
    if (options.accumulation) {
      throw_grid_error(name, "variable " + variable +
                                 " has no time coordinate (in hours, days, "
                                 "minutes or seconds); an accumulation needs one");
    }
    if (!options.time.empty() && options.time != "0") {
      throw_grid_error(name, "variable " + variable +
                                 " holds one field and no time coordinate; "
                                 "time '" +
                                 options.time + "' selects nothing (0 reads that field)");
    }
    read_member = [&](MemberAt m) { return read_slab(nc, var, c, -1, 0, m); };
  } else {
    const TimeAxis t = time_axis(nc, d[static_cast<std::size_t>(time_pos)], max_input_bytes);
    if (options.accumulation) {
      if (!options.time.empty()) {
        throw_grid_error(name, "give a time or an accumulation, not both");
      }
      const std::size_t b = select_hours(nc, t, options.accumulation->to_hours, variable);
      // Nothing has accumulated at the run's start: a file may leave that time out.
      if (options.accumulation->from_hours == 0.0 && !has_hours(t, 0.0)) {
        read_member = [&, t, b](MemberAt m) {
          Grid at_b = read_slab(nc, var, c, time_pos, b, m);
          at_b.time = "0 h to " + t.text(b);
          return at_b;
        };
      } else {
        const std::size_t a = select_hours(nc, t, options.accumulation->from_hours, variable);
        read_member = [&, t, a, b](MemberAt m) {
          Grid at_b = read_slab(nc, var, c, time_pos, b, m);
          const Grid at_a = read_slab(nc, var, c, time_pos, a, m);
          subtract_accumulation(at_b, at_a, warnings);
          at_b.time = t.text(a) + " to " + t.text(b);
          return at_b;
        };
      }
    } else {
      if (options.time.empty() && t.length != 1) {
        throw_grid_error(
            name, "variable " + variable + " has " + std::to_string(t.length) + " " + t.dim_name +
                      " values; choose one by index from 0 or ISO time: " + t.listed_texts());
      }
      const std::size_t k = options.time.empty() ? 0 : select_time(nc, t, options.time, variable);
      read_member = [&, t, k](MemberAt m) {
        Grid grid = read_slab(nc, var, c, time_pos, k, m);
        grid.time = t.text(k);
        return grid;
      };
    }
  }
  for (const std::size_t index : member_indices) {
    result.grids.push_back(read_member(MemberAt{members.pos, index}));
  }
  return result;
}

}  // namespace rainobj
