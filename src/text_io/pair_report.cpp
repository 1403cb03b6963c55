// The console report: for every matched pair a title line, the attribute caption (two lines,
// the caption being longer than a list output line), the observed and the forecast values, and
// a blank line. The captions are GBK bytes; a companion tool may ask for UTF-8 instead.
#include "text_io/pair_report.h"

#include <string>
#include <string_view>
#include <vector>

#include "text_io/fixed_layout.h"
#include "text_io/list_output.h"

namespace rainobj {

namespace {

// "第"
constexpr std::string_view kOrdinal = "\xB5\xDA";
// "对配对目标"
constexpr std::string_view kPairTitle = "\xB6\xD4\xC5\xE4\xB6\xD4\xC4\xBF\xB1\xEA";
// "平均经度 平均纬度 东西宽 南北宽 主轴长度 次轴宽度 倾角 覆盖面积 平均降水 最大降水",
// 81 bytes.
constexpr std::string_view kCaption =
    "\xC6\xBD\xBE\xF9\xBE\xAD\xB6\xC8 \xC6\xBD\xBE\xF9\xCE\xB3\xB6\xC8 \xB6\xAB\xCE\xF7\xBF\xED "
    "\xC4\xCF\xB1\xB1\xBF\xED \xD6\xF7\xD6\xE1\xB3\xA4\xB6\xC8 \xB4\xCE\xD6\xE1\xBF\xED\xB6\xC8 "
    "\xC7\xE3\xBD\xC7 \xB8\xB2\xB8\xC7\xC3\xE6\xBB\xFD \xC6\xBD\xBE\xF9\xBD\xB5\xCB\xAE "
    "\xD7\xEE\xB4\xF3\xBD\xB5\xCB\xAE";
static_assert(kCaption.size() == 81);

// The GBK characters of the captions with their UTF-8 forms.
struct CaptionCharacter {
  std::string_view gbk;
  std::string_view utf8;
};
constexpr CaptionCharacter kCaptionCharacters[] = {
    {"\xB5\xDA", "\xE7\xAC\xAC"},  // 第
    {"\xB6\xD4", "\xE5\xAF\xB9"},  // 对
    {"\xC5\xE4", "\xE9\x85\x8D"},  // 配
    {"\xC4\xBF", "\xE7\x9B\xAE"},  // 目
    {"\xB1\xEA", "\xE6\xA0\x87"},  // 标
    {"\xC6\xBD", "\xE5\xB9\xB3"},  // 平
    {"\xBE\xF9", "\xE5\x9D\x87"},  // 均
    {"\xBE\xAD", "\xE7\xBB\x8F"},  // 经
    {"\xB6\xC8", "\xE5\xBA\xA6"},  // 度
    {"\xCE\xB3", "\xE7\xBA\xAC"},  // 纬
    {"\xB6\xAB", "\xE4\xB8\x9C"},  // 东
    {"\xCE\xF7", "\xE8\xA5\xBF"},  // 西
    {"\xBF\xED", "\xE5\xAE\xBD"},  // 宽
    {"\xC4\xCF", "\xE5\x8D\x97"},  // 南
    {"\xB1\xB1", "\xE5\x8C\x97"},  // 北
    {"\xD6\xF7", "\xE4\xB8\xBB"},  // 主
    {"\xD6\xE1", "\xE8\xBD\xB4"},  // 轴
    {"\xB3\xA4", "\xE9\x95\xBF"},  // 长
    {"\xB4\xCE", "\xE6\xAC\xA1"},  // 次
    {"\xC7\xE3", "\xE5\x80\xBE"},  // 倾
    {"\xBD\xC7", "\xE8\xA7\x92"},  // 角
    {"\xB8\xB2", "\xE8\xA6\x86"},  // 覆
    {"\xB8\xC7", "\xE7\x9B\x96"},  // 盖
    {"\xC3\xE6", "\xE9\x9D\xA2"},  // 面
    {"\xBB\xFD", "\xE7\xA7\xAF"},  // 积
    {"\xBD\xB5", "\xE9\x99\x8D"},  // 降
    {"\xCB\xAE", "\xE6\xB0\xB4"},  // 水
    {"\xD7\xEE", "\xE6\x9C\x80"},  // 最
    {"\xB4\xF3", "\xE5\xA4\xA7"},  // 大
};

// A report line in UTF-8. The lines are laid out in GBK first and then re-encoded, so the
// 80-column rule cuts the caption at the same place in both encodings (a Chinese character is
// two columns, as its two GBK bytes) and never inside a character. Only the caption characters
// above occur; anything else would be a fault here and comes out as U+FFFD.
std::string to_utf8(std::string_view gbk) {
  std::string out;
  out.reserve(gbk.size() * 3 / 2);
  std::size_t i = 0;
  while (i < gbk.size()) {
    const unsigned char byte = static_cast<unsigned char>(gbk[i]);
    if (byte < 0x80) {
      out.push_back(gbk[i]);
      ++i;
      continue;
    }
    std::string_view utf8 = "\xEF\xBF\xBD";  // U+FFFD
    if (i + 1 < gbk.size()) {
      const std::string_view pair = gbk.substr(i, 2);
      for (const CaptionCharacter& c : kCaptionCharacters) {
        if (c.gbk == pair) {
          utf8 = c.utf8;
          break;
        }
      }
    }
    out.append(utf8);
    i += 2;
  }
  return out;
}

// The value line of one side: its tag in 2 columns, then the ten values in 8 columns with
// 2 decimals. No leading blank.
std::string value_line(std::string_view tag, const PairAttributes& attributes) {
  std::string line = fixed_text(tag, 2);
  for (const float v : attributes.values()) line += fixed_real(v, 8, 2);
  return line;
}

// Entry k of a table; a pair beyond the table's entries was never computed and prints as zeros.
const PairAttributes& entry(const PairAttributeTable& table, int k) {
  static const PairAttributes uncomputed{};
  return k <= table.size() ? table(k) : uncomputed;
}

}  // namespace

std::string pair_report_text(int npair, const PairAttributeTable& attr_ob,
                             const PairAttributeTable& attr_ec, bool utf8) {
  std::string out;
  const auto put = [&out, utf8](const std::string& line) {
    out += utf8 ? to_utf8(line) : line;
    out += '\n';
  };
  for (int ipair = 1; ipair <= npair; ++ipair) {
    for (const std::string& line : list_output({kOrdinal, ipair, kPairTitle})) put(line);
    for (const std::string& line : list_output({kCaption})) put(line);
    put(value_line("ob", entry(attr_ob, ipair)));
    put(value_line("ec", entry(attr_ec, ipair)));
    for (const std::string& line : list_output({})) put(line);
  }
  return out;
}

}  // namespace rainobj
