/*
 * Tests list_output, which joins text and integer items into lines that each start with one blank.
 * An integer takes twelve columns, aligned to the right, and text goes in unchanged. A line holds
 * at most 80 bytes with its blank, and the rest goes on to a new line.
 */
#include "text_io/list_output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rainobj {
namespace {

using Lines = std::vector<std::string>;

TEST(ListOutput, PairHeading) {
  // "第", 1, "对配对目标"
  EXPECT_EQ(list_output({"\xB5\xDA", 1, "\xB6\xD4\xC5\xE4\xB6\xD4\xC4\xBF\xB1\xEA"}),
            Lines{" \xB5\xDA           1 \xB6\xD4\xC5\xE4\xB6\xD4\xC4\xBF\xB1\xEA"});
  // The field stays twelve wide, so 123 gets nine blanks before it. One more blank parts a number
  // from the text after it.
  EXPECT_EQ(list_output({"\xB5\xDA", 123, "x"}), Lines{" \xB5\xDA         123 x"});
  EXPECT_EQ(list_output({-5, 7}), Lines{"           -5           7"});
}

TEST(ListOutput, TextItemsAreWrittenUnchanged) {
  EXPECT_EQ(list_output({"diamond 3 x"}), Lines{" diamond 3 x"});
  // Two texts in a row get no separator.
  EXPECT_EQ(list_output({"ab", "cd"}), Lines{" abcd"});
  EXPECT_EQ(list_output({"it's \"q\""}), Lines{" it's \"q\""});
}

TEST(ListOutput, NoItemsIsOneBlank) { EXPECT_EQ(list_output({}), Lines{" "}); }

TEST(ListOutput, LongTextContinuesOnANewLineAtTheByteWhereTheLineIsFull) {
  // 平均经度 平均纬度 东西宽 南北宽 主轴长度 次轴宽度 倾角 覆盖面积 平均降水 最大降水 (81 bytes)
  const std::string caption =
      "\xC6\xBD\xBE\xF9\xBE\xAD\xB6\xC8 \xC6\xBD\xBE\xF9\xCE\xB3\xB6\xC8 "
      "\xB6\xAB\xCE\xF7\xBF\xED \xC4\xCF\xB1\xB1\xBF\xED \xD6\xF7\xD6\xE1\xB3\xA4\xB6\xC8 "
      "\xB4\xCE\xD6\xE1\xBF\xED\xB6\xC8 \xC7\xE3\xBD\xC7 \xB8\xB2\xB8\xC7\xC3\xE6\xBB\xFD "
      "\xC6\xBD\xBE\xF9\xBD\xB5\xCB\xAE \xD7\xEE\xB4\xF3\xBD\xB5\xCB\xAE";
  ASSERT_EQ(caption.size(), 81u);
  const Lines expected = {
      " \xC6\xBD\xBE\xF9\xBE\xAD\xB6\xC8 \xC6\xBD\xBE\xF9\xCE\xB3\xB6\xC8 "
      "\xB6\xAB\xCE\xF7\xBF\xED \xC4\xCF\xB1\xB1\xBF\xED \xD6\xF7\xD6\xE1\xB3\xA4\xB6\xC8 "
      "\xB4\xCE\xD6\xE1\xBF\xED\xB6\xC8 \xC7\xE3\xBD\xC7 \xB8\xB2\xB8\xC7\xC3\xE6\xBB\xFD "
      "\xC6\xBD\xBE\xF9\xBD\xB5\xCB\xAE \xD7\xEE\xB4\xF3\xBD\xB5",  // ... 最大降
      " \xCB\xAE"};                                                 // 水
  // The leading blank leaves room for 79 of the 81 bytes, so the last two move to the second line.
  const Lines got = list_output({caption});
  EXPECT_EQ(got, expected);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].size(), 80u);
}

TEST(ListOutput, IntegerThatDoesNotFitStartsANewLine) {
  // 1 + 6 * 12 = 73 columns; a seventh field would need 85.
  const Lines got = list_output({1, 2, 3, 4, 5, 6, 7});
  EXPECT_EQ(got, (Lines{"            1           2           3           4           5           6",
                        "            7"}));
  // Text after a number on a full line: the new line's blank is the separator.
  const std::string text67(67, 'a');
  // 1 + 67 + 12 is exactly 80, so the 9 still fits and leaves no room for b.
  EXPECT_EQ(list_output({text67, 9, "b"}), (Lines{" " + text67 + "           9", " b"}));
}

}  // namespace
}  // namespace rainobj
