/*
 * Tests the formatting of reals, integers and text into fields of a given width. Tables of chosen
 * values pin rounding, signs and overflow. In addition, literal_fixed builds a slow reference
 * result from the exact decimal digits, and fixed_real must agree with it over many generated
 * floats. A number too wide for its field becomes asterisks, while text is cut.
 */
#include "text_io/fixed_layout.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

namespace rainobj {
namespace {

struct RealCase {
  float value;
  int width;
  int decimals;
  const char* expected;
};

// The width covers the sign and the point as well as the digits: 12345.67 fills eight columns
// exactly, while -12345.67 needs nine and turns into asterisks.
TEST(FixedReal, RoundsFromTheExactBinaryValueWithHalvesAwayFromZero) {
  const RealCase cases[] = {
      {98.25f, 8, 1, "    98.3"},  // exact half: away from zero, not to even
      {-98.25f, 8, 1, "   -98.3"},    {0.125f, 8, 2, "    0.13"},  // exact half
      {-0.125f, 8, 2, "   -0.13"},    {0.375f, 8, 2, "    0.38"},
      {2.675f, 8, 2, "    2.67"},  // stored as 2.67499995...: below the half
      {1.005f, 8, 2, "    1.00"},  // stored as 1.00499999...
      {0.15f, 8, 1, "     0.2"},   // stored as 0.150000006...
      {98.4f, 8, 1, "    98.4"},      {3.0f, 8, 2, "    3.00"},
      {0.5f, 8, 2, "    0.50"},       {-0.5f, 8, 2, "   -0.50"},
      {9.96f, 8, 1, "    10.0"},      // carry into the integer part
      {99999.95f, 8, 1, "100000.0"},  // 99999.953125: the carry still fits
      {99999.99f, 8, 2, "99999.99"},  // 99999.9921875
      {9999.995f, 7, 2, "*******"},   // 9999.9951171875 -> 10000.00 needs 8
      {9999999.0f, 8, 1, "********"}, {9999.95f, 8, 1, " 10000.0"},  // 9999.9501953125 rounds up
      {-0.001f, 8, 2, "   -0.00"},  // a negative value that rounds to zero keeps its sign
      {-0.0f, 8, 2, "   -0.00"},      {0.0f, 8, 2, "    0.00"},
      {0.004f, 8, 2, "    0.00"},     {12345.67f, 8, 2, "12345.67"},  // exactly 8
      {-1234.567f, 8, 2, "-1234.57"}, {-12345.67f, 8, 2, "********"},
      {123456.7f, 8, 1, "123456.7"},  {1.0e30f, 8, 2, "********"},
      {1.0e-45f, 8, 2, "    0.00"},  // smallest subnormal
      {-1.0e-45f, 8, 2, "   -0.00"},
  };
  for (const RealCase& c : cases) {
    EXPECT_EQ(fixed_real(c.value, c.width, c.decimals), c.expected)
        << c.value << " F" << c.width << "." << c.decimals;
  }
}

// The literal rule: the exact decimal expansion (150 places hold any float), then half away from
// zero on that text.
std::string literal_fixed(float value, int decimals) {
  // The largest float has 39 integer digits, so with the point, 150 decimals and the final NUL 191
  // bytes are needed.
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.150f", static_cast<double>(std::fabs(value)));
  std::string s(buf);
  const std::size_t point = s.find('.');
  // For 2.675f and two decimals this keeps "267", and the next digit, 4, leaves it as it is. One
  // digit is enough to decide, because the text is exact and 5 or more means at least half.
  std::string digits = s.substr(0, point) + s.substr(point + 1, static_cast<std::size_t>(decimals));
  if (s[point + 1 + static_cast<std::size_t>(decimals)] >= '5') {
    // The carry turns trailing nines into zeros. 9.96f with one decimal gives "99" and a next
    // digit of 6, so both nines become zeros and a 1 goes in front: "100", then "10.0".
    std::size_t i = digits.size();
    while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
    if (i == 0)
      digits.insert(digits.begin(), '1');
    else
      ++digits[i - 1];
  }
  // Counting from the right keeps the point in place when the carry has added a digit.
  digits.insert(digits.size() - static_cast<std::size_t>(decimals), ".");
  // signbit also sees the sign of -0.0, which a comparison with zero would miss.
  return (std::signbit(value) ? "-" : "") + digits;
}

TEST(FixedReal, MatchesTheLiteralRuleOverManyFloats) {
  std::mt19937 gen(1998);
  std::uniform_int_distribution<std::uint32_t> bits(0, 0xFFFFFFFFu);
  std::uniform_int_distribution<int> small(-100000, 100000);
  for (int i = 0; i < 100000; ++i) {
    // Any bit pattern, and values near short decimals (where the halves are).
    float v = i % 2 ? std::bit_cast<float>(bits(gen)) : static_cast<float>(small(gen)) / 8.0f;
    // Random bit patterns include infinities and NaNs, whose printed text has no point for
    // literal_fixed to find.
    if (!std::isfinite(v)) continue;
    // Decimals run from 0 to 8. As 2 and 9 share no factor, both kinds of value meet each of these
    // counts.
    const int decimals = i % 9;
    const std::string expected = literal_fixed(v, decimals);
    // A longer text would make the unsigned 60 - expected.size() below wrap around.
    if (expected.size() > 60) continue;
    ASSERT_EQ(fixed_real(v, 60, decimals), std::string(60 - expected.size(), ' ') + expected)
        << v << " " << decimals;
  }
}

// The long form is used only where it fits with its sign: Infinity needs eight columns and
// -Infinity nine, otherwise Inf or -Inf is written. NaN shows no sign.
TEST(FixedReal, NonFiniteValuesTakeTheClassicForms) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(fixed_real(nan, 8, 2), "     NaN");
  EXPECT_EQ(fixed_real(-nan, 8, 2), "     NaN");
  EXPECT_EQ(fixed_real(inf, 8, 2), "Infinity");
  EXPECT_EQ(fixed_real(inf, 7, 2), "    Inf");
  EXPECT_EQ(fixed_real(-inf, 8, 2), "    -Inf");
  EXPECT_EQ(fixed_real(-inf, 9, 2), "-Infinity");
  EXPECT_EQ(fixed_real(-inf, 3, 2), "***");
  EXPECT_EQ(fixed_real(nan, 2, 2), "**");
}

TEST(FixedInteger, TruncatesTowardZeroAndStarsWhatDoesNotFit) {
  EXPECT_EQ(fixed_integer(7.9f, 6), "     7");
  EXPECT_EQ(fixed_integer(-7.9f, 6), "    -7");
  EXPECT_EQ(fixed_integer(-0.5f, 6), "     0");
  EXPECT_EQ(fixed_integer(501.0f, 6), "   501");
  EXPECT_EQ(fixed_integer(999999.0f, 6), "999999");
  EXPECT_EQ(fixed_integer(1234567.0f, 6), "******");  // seven digits in six columns
  EXPECT_EQ(fixed_integer(-99999.0f, 6), "-99999");
  EXPECT_EQ(fixed_integer(-100000.0f, 6), "******");
  EXPECT_EQ(fixed_integer(16777217.0f, 9), " 16777216");  // the float holds 16777216
  EXPECT_EQ(fixed_integer(std::numeric_limits<float>::infinity(), 6), "******");
  EXPECT_EQ(fixed_integer(std::numeric_limits<float>::quiet_NaN(), 6), "******");
  EXPECT_EQ(fixed_integer(1.0e19f, 30), std::string(30, '*'));  // beyond any integer
  // Still inside the signed 64-bit range. Floats of this size lie 2^39 apart, so the digits are
  // those of the nearest float, and with the sign they fill all 20 columns.
  EXPECT_EQ(fixed_integer(-9.2e18f, 20), "-9200000267938955264");
  EXPECT_EQ(fixed_integer(25LL, 8), "      25");
  EXPECT_EQ(fixed_integer(1LL, 3), "  1");
}

TEST(FixedText, RightJustifiesAndCuts) {
  EXPECT_EQ(fixed_text("ob", 2), "ob");
  EXPECT_EQ(fixed_text("ob", 4), "  ob");
  EXPECT_EQ(fixed_text("abcdef", 3), "abc");
  EXPECT_EQ(fixed_text("ob", 0), "");
}

}  // namespace
}  // namespace rainobj
