// The fast reader of plain diamond 4 values against the free-format reader, bit for bit, on
// generated texts of plain and hostile items: it either gives the free-format reader's values
// or declines, and it declines wherever the free-format reader would do anything but read
// exactly that many plain numbers.
#include "grids/diamond4_values.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "text_io/free_format.h"

namespace {

// The free-format reader's values for `text` when it reads exactly `count` numbers with
// nothing after them; false otherwise.
bool literal_values(const std::string& text, std::size_t count, std::vector<float>& values) {
  rainobj::FreeFormatReader in(text, "literal");
  values.assign(count + 1, 0.0f);
  const int status = in.read_record(values);
  if (status != rainobj::kReadEndOfFile || in.record_count() != count) return false;
  values.resize(count);
  return true;
}

bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

std::string item(std::mt19937& rng, bool hostile) {
  static const char* const kPlain[] = {"0.00",      "-0.00",    "12.5",  "9999.0",  "0.05",
                                       "1234567",   "0.123456", "+3",    "7.",      ".25",
                                       "-0.333333", "1677721",  "99.99", "0000001", "1.000001"};
  static const char* const kHostile[] = {
      "1e2",  "1.0+5",    "2*3.5",         "3*",        ",",
      "/",    "x",        "nan",           "-inf",      "1d0",
      "0x10", "12345678", "0.00000000001", "-",         ".",
      "1..2", "1;",       "16777217",      "0.1234567", "1.0000000001"};
  if (hostile && rng() % 8 == 0) return kHostile[rng() % (sizeof kHostile / sizeof *kHostile)];
  if (rng() % 3 == 0) {
    // A random decimal of up to 7 digits.
    const int digits = 1 + static_cast<int>(rng() % 7);
    std::string s = rng() % 4 == 0 ? "-" : "";
    std::string d;
    for (int k = 0; k < digits; ++k) d.push_back(static_cast<char>('0' + rng() % 10));
    const std::size_t point = rng() % (d.size() + 1);
    return s + d.substr(0, point) + "." + d.substr(point);
  }
  return kPlain[rng() % (sizeof kPlain / sizeof *kPlain)];
}

TEST(Diamond4Values, FastReadGivesTheFreeFormatReadersValues) {
  std::mt19937 rng(20170331);
  static const char* const kSeparators[] = {" ", "\t", "\n", "\r\n", "\r\r\n", "  \t"};
  int fast = 0;
  for (int trial = 0; trial < 20000; ++trial) {
    const bool hostile = trial % 2 == 1;
    const std::size_t items = 1 + rng() % 40;
    std::string text = rng() % 2 ? "" : "\n";
    for (std::size_t k = 0; k < items; ++k) {
      text += item(rng, hostile);
      text += kSeparators[rng() % 6];
    }
    // Ask for as many values as there are items, or one fewer or more.
    const std::size_t count = items - 1 + rng() % 3;
    if (count == 0) continue;
    std::vector<float> fast_values;
    std::vector<float> literal;
    const bool literal_ok = literal_values(text, count, literal);
    if (rainobj::read_plain_values(text, count, fast_values)) {
      ++fast;
      ASSERT_TRUE(literal_ok) << text;
      ASSERT_TRUE(same_bits(fast_values, literal)) << text;
    }
  }
  // The generator gives the fast reader plenty to do.
  EXPECT_GT(fast, 2000);
}

TEST(Diamond4Values, DeclinesWhatItDoesNotRead) {
  std::vector<float> v;
  EXPECT_TRUE(rainobj::read_plain_values("1 2\n3\r\r\n", 3, v));
  EXPECT_EQ(v, (std::vector<float>{1, 2, 3}));
  for (const char* text : {"1 2", "1 2 3 4", "1 2e0 3", "1,2,3", "1 2 3 /", "1 2*2", "1 2 nan",
                           "12345678 1 2", "1 2 3 x"}) {
    EXPECT_FALSE(rainobj::read_plain_values(text, 3, v)) << text;
  }
}

}  // namespace
