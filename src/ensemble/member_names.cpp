// Member lists and file name patterns as the command line and the case tables give them.
#include <charconv>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "rainobj/ensemble.h"

namespace rainobj {

namespace {

// A whole number of 0 or more, decimal digits only.
std::optional<int> member_number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  int value = 0;
  // from_chars stops at the first character that is no digit without reporting an error, so the
  // check on end is what rejects "3x". A number too large for int is reported through error.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
  // "-0" parses as 0 and passes the check for negative values, so the sign itself is refused.
  if (text.front() == '+' || text.front() == '-') return std::nullopt;
  return value;
}

}  // namespace

// Expands "0-2,5" to 0, 1, 2, 5 in the order written. An empty result means the text was not a
// valid list.
std::vector<int> parse_member_list(std::string_view text) {
  std::vector<int> members;
  std::set<int> seen;
  std::size_t start = 0;
  // The bound includes the end of the text so that the empty item after a trailing comma, as in
  // "1,", is looked at and rejected.
  while (start <= text.size()) {
    const std::size_t comma = text.find(',', start);
    const std::string_view item = text.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    const std::size_t dash = item.find('-');
    const std::optional<int> first = member_number(item.substr(0, dash));
    const std::optional<int> last =
        dash == std::string_view::npos ? first : member_number(item.substr(dash + 1));
    if (!first || !last || *last < *first) return {};
    for (int m = *first; m <= *last; ++m) {
      // A repeated number, also through overlapping ranges as in "1-3,2", rejects the whole list.
      if (!seen.insert(m).second) return {};
      members.push_back(m);
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return members;
}

// "m{member:03}.nc" gives "m007.nc" for member 7, and "{member}" writes the number unpadded.
std::optional<std::string> member_file_name(std::string_view pattern, int member) {
  std::string name;
  bool has_field = false;
  for (std::size_t k = 0; k < pattern.size(); ++k) {
    const char c = pattern[k];
    // The brace that closes a field is skipped with it, so one met here has no opening.
    if (c == '}') return std::nullopt;
    if (c != '{') {
      name += c;
      continue;
    }
    const std::size_t close = pattern.find('}', k);
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view field = pattern.substr(k + 1, close - k - 1);
    std::string digits = std::to_string(member);
    // Eight characters of prefix and one digit make the width 1 to 9.
    if (field.starts_with("member:0") && field.size() == 9 && field[8] >= '1' && field[8] <= '9') {
      const std::size_t width = static_cast<std::size_t>(field[8] - '0');
      if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
    } else if (field != "member") {
      return std::nullopt;
    }
    name += digits;
    has_field = true;
    k = close;
  }
  // Without a field all members would share one file name.
  if (!has_field) return std::nullopt;
  return name;
}

}  // namespace rainobj
