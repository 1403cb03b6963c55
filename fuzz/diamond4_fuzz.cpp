// Fuzz target: the diamond 4 reader on arbitrary bytes after a valid first line. A read either
// gives a grid whose values number its longitudes times its latitudes, or stops with RunError;
// nothing else may escape. The fast values reader must give the free-format reader's values
// whenever it reads at all.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/run_error.h"
#include "common/warnings.h"
#include "grids/diamond4_values.h"
#include "grids/grid_readers.h"
#include "text_io/free_format.h"

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz_diamond4: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  rainobj::Warnings warnings;
  // A repeat form claims a header's whole field in a few bytes: 64 MiB of values at most here.
  constexpr std::uint64_t kMaxValueBytes = std::uint64_t{64} << 20;
  try {
    const rainobj::Grid grid = rainobj::read_diamond4_grid("diamond 4 fuzz\n" + body, "fuzz", {},
                                                           kMaxValueBytes, warnings);
    check(grid.values.size() == grid.lon.size() * grid.lat.size(), "values do not fill the grid");
  } catch (const rainobj::RunError&) {
  }

  // The fast reader against the free-format reader on the same bytes, for a count taken from
  // the first byte.
  if (size > 0) {
    const std::size_t count = 1 + data[0] % 16;
    const std::string text = body.substr(1);
    std::vector<float> fast;
    if (rainobj::read_plain_values(text, count, fast)) {
      rainobj::FreeFormatReader in(text, "fuzz");
      std::vector<float> literal(count + 1, 0.0f);
      const int status = in.read_record(literal);
      check(status == rainobj::kReadEndOfFile && in.record_count() == count,
            "fast reader read what the free-format reader does not");
      check(std::memcmp(fast.data(), literal.data(), count * sizeof(float)) == 0,
            "fast reader's values differ");
    }
  }
  return 0;
}
