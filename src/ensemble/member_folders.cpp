// The members' folders of object files, named alike by every program.
#include <algorithm>
#include <string>

#include "rainobj/ensemble.h"

namespace rainobj {

std::vector<std::filesystem::path> member_folders(const std::filesystem::path& output_dir,
                                                  const std::vector<int>& numbers) {
  std::size_t width = 2;
  for (const int n : numbers) width = std::max(width, std::to_string(n).size());
  std::vector<std::filesystem::path> folders;
  for (const int n : numbers) {
    std::string digits = std::to_string(n);
    digits.insert(0, width - digits.size(), '0');
    folders.push_back(output_dir / ("member-" + digits));
  }
  return folders;
}

}  // namespace rainobj
