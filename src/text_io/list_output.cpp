// Default list output as the object file headers and the report lines use it. Lengths are bytes:
// a GBK caption is cut where the line is full, even inside a character.
#include "text_io/list_output.h"

#include <string>

#include "text_io/fixed_layout.h"

namespace rainobj {
namespace {

constexpr std::size_t kLineLength = 80;
constexpr int kIntegerWidth = 12;

}  // namespace

std::vector<std::string> list_output(std::initializer_list<ListItem> items) {
  std::vector<std::string> lines(1, std::string(" "));
  bool after_number = false;
  for (const ListItem& item : items) {
    if (const int* number = std::get_if<int>(&item)) {
      if (lines.back().size() + kIntegerWidth > kLineLength) lines.emplace_back(" ");
      lines.back() += fixed_integer(static_cast<long long>(*number), kIntegerWidth);
      after_number = true;
      continue;
    }
    std::string_view text = std::get<std::string_view>(item);
    if (after_number) {
      // The separating blank; on a full line the new line's own blank stands for it.
      if (lines.back().size() < kLineLength) {
        lines.back() += ' ';
      } else {
        lines.emplace_back(" ");
      }
    }
    after_number = false;
    while (!text.empty()) {
      if (lines.back().size() >= kLineLength) lines.emplace_back(" ");
      const std::size_t room = kLineLength - lines.back().size();
      const std::size_t take = text.size() < room ? text.size() : room;
      lines.back().append(text.substr(0, take));
      text.remove_prefix(take);
    }
  }
  return lines;
}

}  // namespace rainobj
