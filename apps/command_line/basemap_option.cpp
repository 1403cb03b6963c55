// The one --basemap of the programs that draw maps.
#include "command_line/basemap_option.h"

#include <algorithm>
#include <filesystem>

namespace rainobj::command_line {

std::string set_basemap(BasemapSource& source, std::string_view value) {
  // An empty value, as "--basemap=" gives, is turned away before the assignment, so source keeps
  // what it held.
  if (value.empty()) return "needs a folder of GSHHG files or none";
  // "./none" names a folder called none.
  source = value == "none" ? BasemapSource{{}, true}
                           : BasemapSource{std::filesystem::path(std::string(value))};
  return {};
}

std::string basemap_help(std::string_view maps, std::string_view detail) {
  // The help's description column, and the width its hand-filled entries keep to.
  constexpr std::size_t kColumn = 28, kWidth = 91;
  const std::string words =
      "coastlines and borders of " + std::string(maps) +
      " from GSHHG's binned_*.nc files in DIR (default $RAINOBJ_GSHHG_DIR, else "
      "/usr/share/gmt-gshhg)" +
      std::string(detail) + "; none: no basemap";
  std::string out = "  --basemap DIR|none";
  // The entry's label has 20 characters, so 8 spaces follow it. The subtraction is unsigned: a
  // label longer than kColumn would wrap round to a huge count.
  out += std::string(kColumn - out.size(), ' ');
  std::size_t column = kColumn;
  for (std::size_t start = 0; start < words.size();) {
    // After the last word find gives npos, which min cuts to the text's length; start then passes
    // the end and the loop stops.
    const std::size_t end = std::min(words.find(' ', start), words.size());
    const std::size_t length = end - start;
    // A word moves down only when the line already holds one, so a word wider than the column gets
    // its own line instead of looping. At column 85 a word of 5 letters ends at 91 and stays; one
    // of 6 wraps.
    if (column > kColumn && column + 1 + length > kWidth) {
      out += '\n' + std::string(kColumn, ' ');
      column = kColumn;
    } else if (column > kColumn) {
      out += ' ';
      ++column;
    }
    out += words.substr(start, length);
    column += length;
    start = end + 1;
  }
  return out + '\n';
}

std::string basemap_warning(const BasemapSource& source, std::string_view drawn) {
  const std::string problem = basemap_source_problem(source);
  if (problem.empty()) return {};
  return problem + ": " + std::string(drawn) + " drawn without coastlines and borders";
}

}  // namespace rainobj::command_line
