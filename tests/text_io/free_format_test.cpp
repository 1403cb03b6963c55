/*
 * Tests FreeFormatReader, which takes header items and records of floats from a text held in
 * memory. A reader keeps its place between calls, so each test reads in the order of the text,
 * with header lines before records. A record also carries over: fields left empty, or cut off by a
 * slash, keep what they held, and the distinct negative numbers of kBefore make such fields
 * visible. Tables cover the accepted and refused forms, and generated input adds a comparison with
 * strtof and a run over arbitrary bytes.
 */
#include "text_io/free_format.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace rainobj {
namespace {

using Record = std::array<float, 5>;
constexpr float kInf = std::numeric_limits<float>::infinity();
// What the record holds before the first read: the values a read leaves unchanged.
constexpr Record kBefore = {-1.0f, -2.0f, -3.0f, -4.0f, -5.0f};

struct Read {
  int status;
  Record values;  // checked after a good read only
};

// One text and the reads made on it by a single reader. The list may stop before the text ends,
// and what follows is then not checked.
struct RecordCase {
  const char* name;
  std::string text;
  std::vector<Read> reads;  // the reads in order, each on the record the previous one left
};

// Bit-exact, so -0.0 and the sign of a NaN count.
std::string bits(const Record& r) {
  std::string out;
  for (float v : r) {
    char buf[32];
    // The hexadecimal pattern makes the comparison exact; the %g value only helps a person read a
    // failure.
    std::snprintf(buf, sizeof buf, "%08X(%g) ", std::bit_cast<std::uint32_t>(v),
                  static_cast<double>(v));
    out += buf;
  }
  return out;
}

// A record takes as many lines as it needs, and the rest of its last line is dropped: in "1
// 2\n3\n\n   \n4 5 6\n" the 6 is lost and the next read starts on the line after. A line end
// counts as a blank, so a comma on either side of it is one separator, but commas on both sides
// enclose an empty field. In "1,2,\n,4,5" the third field is therefore empty and stays -3.
TEST(FreeFormatReader, ReadsRecords) {
  // A repeat count fills several fields, so 3*7 gives three sevens, and 2* with nothing after it
  // skips two fields. An exponent needs no letter when it has a sign: 1.5-3 is 0.0015 and -2+2 is
  // -200. Values beyond the float range become infinity or a zero that keeps its sign, and are not
  // errors.
  const RecordCase cases[] = {
      {"blanks", "1 2 3 4 5\n", {{kReadOk, {1, 2, 3, 4, 5}}, {kReadEndOfFile, {}}}},
      {"no final line end", "1 2 3 4 5", {{kReadOk, {1, 2, 3, 4, 5}}, {kReadEndOfFile, {}}}},
      {"commas with blanks around", "1,2 , 3 ,4,\t5\n", {{kReadOk, {1, 2, 3, 4, 5}}}},
      {"tabs and leading blanks", "\t 1\t2\t\t3 4\t5\n", {{kReadOk, {1, 2, 3, 4, 5}}}},
      {"across lines, blank line, sixth number dropped",
       "1 2\n3\n\n   \n4 5 6\n7 8 9 10 11 12\n",
       {{kReadOk, {1, 2, 3, 4, 5}}, {kReadOk, {7, 8, 9, 10, 11}}, {kReadEndOfFile, {}}}},
      {"CR LF",
       "1 2 3\r\n4 5 99\r\n6 7 8 9 10\r\n",
       {{kReadOk, {1, 2, 3, 4, 5}}, {kReadOk, {6, 7, 8, 9, 10}}, {kReadEndOfFile, {}}}},
      {"lone CR",
       "1 2 3 4 5\r6 7 8 9 10\r",
       {{kReadOk, {1, 2, 3, 4, 5}}, {kReadOk, {6, 7, 8, 9, 10}}}},
      {"slash keeps the rest",
       "1 2 / 8 9\n3 4 5 6 7\n/\n",
       {{kReadOk, {1, 2, -3, -4, -5}}, {kReadOk, {3, 4, 5, 6, 7}}, {kReadOk, {3, 4, 5, 6, 7}}}},
      {"slash right after a number", "1 2/\n", {{kReadOk, {1, 2, -3, -4, -5}}}},
      {"slash on a continuation line", "1 2\n3/4\n", {{kReadOk, {1, 2, 3, -4, -5}}}},
      {"empty fields", "1,,3,,5\n", {{kReadOk, {1, -2, 3, -4, 5}}}},
      {"leading comma", ",2,3,4,5\n", {{kReadOk, {-1, 2, 3, 4, 5}}}},
      {"empty field between blanks", "1 , , 3 4 5\n", {{kReadOk, {1, -2, 3, 4, 5}}}},
      {"comma after a line end separates", "1 2\n,3 4 5\n", {{kReadOk, {1, 2, 3, 4, 5}}}},
      {"comma before a line end separates", "1,2,3,4,\n5\n", {{kReadOk, {1, 2, 3, 4, 5}}}},
      {"two commas around a line end", "1,2,\n,4,5\n", {{kReadOk, {1, 2, -3, 4, 5}}}},
      {"final empty field",
       "1,2,3,4,,\n9 9 9 9 9\n",
       {{kReadOk, {1, 2, 3, 4, -5}}, {kReadOk, {9, 9, 9, 9, 9}}}},
      {"repeat", "3*7 8 9\n", {{kReadOk, {7, 7, 7, 8, 9}}}},
      {"repeat of empty fields", "2* 3 4 5\n", {{kReadOk, {-1, -2, 3, 4, 5}}}},
      {"repeat of empty fields then comma", "2*,5,6,7\n", {{kReadOk, {-1, -2, 5, 6, 7}}}},
      {"repeat beyond the record is dropped",
       "1 2 3 4*6\n7 8 9 10 11\n",
       {{kReadOk, {1, 2, 3, 6, 6}}, {kReadOk, {7, 8, 9, 10, 11}}}},
      {"huge repeat count", "99999999999999999999*2.5\n", {{kReadOk, {2.5, 2.5, 2.5, 2.5, 2.5}}}},
      {"repeat with leading zero and exponent", "05*1e1\n", {{kReadOk, {10, 10, 10, 10, 10}}}},
      {"decimal forms", "5 5. .5 -0.25 +3\n", {{kReadOk, {5, 5, 0.5f, -0.25f, 3}}}},
      {"exponents", "1E2 1e-2 1D2 1d-2 1.0+5\n", {{kReadOk, {100, 0.01f, 100, 0.01f, 1e5f}}}},
      {"sign exponents", "1.5-3 -2+2 7E+1 .5D+0 2e0\n", {{kReadOk, {1.5e-3f, -200, 70, 0.5f, 2}}}},
      {"infinities any case",
       "inf -INF Infinity -infinity +iNf\n",
       {{kReadOk, {kInf, -kInf, kInf, -kInf, kInf}}}},
      {"beyond the float range",
       "1e39 -1e39 1e-50 -1e-50 1e-45\n",
       {{kReadOk, {kInf, -kInf, 0.0f, -0.0f, 1.4e-45f}}}},
      {"huge exponents",
       "1e99999999999 1e-99999999999 0e99999 -0 0.0\n",
       {{kReadOk, {kInf, 0.0f, 0.0f, -0.0f, 0.0f}}}},
      {"correct rounding",
       "16777217 0.1 3.14159265358979323846264338 1.00000005960464477539 8e-46\n",
       // 16777217 is a tie, to even; the fourth is just below the tie 1 + 2^-24; 8e-46 is
       // above half of 2^-149 and rounds up to it.
       {{kReadOk, {16777216.0f, 0.1f, 3.14159274f, 1.0f, 1.4e-45f}}}},
      {"more digits than the fast path",
       "123456789012345678901234567890 0.000000000000000000000000000001 "
       "00000000000000000000000000000000001 1.000000000000000000000000000001 99999999e-8\n",
       {{kReadOk, {1.2345679e29f, 1e-30f, 1.0f, 1.0f, 0.99999999f}}}},
      {"real station line",
       "58607 115.9500 28.5500 1 14.4\r\n",
       {{kReadOk, {58607.0f, 115.95f, 28.55f, 1.0f, 14.4f}}}},
      {"end of file inside a record",
       "1 2 3 4 5\n6 7 8\n",
       {{kReadOk, {1, 2, 3, 4, 5}}, {kReadEndOfFile, {}}}},
      {"empty file", "", {{kReadEndOfFile, {}}}},
      {"only blank lines", "  \n\t\r\n\n", {{kReadEndOfFile, {}}}},
      {"end of file after empty fields", "1,,", {{kReadEndOfFile, {}}}},
  };
  for (const RecordCase& c : cases) {
    SCOPED_TRACE(c.name);
    FreeFormatReader reader(c.text, "case");
    // Set once for each case and not for each read, so a later read shows what the earlier one
    // left. After "1 2 / 8 9" and "3 4 5 6 7", a lone slash gives 3 4 5 6 7 again.
    Record rec = kBefore;
    for (std::size_t i = 0; i < c.reads.size(); ++i) {
      SCOPED_TRACE("read " + std::to_string(i + 1));
      const int status = reader.read_record(rec);
      // ASSERT_EQ leaves the whole test function, so a wrong status also skips the cases that
      // follow. A wrong value is only recorded.
      ASSERT_EQ(status, c.reads[i].status);
      if (status == kReadOk) {
        EXPECT_EQ(bits(rec), bits(c.reads[i].values));
      }
    }
  }
}

// A NaN never compares equal, even to itself, so the test asks isnan and signbit instead of
// comparing values.
TEST(FreeFormatReader, NotANumberReadsAsNaNWithItsSign) {
  FreeFormatReader reader("NaN -nan nAn 1 2\n", "case");
  Record rec = kBefore;
  ASSERT_EQ(reader.read_record(rec), kReadOk);
  EXPECT_TRUE(std::isnan(rec[0]) && !std::signbit(rec[0]));
  EXPECT_TRUE(std::isnan(rec[1]) && std::signbit(rec[1]));
  EXPECT_TRUE(std::isnan(rec[2]));
}

// An item runs up to a blank, comma, slash or line end, so 1;2 is one bad item and not two
// numbers. A repeat count must be a positive number without a sign, which rules out 0*5, *5 and
// -2*5, and an exponent letter must have digits after it.
TEST(FreeFormatReader, BadItemsStopTheReadWithAPositiveStatus) {
  struct BadCase {
    std::string text;
    // Bytes outside printable ASCII appear as \x and two hexadecimal digits. The backslash is
    // written that way too, so it cannot be mistaken for the start of such a code. An item of 101
    // characters is shown as its first 40 and three dots.
    std::string shown;  // bad_item()
  };
  // The case with the NUL byte gives its length, 11, because a string made from the plain literal
  // would end at that byte.
  const BadCase cases[] = {
      {"1 2 abc 4 5\n", "abc"},
      {"0x10 2 3 4 5\n", "0x10"},
      {"1 + 3 4 5\n", "+"},
      {"1 - 3 4 5\n", "-"},
      {"1 . 3 4 5\n", "."},
      {"1;2 3 4 5\n", "1;2"},
      {"1 2 3 4 5;\n", "5;"},
      {"1 '5' 3 4 5\n", "'5'"},
      {"1 \"5\" 3 4 5\n", "\"5\""},
      {"1.0E 2 3 4 5\n", "1.0E"},
      {"1.0e+ 2 3 4 5\n", "1.0e+"},
      {"1e5e5 2 3 4 5\n", "1e5e5"},
      {"1..2 2 3 4 5\n", "1..2"},
      {"1.2.3 2 3 4 5\n", "1.2.3"},
      {"0*5 2 3 4 5\n", "0*5"},
      {"*5 2 3 4 5\n", "*5"},
      {"-2*5 2 3 4 5\n", "-2*5"},
      {"2*x 2 3 4 5\n", "2*x"},
      {"2**5 2 3 4 5\n", "2**5"},
      {"infinit 2 3 4 5\n", "infinit"},
      {"nan(1) 2 3 4 5\n", "nan(1)"},
      {"E5 2 3 4 5\n", "E5"},
      {std::string("1 2\0 3 4 5\n", 11), "2\\x00"},
      {"1 \xFF\xFE 3 4 5\n", "\\xFF\\xFE"},
      {"1 5\\ 3 4 5\n", "5\\x5C"},
      {"1 2 3 4\x0B 5\n", "4\\x0B"},
      {"1 2 3 4 " + std::string(100, '9') + "x\n", std::string(40, '9') + "..."},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.text);
    FreeFormatReader reader(c.text, "case");
    Record rec = kBefore;
    EXPECT_GT(reader.read_record(rec), 0);
    EXPECT_EQ(reader.bad_item(), c.shown);
  }
}

TEST(FreeFormatReader, LineNumberNamesTheLineOfTheItem) {
  FreeFormatReader reader("h\r\n1 2 3 4 5\r\n\r\n6 7\r\n8 X 10\r\n", "case");
  std::string item;
  Record rec = kBefore;
  ASSERT_EQ(reader.read_text_item(item), kReadOk);
  ASSERT_EQ(reader.read_record(rec), kReadOk);
  // The good read has not moved on to the blank line after it, so the number is still that of its
  // own line.
  EXPECT_EQ(reader.line_number(), 2);
  ASSERT_EQ(reader.read_record(rec), kReadBadItem);
  EXPECT_EQ(reader.line_number(), 5);
  EXPECT_EQ(reader.bad_item(), "X");
}

// Each read takes the first item of the next line that is not blank and drops the rest of that
// line. The item comes out as exactly ten bytes, padded with blanks or cut. Inside quotes a
// doubled quote stands for one, and a quote left open ends with its line.
TEST(FreeFormatReader, HeaderSkipReads) {
  struct HeaderCase {
    const char* name;
    std::string text;
    std::vector<std::string> items;  // "" for a read that must meet the end of file
  };
  const HeaderCase cases[] = {
      {"short items are padded", "a\nbc d\n", {"a         ", "bc        ", ""}},
      {"blank lines are not counted", "\n   \n\t\r\n  diamond 3 xx\n\n", {"diamond   ", ""}},
      {"first 10 characters", "abcdefghijklmnop\n", {"abcdefghij", ""}},
      {"item ends at comma, slash", "ab,cd\nef/gh\n", {"ab        ", "ef        "}},
      // 1 of the first line stays in the item: an empty item and a slash leave it unchanged.
      {"comma and slash lines count",
       "1\n,abc\n/abc\n  , x\nz\n",
       {"1         ", "1         ", "1         ", "1         ", "z         ", ""}},
      {"quoted",
       "'a b'c\n\"it\"\"s\"\n'open\nnext\n",
       {"a b       ", "it\"s      ", "open      ", "next      "}},
      {"GBK bytes",
       "diamond 3 \xB9\xDB\r\n\xB9\xDB\xB2\xE2\xBD\xB5\xCB\xAE\xC4\xBF\xB1\xEA\r\n",
       // 观测降水目标: 12 bytes, the first 10 kept
       {"diamond   ", "\xB9\xDB\xB2\xE2\xBD\xB5\xCB\xAE\xC4\xBF", ""}},
      {"lone CR", "a\rb\r", {"a         ", "b         ", ""}},
      {"empty file", "", {""}},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    FreeFormatReader reader(c.text, "case");
    // A start value no case expects. With the empty file it shows that a read at the end of the
    // file leaves the item alone.
    std::string item = "unset";
    std::string last = item;
    for (const std::string& expected : c.items) {
      // Good reads give ten bytes, so the empty string is free to mark the end of the file.
      if (expected.empty()) {
        EXPECT_EQ(reader.read_text_item(item), kReadEndOfFile);
        EXPECT_EQ(item, last);
        continue;
      }
      ASSERT_EQ(reader.read_text_item(item), kReadOk);
      EXPECT_EQ(item, expected);
      last = item;
    }
  }
}

// The first read takes h and drops the five numbers after it. The second line starts with a comma,
// so its item is empty, yet the line is used up. The record must therefore come from the third
// line.
TEST(FreeFormatReader, RecordsStartOnTheLineAfterTheHeader) {
  FreeFormatReader reader("h 1 2 3 4 5\n, 9 9 9 9 9\n6 7 8 9 10\n", "case");
  std::string item;
  Record rec = kBefore;
  ASSERT_EQ(reader.read_text_item(item), kReadOk);
  ASSERT_EQ(reader.read_text_item(item), kReadOk);
  ASSERT_EQ(reader.read_record(rec), kReadOk);
  EXPECT_EQ(bits(rec), bits({6, 7, 8, 9, 10}));
}

// The exact fast path for short decimals must agree bit for bit with strtof.
TEST(FreeFormatReader, AgreesWithStrtofOnManyDecimals) {
  std::mt19937 gen(20120722);
  std::uniform_int_distribution<std::uint32_t> mantissa(0, 99999999);
  std::uniform_int_distribution<int> exponent(-14, 14);
  std::uniform_int_distribution<int> point(0, 8);
  // Each text has up to eight digits, a point at a random place and an exponent from -14 to 14.
  for (int i = 0; i < 200000; ++i) {
    std::string digits = std::to_string(mantissa(gen));
    const int p = point(gen);
    // The point goes in only when a digit is left before it: 12345 with p = 2 becomes 123.45, and
    // with p = 5 it stays whole. With p = 0 the point comes last.
    if (p < static_cast<int>(digits.size()))
      digits.insert(digits.size() - static_cast<std::size_t>(p), ".");
    const std::string text = (i % 2 ? "-" : "") + digits + "e" + std::to_string(exponent(gen));
    FreeFormatReader reader(text, "case");
    float v = 0.0f;
    // The length of the span sets how many values make a record, so a single number completes this
    // one.
    ASSERT_EQ(reader.read_record(std::span<float>(&v, 1)), kReadOk) << text;
    // Comparing bits also tells -0.0 from 0.0, which the == operator treats as equal.
    ASSERT_EQ(std::bit_cast<std::uint32_t>(v),
              std::bit_cast<std::uint32_t>(std::strtof(text.c_str(), nullptr)))
        << text;
  }
}

// Any bytes at all: the reader ends, and every good read uses up at least one line.
TEST(FreeFormatReader, ArbitraryBytesEndWithoutHarm) {
  std::mt19937 gen(7);
  std::uniform_int_distribution<int> byte(0, 255);
  const char alphabet[] = "0123456789 ,/*.+-eEdD\n\r\t";
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    // Lengths run from 0 to 199, each used ten times over the 2000 rounds.
    const int n = round % 200;
    for (int i = 0; i < n; ++i) {
      // Bytes below 200 pick from the characters that mean something to the reader, so that many
      // texts get past the first item; the others go in raw. The 1 taken off leaves out the NUL
      // that ends the alphabet. For example, 35 % 24 is 11, the comma.
      const int b = byte(gen);
      text.push_back(b < 200 ? alphabet[b % (sizeof alphabet - 1)] : static_cast<char>(b));
    }
    FreeFormatReader reader(text, "case");
    std::string item;
    // The status is ignored, since a text may hold no item at all.
    reader.read_text_item(item);
    Record rec = kBefore;
    int good = 0;
    int status = kReadOk;
    while ((status = reader.read_record(rec)) == kReadOk) {
      ++good;
      // n bytes hold at most n line ends and so n + 1 lines. A reader that returned good records
      // without moving on would fail here instead of looping forever.
      ASSERT_LE(good, n + 1);
    }
    EXPECT_NE(status, kReadOk);
  }
}

}  // namespace
}  // namespace rainobj
