// Fuzz target: the free-format reader on arbitrary bytes. The first byte picks the record
// width (0..7) and how many header skip reads come first; the rest is the file. Besides the
// sanitizers it checks that every read makes progress, that the read status is one of the
// three, and that a plain decimal item reads as strtof reads it.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "text_io/free_format.h"

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz_free_format: %s\n", what);
    std::abort();
  }
}

// One item of [sign] digits [. digits] [e [sign] digits] alone on its line: strtof's own form.
bool is_plain_decimal(const std::string& s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++exponent_digits;
    if (exponent_digits == 0 || exponent_digits > 6) return false;
  }
  return i == s.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t width = data[0] & 7u;
  const int headers = (data[0] >> 3) & 7;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  rainobj::FreeFormatReader reader(text, "fuzz");
  std::string item(10, ' ');
  for (int i = 0; i < headers; ++i) {
    const int status = reader.read_text_item(item);
    check(status == rainobj::kReadOk || status == rainobj::kReadEndOfFile, "text item status");
    check(item.size() == 10, "text item is not 10 characters");
    if (status != rainobj::kReadOk) return 0;
  }

  std::vector<float> values(width, 0.0f);
  // Every good or bad read uses up at least one byte, so more reads than bytes is a hang.
  std::size_t reads = 0;
  std::int64_t last_line = reader.line_number();
  for (;;) {
    const int status = reader.read_record(values);
    check(++reads <= text.size() + 2, "reads do not advance");
    check(status == rainobj::kReadOk || status == rainobj::kReadEndOfFile ||
              status == rainobj::kReadBadItem,
          "read status");
    check(reader.line_number() >= last_line, "line number went back");
    last_line = reader.line_number();
    if (status == rainobj::kReadBadItem)
      check(reader.bad_item().size() <= 4 * 40 + 3, "long bad item");
    if (status == rainobj::kReadEndOfFile) break;
  }

  // A lone plain decimal reads as the correctly rounded float.
  if (width == 1 && headers == 0 && is_plain_decimal(text)) {
    rainobj::FreeFormatReader one(text, "fuzz");
    float v = 0.0f;
    std::span<float> record(&v, 1);
    check(one.read_record(record) == rainobj::kReadOk, "plain decimal not read");
    const float expected = std::strtof(text.c_str(), nullptr);
    check(std::memcmp(&v, &expected, sizeof v) == 0, "value differs from strtof");
  }
  return 0;
}
