// Reading and formatting speed on generated text: a million station lines, a 10 MB single line,
// a 10 MB single item, 10 MB of blanks before a record; and a million fixed-point fields.
// Prints its figures; not a test.
#include <array>
#include <chrono>
#include <cstdio>
#include <string>

#include "text_io/fixed_layout.h"
#include "text_io/free_format.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Reads every record of `text`; returns the number of good reads.
long read_all(const std::string& text, double& seconds) {
  const auto start = Clock::now();
  rainobj::FreeFormatReader reader(text, "bench");
  std::array<float, 5> rec{};
  long good = 0;
  while (reader.read_record(rec) == rainobj::kReadOk) ++good;
  seconds = seconds_since(start);
  return good;
}

void report(const char* what, const std::string& text) {
  double seconds = 0.0;
  const long good = read_all(text, seconds);
  std::printf("%-40s %10.1f MB %9ld records %8.3f s %8.1f MB/s\n", what,
              static_cast<double>(text.size()) / 1e6, good, seconds,
              static_cast<double>(text.size()) / 1e6 / seconds);
}

}  // namespace

int main() {
  std::string lines;
  for (int i = 0; i < 1000000; ++i) {
    char buf[80];
    std::snprintf(buf, sizeof buf, "%d %.4f %.4f %d %.1f\r\n", 50000 + i,
                  110.0 + (i % 997) * 0.0137, 25.0 + (i % 991) * 0.0113, i % 1500,
                  (i % 2000) * 0.1);
    lines += buf;
  }
  report("1,000,000 station lines", lines);

  std::string one_line;
  while (one_line.size() < 10000000) one_line += "123.456 7.5e-3, 42 ";
  report("10 MB single line of numbers", one_line + "\n" + one_line);

  report("10 MB single item", std::string(10000000, '7') + " 1 2 3 4\n");
  report("10 MB single bad item", "1 2 " + std::string(10000000, '7') + "x 4 5\n");
  report("10 MB of blanks before a record", std::string(10000000, ' ') + "1 2 3 4 5\n");
  report("10 MB of empty lines", std::string(10000000, '\n') + "1 2 3 4 5\n");

  const auto start = Clock::now();
  std::size_t total = 0;
  for (int i = 0; i < 1000000; ++i)
    total += rainobj::fixed_real(0.37f * static_cast<float>(i % 3000), 8, 1).size();
  std::printf("%-40s %8.3f s (%zu bytes)\n", "1,000,000 fixed_real(v, 8, 1)", seconds_since(start),
              total);
  return 0;
}
