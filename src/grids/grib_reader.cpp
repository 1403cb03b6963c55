// GRIB editions 1 and 2 through ecCodes, on the bytes already read. Regular latitude/longitude
// grids only, in any scanning direction; the message is chosen by shortName, ensemble member
// (perturbationNumber) and step (in hours,
// whatever unit the message counts in), an accumulation made from totals or intervals; points
// the bitmap leaves out are missing.
#include <eccodes.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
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
  int number = 0;              // 1-based, in file order
  std::optional<long> member;  // perturbationNumber (or number) of an ensemble's message
  // The step range in seconds from the run's start, whatever unit the message counts in;
  // empty when ecCodes cannot give it in seconds.
  std::optional<std::int64_t> start_seconds;
  std::optional<std::int64_t> end_seconds;

  bool has_step() const { return start_seconds && end_seconds; }
  // Accumulated over an interval that begins after the run's start (12-36). Any other message
  // (0-36, or an instant 36) holds what has accumulated from the start to its end.
  bool interval() const { return *start_seconds > 0 && *start_seconds < *end_seconds; }
};

// Steps are kept in seconds and shown in hours (90 minutes is 1.5).
std::string hours_text(std::int64_t seconds) {
  return number_text(static_cast<double>(seconds) / 3600.0);
}

std::int64_t seconds_of(double hours) { return std::llround(hours * 3600.0); }

// A message's step as listed and labelled: "36" from the start, "12-36" over an interval.
std::string step_text(const Message& m) {
  if (!m.has_step()) return "?";
  return m.interval() ? hours_text(*m.start_seconds) + "-" + hours_text(*m.end_seconds)
                      : hours_text(*m.end_seconds);
}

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
    // Only messages of an ensemble product carry the keys; ecCodes computes `number` from
    // perturbationNumber where both exist.
    for (const char* key : {"perturbationNumber", "number"}) {
      long member = 0;
      if (codes_is_defined(h, key) && codes_get_long(h, key, &member) == CODES_SUCCESS) {
        m.member = member;
        break;
      }
    }
    // Asked for in seconds, a unit every step of fixed length converts to exactly (ecCodes
    // converts to whole units only: 90 minutes is no number of hours to it).
    std::size_t length = 2;
    if (codes_set_string(h, "stepUnits", "s", &length) == CODES_SUCCESS) {
      long start = 0;
      long end = 0;
      if (codes_get_long(h, "startStep", &start) == CODES_SUCCESS &&
          codes_get_long(h, "endStep", &end) == CODES_SUCCESS) {
        m.start_seconds = start;
        m.end_seconds = end;
      }
    }
    messages.push_back(std::move(m));
  }
  if (messages.empty()) throw_grid_error(name, "holds no GRIB message");
  return messages;
}

Grid decode(const Message& m, const std::string& name, std::uint64_t max_input_bytes) {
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
  // A constant field packs any number of points into a few bytes: bound the claim before the
  // values are decoded.
  check_claimed_size(name, where + " field", static_cast<std::uint64_t>(ni),
                     static_cast<std::uint64_t>(nj), sizeof(float), max_input_bytes);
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
  grid.time =
      string_key(h, "dataDate") + " " + string_key(h, "dataTime") + " +" + step_text(m) + " h";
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

// Messages whose step ranges follow each other from `from` to `to`, each beginning where the
// one before ends: the fewest that do (a search by number of links), the first in file order
// among as few. Empty when none do.
std::vector<const Message*> chain_of(const std::vector<const Message*>& messages, std::int64_t from,
                                     std::int64_t to) {
  struct Reached {
    std::int64_t at;
    std::size_t link;  // index into `links`, the message that reached it
  };
  struct Link {
    const Message* message;
    std::size_t before;  // the link it follows, or none
  };
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::vector<Link> links;
  std::vector<Reached> frontier = {{from, kNone}};
  std::set<std::int64_t> seen = {from};
  while (!frontier.empty()) {
    std::vector<Reached> next;
    for (const Reached& r : frontier) {
      for (const Message* m : messages) {
        const std::int64_t start = *m->start_seconds;
        const std::int64_t end = *m->end_seconds;
        if (start != r.at || end <= start || end > to || seen.count(end) != 0) continue;
        seen.insert(end);
        links.push_back({m, r.link});
        if (end == to) {
          std::vector<const Message*> chain;
          for (std::size_t k = links.size() - 1; k != kNone; k = links[k].before) {
            chain.insert(chain.begin(), links[k].message);
          }
          return chain;
        }
        next.push_back({end, links.size() - 1});
      }
    }
    frontier = std::move(next);
  }
  return {};
}

// ecCodes' state is shared by every read of the process.
std::mutex eccodes_mutex;

// The field `options` select among `of_variable`, the messages of one variable (and member).
Grid select_field(const std::vector<const Message*>& of_variable, const std::string& variable,
                  const std::string& name, const GridOptions& options,
                  std::uint64_t max_input_bytes, Warnings& warnings) {
  std::vector<std::string> steps;
  for (const Message* m : of_variable) steps.push_back(step_text(*m));
  if (!options.step && !options.accumulation) {
    if (of_variable.size() != 1) {
      throw_grid_error(name, "holds " + std::to_string(of_variable.size()) + " messages of " +
                                 variable + "; choose one by step (hours): " + listed(steps));
    }
    return decode(*of_variable[0], name, max_input_bytes);
  }
  for (const Message* m : of_variable) {
    if (!m->has_step()) {
      throw_grid_error(name, "GRIB message " + std::to_string(m->number) +
                                 " gives its step in a unit ecCodes cannot convert to hours");
    }
  }

  // The one message matching `wanted`, or none; two are an error naming both.
  const auto unique = [&](const auto& wanted, const std::string& what) -> const Message* {
    const Message* found = nullptr;
    for (const Message* m : of_variable) {
      if (!wanted(*m)) continue;
      if (found != nullptr) {
        throw_grid_error(name, "holds several messages of " + variable + " " + what +
                                   " (messages " + std::to_string(found->number) + " and " +
                                   std::to_string(m->number) + ")");
      }
      found = m;
    }
    return found;
  };
  // The message accumulated from the start to `seconds`.
  const auto total_at = [&](std::int64_t seconds) {
    return unique([&](const Message& m) { return !m.interval() && *m.end_seconds == seconds; },
                  "at step " + hours_text(seconds) + " h");
  };
  const auto no_step = [&](std::int64_t seconds) {
    throw_grid_error(name, "has no message of " + variable + " at step " + hours_text(seconds) +
                               " h; its steps: " + listed(steps));
  };

  if (!options.accumulation) {
    const std::int64_t wanted = seconds_of(*options.step);
    const Message* m = unique([&](const Message& x) { return *x.end_seconds == wanted; },
                              "ending at step " + hours_text(wanted) + " h");
    if (m == nullptr) no_step(wanted);
    return decode(*m, name, max_input_bytes);
  }
  if (options.step) throw_grid_error(name, "give a step or an accumulation, not both");
  const std::int64_t from = seconds_of(options.accumulation->from_hours);
  const std::int64_t to = seconds_of(options.accumulation->to_hours);
  const std::string span = hours_text(from) + " to " + hours_text(to) + " h";

  // One message over exactly the interval asked for.
  if (from > 0) {
    const Message* m = unique(
        [&](const Message& x) {
          return x.interval() && *x.start_seconds == from && *x.end_seconds == to;
        },
        "from " + span);
    if (m != nullptr) return decode(*m, name, max_input_bytes);
  }
  // Totals from the start: the one at B minus the one at A. Nothing has accumulated at the
  // run's start, so a file may leave step 0 out.
  const Message* total_b = total_at(to);
  const Message* total_a = total_at(from);
  if (total_b != nullptr && (total_a != nullptr || from == 0)) {
    Grid at_b = decode(*total_b, name, max_input_bytes);
    if (total_a == nullptr) return at_b;
    const Grid at_a = decode(*total_a, name, max_input_bytes);
    if (at_a.lon != at_b.lon || at_a.lat != at_b.lat) {
      throw_grid_error(name, "the messages at steps " + hours_text(from) + " and " +
                                 hours_text(to) + " h lie on different grids");
    }
    subtract_accumulation(at_b, at_a, warnings);
    return at_b;
  }
  // Messages that follow each other from A to B (0-12 and 12-36 for 0-36), summed: the fewest
  // that do, the first in file order among as few.
  const std::vector<const Message*> chain = chain_of(of_variable, from, to);
  for (const Message* link : chain) {
    unique(
        [&](const Message& x) {
          return *x.start_seconds == *link->start_seconds && *x.end_seconds == *link->end_seconds;
        },
        "over " + step_text(*link) + " h");
  }
  if (!chain.empty()) {
    Grid sum = decode(*chain[0], name, max_input_bytes);
    for (std::size_t k = 1; k < chain.size(); ++k) {
      const Grid part = decode(*chain[k], name, max_input_bytes);
      if (part.lon != sum.lon || part.lat != sum.lat) {
        throw_grid_error(name, "the messages " + step_text(*chain[0]) + " and " +
                                   step_text(*chain[k]) + " h lie on different grids");
      }
      for (std::size_t i = 0; i < sum.values.size(); ++i) sum.values[i] += part.values[i];
    }
    const std::size_t space = sum.time.rfind(" +");
    sum.time = sum.time.substr(0, space) + " +" + hours_text(from) + "-" + hours_text(to) + " h";
    return sum;
  }
  bool any_interval = false;
  for (const Message* m : of_variable) any_interval = any_interval || m->interval();
  if (!any_interval) no_step(total_b == nullptr ? to : from);
  throw_grid_error(name, "has no message of " + variable + " from " + span +
                             " and no messages that follow each other from " + span +
                             "; its steps: " + listed(steps));
}

}  // namespace

GridMembers read_grib_grids(std::string& bytes, const std::string& name, const GridOptions& options,
                            const MemberSelection& selection, std::uint64_t max_input_bytes,
                            Warnings& warnings) {
  if (!options.time.empty()) {
    throw_grid_error(name, "a time selects NetCDF fields; a GRIB message is chosen by step");
  }
  // ecCodes is built with OpenMP locks, which promise nothing to threads OpenMP did not make:
  // one read at a time, handles included.
  const std::lock_guard<std::mutex> lock(eccodes_mutex);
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
  // The variable's messages by member, members in the order of their first message.
  std::vector<long> members;
  std::vector<std::vector<const Message*>> by_member;
  bool some_without_member = false;
  for (const Message& m : messages) {
    if (m.short_name != variable) continue;
    some_without_member = some_without_member || !m.member;
    const long member = m.member.value_or(0);
    const std::size_t k = static_cast<std::size_t>(
        std::find(members.begin(), members.end(), member) - members.begin());
    if (k == members.size()) {
      members.push_back(member);
      by_member.emplace_back();
    }
    by_member[k].push_back(&m);
  }
  std::vector<std::string> member_texts;
  for (const long n : members) member_texts.push_back(std::to_string(n));
  GridMembers result;
  if (!selection.any()) {
    if (members.size() > 1) {
      throw_member_not_chosen(name, "holds " + std::to_string(members.size()) +
                                        " ensemble members of " + variable +
                                        " (perturbationNumber " + listed(member_texts) + ")");
    }
    result.numbers = {0};
    result.grids.push_back(
        select_field(by_member.front(), variable, name, options, max_input_bytes, warnings));
    return result;
  }
  if (some_without_member) {
    throw_grid_error(name, "has messages of " + variable +
                               " without perturbationNumber: it holds one forecast, not an "
                               "ensemble's members");
  }
  if (selection.all) {
    for (const long n : members) result.numbers.push_back(static_cast<int>(n));
  } else {
    result.numbers = selection.numbers;
  }
  for (const int wanted : result.numbers) {
    const auto at = std::find(members.begin(), members.end(), static_cast<long>(wanted));
    if (at == members.end()) {
      throw_grid_error(name, "has no member " + std::to_string(wanted) + " of " + variable +
                                 "; its members (perturbationNumber): " + listed(member_texts));
    }
    const std::size_t k = static_cast<std::size_t>(at - members.begin());
    result.grids.push_back(
        select_field(by_member[k], variable, name, options, max_input_bytes, warnings));
  }
  return result;
}

}  // namespace rainobj
