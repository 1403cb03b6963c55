// make-sample: writes a generated case (the two station files and the station list) into a
// folder. The bundled data/sample is its output with the default options.
#include <charconv>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

#include "sample_generator/sample_generator.h"

namespace {

// The limits are spelled out here, in the messages of main and partly in library constants such as
// kMaxNetworkStations, so a change to one has to be made in the others.
constexpr const char* kUsage =
    "usage: make-sample DIR [--seed N] [--stations N] [--kept N] [--forecast-kept N]\n"
    "                   [--pattern events|scattered]\n"
    "       make-sample DIR --season DAYS [--seed N] [--stations N] [--members N]\n"
    "Writes 12072208.000 (observed), 12072020.036 (forecast) and sta2513.dat (station list)\n"
    "into DIR, created if missing. The same options always give the same files.\n"
    "  --seed N           seed of the case, 0..4294967295 (default 1)\n"
    "  --stations N       stations of the network and of both files, 1..500000 (default 2513)\n"
    "  --kept N           about N observed stations above 50.0, 0..stations (default 300,\n"
    "                     or 12 % of a network smaller than that)\n"
    "  --forecast-kept N  events: about N forecast stations above 50.0 (default: within\n"
    "                     about 15 % of --kept)\n"
    "  --pattern P        events: a few heavy-rain systems (default); scattered: many small\n"
    "                     cells 2 to 3 degrees apart, --kept / cells stations each\n"
    "  --season DAYS      a season to try rainobj-season on: DAYS days (1..366) of events,\n"
    "                     two forecast models (global, regional) at leads 12 and 36 h, and\n"
    "                     DIR/CASES.csv listing the 4 x DAYS cases\n"
    "  --members N        with --season: each case an ensemble of N members (1..100),\n"
    "                     MODEL/DAY.LLL.m00 to .mNN, named in CASES.csv by fcst_members\n"
    "\n"
    "Information:\n"
    "  -h, --help         show this text\n"
    "  --version          show the version\n"
    "\n"
    "Exit status: 0 written, 1 a file could not be written (message on standard error),\n"
    "2 bad command line (nothing written).\n";

// Returns the exit status, so that main can report and leave in one statement. The calls all come
// before anything is generated or written.
int usage_error(const std::string& message) {
  std::fprintf(stderr, "make-sample: %s (try --help)\n", message.c_str());
  return 2;
}

// Accepts text only if it is a number from end to end: from_chars skips no blanks, takes no plus
// sign and stops at the x of 12x, which leaves end short. Empty or overflowing text sets err. A
// minus sign is read, so -1 fails on the range instead. On failure out keeps its value.
bool parse_number(std::string_view text, long long lo, long long hi, long long& out) {
  long long v = 0;
  const auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (err != std::errc{} || end != text.data() + text.size() || v < lo || v > hi) return false;
  out = v;
  return true;
}

// Counts as a reader of the written file would, because kept_table first passes each value through
// its one-decimal text: 50.04 becomes 50.0 and is left out, 50.06 becomes 50.1 and counts. The
// table itself is thrown away.
int count_above(const std::vector<rainobj::sample::StationRecord>& records) {
  int count = 0;
  rainobj::sample::kept_table(records, 50.0f, count);
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  using rainobj::sample::CaseOptions;
  using rainobj::sample::RainPattern;
  CaseOptions options;
  std::string dir;
  // Tells a --kept from the user from the default, because only the default may be lowered to suit
  // a small network.
  bool kept_given = false;
  // 0 stands for no season, and for no ensemble in members; the options themselves start at 1, so
  // they cannot produce it.
  int season_days = 0;
  int members = 0;
  // Arguments take effect from left to right, so --help wins over a mistake after it but not over
  // one before it.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--version") {
      std::printf("make-sample %s\n", RAINOBJ_VERSION);
      return 0;
    }
    // Anything with a leading dash is taken as an option, so a folder with such a name has to be
    // given as ./-name.
    if (arg.starts_with("-")) {
      // Tested before the index moves on, which keeps the read of argv in range. An unknown option
      // in last place therefore gets this message.
      if (i + 1 >= argc) return usage_error("option " + std::string(arg) + " needs a value");
      // The value is taken whatever it looks like: in --seed --kept the second word is reported as
      // a bad number.
      const std::string_view value = argv[++i];
      long long v = 0;
      if (arg == "--seed") {
        if (!parse_number(value, 0, 4294967295LL, v))
          return usage_error("--seed wants a whole number 0..4294967295, not '" +
                             std::string(value) + "'");
        // The upper limit above is the largest 32-bit value, so the cast loses nothing.
        options.seed = static_cast<std::uint32_t>(v);
      } else if (arg == "--stations") {
        if (!parse_number(value, 1, rainobj::sample::kMaxNetworkStations, v))
          return usage_error("--stations wants a whole number 1..500000, not '" +
                             std::string(value) + "'");
        options.network_stations = static_cast<int>(v);
      } else if (arg == "--kept") {
        // Only the overall limit can be tested here, as --stations may still follow; the
        // comparison with the network waits until the loop is done.
        if (!parse_number(value, 0, rainobj::sample::kMaxNetworkStations, v))
          return usage_error("--kept wants a whole number 0..500000, not '" + std::string(value) +
                             "'");
        options.kept_target = static_cast<int>(v);
        kept_given = true;
      } else if (arg == "--forecast-kept") {
        if (!parse_number(value, 0, rainobj::sample::kMaxNetworkStations, v))
          return usage_error("--forecast-kept wants a whole number 0..500000, not '" +
                             std::string(value) + "'");
        // Has an effect in the events pattern only; scattered derives its forecast cells from the
        // observed ones.
        options.forecast_kept_target = static_cast<int>(v);
      } else if (arg == "--season") {
        if (!parse_number(value, 1, 366, v))
          return usage_error("--season wants a whole number of days 1..366, not '" +
                             std::string(value) + "'");
        season_days = static_cast<int>(v);
      } else if (arg == "--members") {
        if (!parse_number(value, 1, rainobj::sample::kMaxSampleMembers, v))
          return usage_error("--members wants a whole number 1..100, not '" + std::string(value) +
                             "'");
        members = static_cast<int>(v);
      } else if (arg == "--pattern") {
        if (value == "events") {
          options.pattern = RainPattern::events;
        } else if (value == "scattered") {
          options.pattern = RainPattern::scattered;
        } else {
          return usage_error("--pattern wants events or scattered, not '" + std::string(value) +
                             "'");
        }
      } else {
        return usage_error("unknown option " + std::string(arg));
      }
      continue;
    }
    // An empty dir means none has been given yet, so an empty argument counts as no folder.
    if (!dir.empty()) return usage_error("one folder only, got '" + std::string(arg) + "' too");
    dir = arg;
  }
  if (dir.empty()) return usage_error("no output folder given");
  // A small network keeps the default share of heavy stations rather than failing on 300.
  if (!kept_given && options.kept_target > options.network_stations)
    options.kept_target = options.network_stations * 3 / 25;
  // The lowered default is 12 % rounded down, 12 for 100 stations and 0 for 8, so only a --kept
  // from the user can fail here.
  if (options.kept_target > options.network_stations)
    return usage_error("--kept " + std::to_string(options.kept_target) + " exceeds --stations " +
                       std::to_string(options.network_stations));
  if (options.forecast_kept_target > options.network_stations)
    return usage_error("--forecast-kept " + std::to_string(options.forecast_kept_target) +
                       " exceeds --stations " + std::to_string(options.network_stations));

  // Waits for the end of the loop so that the two options may come in either order.
  if (members > 0 && season_days == 0) return usage_error("--members goes with --season");
  if (season_days > 0) {
    try {
      // The season sets heavy-rain targets and forecast errors for each day itself, so only these
      // four settings are handed on.
      rainobj::sample::SeasonSampleOptions season;
      season.seed = options.seed;
      season.days = season_days;
      season.network_stations = options.network_stations;
      season.members = members;
      // Returns the number of cases, four a day from two models at two leads: 3 days give 12.
      const int cases = rainobj::sample::write_season_sample(season, dir);
      std::printf("make-sample: wrote %s: %d days, %d cases listed in %s/CASES.csv\n", dir.c_str(),
                  season_days, cases, dir.c_str());
    } catch (const std::exception& e) {
      // Files written before the failure stay in the folder.
      std::fprintf(stderr, "make-sample: %s\n", e.what());
      return 1;
    }
    return 0;
  }

  try {
    // The case is complete in memory before write_case creates the folder, so a rejected option
    // leaves nothing on disk.
    const rainobj::sample::Case c = rainobj::sample::generate_case(options);
    rainobj::sample::write_case(c, dir);
    // The counts are taken from the finished values rather than the targets, which the scattered
    // pattern meets only roughly.
    std::printf("make-sample: wrote %s: %zu stations, %d observed and %d forecast above 50.0\n",
                dir.c_str(), c.network.size(), count_above(c.observed), count_above(c.forecast));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make-sample: %s\n", e.what());
    return 1;
  }
  return 0;
}
