// Hostile inputs through the real executable, one table row per input: each must end with exit
// status 0 and all four object files, or with exit status 1 and a message naming the file, and
// never with a crash, a hang (the child is killed at its limit) or a sanitizer report. Big inputs
// are generated here in a scratch folder. Every run prints its wall time and peak memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_run.h"
#include "support/scratch_folder.h"

namespace fs = std::filesystem;

namespace rainobj::hostile {
namespace {

using testing::ChildResult;
using testing::read_file;
using testing::run_child;
using testing::ScratchFolder;
using testing::write_file;

constexpr std::array<const char*, 4> kObjectFiles = {"com_ob.txt", "com_ec.txt", "mat_ob.txt",
                                                     "mat_ec.txt"};
constexpr const char* kObserved = "12072208.000";
constexpr const char* kForecast = "12072020.036";
constexpr const char* kList = "sta2513.dat";

bool sanitized() { return std::getenv("RAINOBJ_SANITIZED") != nullptr; }

// Generous bounds that only a runaway would cross; the printed figures are the measurement.
std::chrono::seconds run_limit() { return std::chrono::seconds(sanitized() ? 240 : 60); }
long memory_limit_kib() { return sanitized() ? 3L << 20 : 1L << 20; }

const char kHeader[] = "diamond 3 hostile\n12 07 22 08 0\n0\n1 25 0\n1 6\n";

std::string station(const std::string& id, const std::string& lon, const std::string& lat,
                    const std::string& alt, const std::string& value) {
  return id + " " + lon + " " + lat + " " + alt + " " + value + "\n";
}

// Six heavy-rain stations in one cell block: one object of six stations on each side, so the
// pair needs its area and the run reads the station list.
std::string cluster(double lon_shift) {
  const double lons[] = {112.0, 112.5, 113.0, 112.0, 112.5, 113.0};
  const double lats[] = {30.0, 30.0, 30.0, 30.5, 30.5, 30.5};
  const int values[] = {60, 70, 80, 65, 75, 85};
  std::string out;
  for (int i = 0; i < 6; ++i) {
    std::ostringstream line;
    line << 57001 + i << ' ' << lons[i] + lon_shift << ' ' << lats[i] << " 10 " << values[i]
         << '\n';
    out += line.str();
  }
  return out;
}

std::string observed() { return kHeader + cluster(0.0); }
std::string forecast() { return kHeader + cluster(0.25); }
std::string station_list() {
  return "hostile list\n60001 3000 11200 10\n60002 3030 11230 10\n60003 3000 11300 10\n";
}

// Deterministic bytes, every value 0..255 about equally often.
std::string garbage(std::size_t n, std::uint32_t seed) {
  std::string out(n, '\0');
  for (char& c : out) {
    seed = seed * 1664525u + 1013904223u;
    c = static_cast<char>(seed >> 24);
  }
  return out;
}

// A header and `lines` station lines, one in `every` of them above 50.0: the kept ones form
// clusters of ten stations half a degree apart, the others are dry and spread over the network.
std::string many_lines(int lines, int every) {
  std::string out = kHeader;
  out.reserve(static_cast<std::size_t>(lines) * 36 + 100);
  int kept = 0;
  char buf[96];
  for (int i = 0; i < lines; ++i) {
    if (i % every == every - 1) {
      const int cell = kept / 10, k = kept % 10;
      std::snprintf(buf, sizeof buf, "%d %.2f %.2f 10.0 %.1f\n", 100000 + i,
                    75.0 + (cell % 12) * 5.0 + (k % 5) * 0.5,
                    22.0 + (cell / 12) * 6.0 + (k / 5) * 0.5, 51.0 + k);
      ++kept;
    } else {
      std::snprintf(buf, sizeof buf, "%d %.2f %.2f 100.0 %.1f\n", 100000 + i,
                    73.0 + (i % 6700) * 0.01, 18.0 + (i % 3700) * 0.01, (i % 500) * 0.1);
    }
    out += buf;
  }
  return out;
}

std::string many_list_stations(int n) {
  std::string out = "big list\n";
  char buf[64];
  for (int i = 0; i < n; ++i) {
    // Degrees and minutes over the whole grid and a little beyond.
    const int lat = 900 + (i % 52) * 100 + (i / 52) % 60;
    const int lon = 6900 + (i % 73) * 100 + (i / 73) % 60;
    std::snprintf(buf, sizeof buf, "%d %d %d 0\n", 1000000 + i, lat, lon);
    out += buf;
  }
  return out;
}

// Files of a case: name -> content; a name mapped to nullopt is made a folder.
using Files = std::vector<std::pair<std::string, std::optional<std::string>>>;

struct HostileCase {
  const char* name;
  std::function<Files()> files;
  int exit_status;
  const char* message;                // must occur in stderr ("" for none required)
  std::vector<const char*> written;   // object files that exist afterwards
  const char* com_ob_line = nullptr;  // must occur in com_ob.txt, when given
};

Files standard(std::optional<std::string> obs, std::optional<std::string> fcst,
               std::optional<std::string> list) {
  Files files;
  if (obs) files.emplace_back(kObserved, *obs);
  if (fcst) files.emplace_back(kForecast, *fcst);
  if (list) files.emplace_back(kList, *list);
  return files;
}

const std::vector<const char*> kAll(kObjectFiles.begin(), kObjectFiles.end());
const std::vector<const char*> kNone;

// The hostile station in both inputs, with one column replaced.
std::function<Files()> special_in_column(int column, std::string value) {
  return [column, value] {
    std::array<std::string, 5> cols = {"57099", "112.2", "30.2", "10", "90"};
    cols[static_cast<std::size_t>(column)] = value;
    const std::string line = station(cols[0], cols[1], cols[2], cols[3], cols[4]);
    return standard(kHeader + line + cluster(0.0), kHeader + cluster(0.25) + line, station_list());
  };
}

std::vector<HostileCase> cases() {
  std::vector<HostileCase> c;
  // Garbage: random bytes hold line ends often enough for the header; the first record then
  // meets a bad item, which stops reading with a warning. As the list it stops the list read.
  c.push_back({"garbage_observed",
               [] { return standard(garbage(65536, 1), forecast(), station_list()); }, 0, kObserved,
               kAll});
  c.push_back({"garbage_forecast",
               [] { return standard(observed(), garbage(65536, 2), station_list()); }, 0, kForecast,
               kAll});
  c.push_back({"garbage_list", [] { return standard(observed(), forecast(), garbage(65536, 3)); },
               0, kList, kAll});
  // Empty files end inside the header.
  c.push_back({"empty_observed", [] { return standard("", forecast(), station_list()); }, 1,
               kObserved, kNone});
  c.push_back({"empty_forecast",
               [] { return standard(observed(), "", station_list()); },
               1,
               kForecast,
               {"com_ob.txt"}});
  c.push_back({"empty_list", [] { return standard(observed(), forecast(), ""); }, 1, kList, kAll});
  // An input that is a folder.
  c.push_back({"observed_is_a_folder",
               [] {
                 return Files{{kObserved, std::nullopt}, {kForecast, forecast()}};
               },
               1, kObserved, kNone});
  // One line of 10 MB: with no line end it is one header line of five; as a header line or a
  // station line it is read and the rest of the line dropped.
  c.push_back({"one_10mb_line",
               [] {
                 std::string line;
                 while (line.size() < 10u << 20) line += "57001 112.0 30.0 10 60 ";
                 return standard(line, forecast(), station_list());
               },
               1, kObserved, kNone});
  c.push_back({"10mb_header_line",
               [] {
                 return standard(std::string(10u << 20, 'h') + "\n12 07 22 08 0\n0\n1 25 0\n1 6\n" +
                                     cluster(0.0),
                                 forecast(), station_list());
               },
               0, "", kAll, "  1       6\r\n"});
  c.push_back({"10mb_station_line",
               [] {
                 std::string line = "57000 112.25 30.25 10 90";
                 while (line.size() < 10u << 20) line += " 1e39 nan";
                 return standard(kHeader + line + "\n" + cluster(0.0), forecast(), station_list());
               },
               0, "", kAll, "  1       7\r\n"});
  c.push_back({"10mb_number",
               [] {
                 const std::string digits(10u << 20, '7');
                 return standard(
                     kHeader + station("57000", "112.2", "30.2", "10", digits) + cluster(0.0),
                     forecast(), station_list());
               },
               0, "", kAll, " 57000   112.2    30.2Infinity"});
  c.push_back({"10mb_list_line",
               [] {
                 return standard(observed(), forecast(),
                                 "list\n60001 3000 11200 10" + std::string(10u << 20, ' ') +
                                     "x\n60002 3030 11230 10\n");
               },
               0, "", kAll});
  // NUL bytes: any item is header text; in a record the item is bad and shown escaped.
  c.push_back({"nul_bytes",
               [] {
                 std::string obs = std::string("\0\0\0\n\0 \0\n\0\n\0\n\0\n", 14) +
                                   "57001 112.0 30.0 10 60\n57002 112.5";
                 obs += std::string("\0", 1) + " 30.0 10 70\n" + cluster(0.0);
                 std::string list = std::string("\0\n", 2) + "60001 3000 11200 10\n" +
                                    std::string("60002\0 3030 11230 10\n", 21);
                 return standard(obs, forecast(), list);
               },
               0, "112.5\\x00", kAll, "  1       1\r\n"});
  // A million station lines of which 300 exceed 50.0.
  c.push_back({"million_lines",
               [] {
                 const std::string big = many_lines(1000000, 3333);
                 return standard(big, big, station_list());
               },
               0, "", kAll, "  1     300\r\n"});
  // NaN, Inf and 1e39 (beyond float: Inf) in each column, in both inputs. The altitude never
  // shows; a NaN precipitation is not kept.
  c.push_back(
      {"nan_id", special_in_column(0, "nan"), 0, "", kAll, "******   112.2    30.2    90.0"});
  c.push_back(
      {"inf_id", special_in_column(0, "inf"), 0, "", kAll, "******   112.2    30.2    90.0"});
  c.push_back(
      {"1e39_id", special_in_column(0, "1e39"), 0, "", kAll, "******   112.2    30.2    90.0"});
  c.push_back(
      {"nan_lon", special_in_column(1, "nan"), 0, "", kAll, " 57099     NaN    30.2    90.0"});
  c.push_back(
      {"inf_lon", special_in_column(1, "inf"), 0, "", kAll, " 57099Infinity    30.2    90.0"});
  c.push_back(
      {"1e39_lon", special_in_column(1, "1e39"), 0, "", kAll, " 57099Infinity    30.2    90.0"});
  c.push_back(
      {"nan_lat", special_in_column(2, "nan"), 0, "", kAll, " 57099   112.2     NaN    90.0"});
  c.push_back(
      {"inf_lat", special_in_column(2, "-inf"), 0, "", kAll, " 57099   112.2    -Inf    90.0"});
  c.push_back(
      {"1e39_lat", special_in_column(2, "1e39"), 0, "", kAll, " 57099   112.2Infinity    90.0"});
  c.push_back(
      {"nan_altitude", special_in_column(3, "nan"), 0, "", kAll, " 57099   112.2    30.2    90.0"});
  c.push_back(
      {"inf_altitude", special_in_column(3, "inf"), 0, "", kAll, " 57099   112.2    30.2    90.0"});
  c.push_back({"1e39_altitude", special_in_column(3, "1e39"), 0, "", kAll,
               " 57099   112.2    30.2    90.0"});
  c.push_back({"nan_value", special_in_column(4, "nan"), 0, "", kAll, "  1       6\r\n"});
  c.push_back(
      {"inf_value", special_in_column(4, "inf"), 0, "", kAll, " 57099   112.2    30.2Infinity"});
  c.push_back(
      {"1e39_value", special_in_column(4, "1e39"), 0, "", kAll, " 57099   112.2    30.2Infinity"});
  // Coordinates far outside the earth, and large enough that sums of them overflow.
  c.push_back({"negative_and_huge_coordinates",
               [] {
                 const std::string extra = station("57101", "-1e30", "1e30", "0", "70") +
                                           station("57102", "-400", "-100", "0", "70") +
                                           station("57103", "3e38", "-3e38", "0", "70") +
                                           station("57104", "3e38", "-3e38", "0", "70") +
                                           station("57105", "-3.4e38", "3.4e38", "0", "70");
                 return standard(kHeader + extra + cluster(0.0), kHeader + cluster(0.25) + extra,
                                 station_list());
               },
               0, "", kAll, "****************    70.0"});
  // Identifiers beyond 2^24 are not exact in a float and do not fit the 6-column field.
  c.push_back({"ids_beyond_2_24",
               [] {
                 const std::string extra = station("16777217", "112.2", "30.2", "0", "70") +
                                           station("4294967296", "112.3", "30.2", "0", "70") +
                                           station("-2147483649", "112.4", "30.2", "0", "70");
                 return standard(kHeader + extra + cluster(0.0), forecast(), station_list());
               },
               0, "", kAll, "******   112.4    30.2    70.0"});
  // An object of six stations far outside the cell grid, on both sides, and list stations
  // outside it too: the area counts nothing there.
  c.push_back({"outside_the_grid",
               [] {
                 std::string obs = kHeader, fcst = kHeader;
                 for (int i = 0; i < 6; ++i) {
                   const std::string lon = std::to_string(10 + i % 3),
                                     lat = std::to_string(-50 - i / 3);
                   obs += station(std::to_string(58001 + i), lon, lat, "0", "80");
                   fcst += station(std::to_string(59001 + i), lon, lat, "0", "75");
                 }
                 return standard(obs, fcst, "list\n1 -5000 1000 0\n2 930 6930 0\n3 6030 14100 0\n");
               },
               0, "", kAll, " 58001    10.0   -50.0    80.0"});
  c.push_back({"list_of_100000_stations",
               [] { return standard(observed(), forecast(), many_list_stations(100000)); }, 0, "",
               kAll});
  c.push_back({"list_with_special_values",
               [] {
                 return standard(observed(), forecast(),
                                 "list\n1 nan 11200 0\n2 3000 inf 0\n3 1e39 -1e39 0\n"
                                 "4 2147483648 -2147483649 0\n5 3000 11200 nan\n");
               },
               0, "", kAll});
  // Header bytes that are not ASCII: GBK, UTF-8, 0x80..0xFF.
  c.push_back({"non_ascii_headers",
               [] {
                 const std::string header =
                     "\xB9\xDB\xB2\xE2 \xFF\xFE\n\xE8\xA7\x82\xE6\xB5\x8B\n\x80\x81\x82\n"
                     "\"\xC4\xBF\xB1\xEA\n\xFF\n";
                 return standard(header + cluster(0.0), header + cluster(0.25),
                                 "\xB9\xDB\xB2\xE2\xFF\n60001 3000 11200 10\n");
               },
               0, "", kAll, "  1       6\r\n"});
  return c;
}

// An object file as the writers lay it out: the caption line, three fixed lines, the count
// line, then as many station lines of 38 characters as the count says, every line ending CR LF.
void expect_object_file_layout(const std::string& text, const std::string& name) {
  std::vector<std::string> lines;
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t end = text.find("\r\n", begin);
    ASSERT_NE(end, std::string::npos) << name << ": last line without CR LF";
    lines.push_back(text.substr(begin, end - begin));
    begin = end + 2;
  }
  ASSERT_GE(lines.size(), 5u) << name;
  EXPECT_EQ(lines[0].rfind(" diamond 3 ", 0), 0u) << name;
  EXPECT_EQ(lines[1], " 98 08 21 08 -2") << name;
  EXPECT_EQ(lines[4].size(), 11u) << name;
  EXPECT_EQ(lines[4].substr(0, 3), "  1") << name;
  EXPECT_EQ(std::to_string(lines.size() - 5), lines[4].substr(lines[4].find_last_of(' ') + 1))
      << name;
  for (std::size_t i = 5; i < lines.size(); ++i)
    EXPECT_EQ(lines[i].size(), 38u) << name << " line " << i + 1 << ": " << lines[i];
}

void expect_no_sanitizer_report(const ChildResult& r) {
  EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err.substr(0, 4000);
  EXPECT_EQ(r.err.find("runtime error:"), std::string::npos) << r.err.substr(0, 4000);
}

void print_figures(const std::string& name, const ChildResult& r) {
  std::cout << "[ figures  ] " << name << ": exit " << (r.exited ? r.status : -1) << ", "
            << r.seconds << " s, peak RSS " << r.peak_rss_kib / 1024.0 << " MiB" << std::endl;
}

// The case's name in test listings and failures, not a dump of its bytes.
void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.name; }

class HostileInput : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileInput, EndsWithItsExpectedOutcome) {
  const HostileCase& hc = GetParam();
  ScratchFolder scratch;
  for (const auto& [name, content] : hc.files()) {
    if (content)
      write_file(scratch.path() / name, *content);
    else
      fs::create_directory(scratch.path() / name);
  }

  const ChildResult r = run_child(RAINOBJ_EXE, {}, scratch.path(), run_limit());
  print_figures(hc.name, r);
  ASSERT_FALSE(r.timed_out) << "still running after " << run_limit().count() << " s";
  ASSERT_TRUE(r.exited) << "ended by signal " << r.signal << "\n" << r.err.substr(0, 4000);
  expect_no_sanitizer_report(r);
  EXPECT_EQ(r.status, hc.exit_status) << r.err.substr(0, 4000);
  EXPECT_LT(r.peak_rss_kib, memory_limit_kib());
  if (hc.exit_status != 0) {
    // One message line that names the file; the program adds its name once.
    EXPECT_EQ(r.err.rfind("rainobj: ", 0), 0u) << r.err;
  }
  if (*hc.message != '\0') {
    EXPECT_NE(r.err.find(hc.message), std::string::npos) << r.err;
  }
  // A stderr of megabytes would mean an item was echoed whole.
  EXPECT_LT(r.err.size(), 2000u);

  for (const char* name : kObjectFiles) {
    const bool expected =
        std::find(hc.written.begin(), hc.written.end(), std::string(name)) != hc.written.end();
    ASSERT_EQ(fs::is_regular_file(scratch.path() / name), expected) << name;
    if (expected) expect_object_file_layout(read_file(scratch.path() / name), name);
  }
  if (hc.com_ob_line != nullptr) {
    EXPECT_NE(read_file(scratch.path() / "com_ob.txt").find(hc.com_ob_line), std::string::npos)
        << "com_ob.txt lacks \"" << hc.com_ob_line << "\"\n"
        << read_file(scratch.path() / "com_ob.txt").substr(0, 2000);
  }
  for (const auto& entry : fs::directory_iterator(scratch.path()))
    EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
}

INSTANTIATE_TEST_SUITE_P(Inputs, HostileInput, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<HostileCase>& info) {
                           std::string name = info.param.name;
                           if (name[0] >= '0' && name[0] <= '9') name = "n" + name;
                           return name;
                         });

}  // namespace
}  // namespace rainobj::hostile
