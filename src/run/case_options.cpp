// The settings of a case by name, as the command line, CASES.csv columns and Python keywords
// give them: one table, so every way of naming a setting reads it alike.
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>

#include "rainobj/rainobj.h"

namespace rainobj {

namespace {

using Setter = std::function<std::string(std::string_view value, CaseInput& input)>;

struct OptionEntry {
  CaseOption option;
  Setter set;  // returns an error text, empty when the value is accepted
};

std::string in_quotes(std::string_view value) { return "'" + std::string(value) + "'"; }

Setter path_setter(void (*set)(CaseInput&, std::filesystem::path)) {
  return [set](std::string_view value, CaseInput& input) -> std::string {
    if (value.empty()) return "needs a file name";
    set(input, std::filesystem::path(std::string(value)));
    return {};
  };
}

// A rate is a share of stations: above 0 (a rate of 0 would merge or pair anything) and at
// most 1.
Setter rate_setter(float Settings::*field) {
  return [field](std::string_view value, CaseInput& input) -> std::string {
    const std::optional<float> rate = parse_real(value);
    if (!rate) return "is not a number: " + in_quotes(value);
    if (!(*rate > 0.0f && *rate <= 1.0f)) return "must lie in (0, 1]: " + in_quotes(value);
    input.settings.*field = *rate;
    return {};
  };
}

// A size in bytes: a whole number, optionally followed by K, M, G or T (binary multiples:
// 4G is 4 x 2^30 bytes); at least 1.
std::optional<std::uint64_t> parse_size(std::string_view text) {
  if (text.empty()) return std::nullopt;
  int shift = 0;
  switch (text.back()) {
    case 'K': case 'k': shift = 10; break;
    case 'M': shift = 20; break;
    case 'G': shift = 30; break;
    case 'T': shift = 40; break;
    default: break;
  }
  const std::string_view digits = shift == 0 ? text : text.substr(0, text.size() - 1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - d) / 10) return std::nullopt;
    value = value * 10 + d;
  }
  if (value > (UINT64_MAX >> shift)) return std::nullopt;
  value <<= shift;
  if (value == 0) return std::nullopt;
  return value;
}

const std::vector<OptionEntry>& entries() {
  static const std::vector<OptionEntry> kEntries = {
      {{"obs", true, "observed station file"},
       path_setter([](CaseInput& in, std::filesystem::path p) {
         in.observed = StationSource::file(std::move(p));
       })},
      {{"fcst", true, "forecast station file"},
       path_setter([](CaseInput& in, std::filesystem::path p) {
         in.forecast = StationSource::file(std::move(p));
       })},
      {{"stations", true, "station list of the network"},
       path_setter([](CaseInput& in, std::filesystem::path p) {
         in.station_list = StationListSource::file(std::move(p));
       })},
      {{"threshold", false, "a station is kept when its precipitation exceeds it"},
       [](std::string_view value, CaseInput& in) -> std::string {
         const std::optional<float> threshold = parse_real(value);
         if (!threshold) return "is not a number: " + in_quotes(value);
         in.settings.threshold = *threshold;
         return {};
       }},
      {{"missing", false, "precipitation value dropped before the threshold"},
       [](std::string_view value, CaseInput& in) -> std::string {
         const std::optional<float> missing = parse_real(value);
         if (!missing) return "is not a number: " + in_quotes(value);
         in.settings.missing_value = *missing;
         return {};
       }},
      {{"merge-rate-obs", false, "merge rate of observed identification"},
       rate_setter(&Settings::merge_rate_obs)},
      {{"merge-rate-fcst", false, "merge rate of forecast identification"},
       rate_setter(&Settings::merge_rate_fcst)},
      {{"min-rate", false, "least coverage rate that makes a pair"},
       rate_setter(&Settings::min_rate)},
      {{"radius", false, "radius of the proximity and coverage rates, degrees"},
       [](std::string_view value, CaseInput& in) -> std::string {
         const std::optional<float> radius = parse_real(value);
         if (!radius) return "is not a number: " + in_quotes(value);
         if (*radius < 0.0f) return "must not be negative: " + in_quotes(value);
         in.settings.radius = *radius;
         return {};
       }},
      {{"forecast-grid-code", false, "how forecast areas are obtained"},
       [](std::string_view value, CaseInput& in) -> std::string {
         const std::optional<int> code = parse_integer(value);
         if (!code) return "is not an integer: " + in_quotes(value);
         in.settings.forecast_grid_code = *code;
         return {};
       }},
      {{"max-input-size", false, "largest input file read, bytes (K, M, G, T: binary multiples)"},
       [](std::string_view value, CaseInput& in) -> std::string {
         const std::optional<std::uint64_t> size = parse_size(value);
         if (!size) return "is not a size of 1 byte or more (such as 4G): " + in_quotes(value);
         in.max_input_bytes = *size;
         return {};
       }},
  };
  return kEntries;
}

// "merge_rate_obs" names the same option as "merge-rate-obs".
std::string canonical(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c == '_') c = '-';
  }
  return out;
}

const OptionEntry* find_entry(std::string_view name) {
  const std::string key = canonical(name);
  for (const OptionEntry& entry : entries()) {
    if (entry.option.name == key) return &entry;
  }
  return nullptr;
}

}  // namespace

std::optional<float> parse_real(std::string_view text) {
  if (text.empty()) return std::nullopt;
  // strtof would skip leading blanks and read hexadecimal; the station files have neither.
  const unsigned char first = static_cast<unsigned char>(text.front());
  if (first <= ' ') return std::nullopt;
  const std::string_view unsigned_part =
      (text.front() == '+' || text.front() == '-') ? text.substr(1) : text;
  if (unsigned_part.size() >= 2 && unsigned_part[0] == '0' &&
      (unsigned_part[1] == 'x' || unsigned_part[1] == 'X')) {
    return std::nullopt;
  }
  const std::string copy(text);
  char* end = nullptr;
  errno = 0;
  const float value = std::strtof(copy.c_str(), &end);
  if (end != copy.c_str() + copy.size()) return std::nullopt;
  // Out of range upwards gives an infinity, refused here; a value too small for a float
  // becomes the nearest subnormal or zero, as in the station files.
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<int> parse_integer(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const unsigned char first = static_cast<unsigned char>(text.front());
  if (first <= ' ') return std::nullopt;
  const std::string copy(text);
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(copy.c_str(), &end, 10);
  if (end != copy.c_str() + copy.size() || errno == ERANGE) return std::nullopt;
  if (value < INT_MIN || value > INT_MAX) return std::nullopt;
  return static_cast<int>(value);
}

std::vector<CaseOption> case_options() {
  std::vector<CaseOption> options;
  for (const OptionEntry& entry : entries()) options.push_back(entry.option);
  return options;
}

const CaseOption* find_case_option(std::string_view name) {
  const OptionEntry* entry = find_entry(name);
  return entry == nullptr ? nullptr : &entry->option;
}

std::string set_case_option(CaseInput& input, std::string_view name, std::string_view value) {
  const OptionEntry* entry = find_entry(name);
  if (entry == nullptr) return "is not a setting of a case";
  return entry->set(value, input);
}

}  // namespace rainobj
