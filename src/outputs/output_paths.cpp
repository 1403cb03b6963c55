// Resolving the outputs and inputs of a run to files, to compare them before anything is opened.
#include "outputs/output_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <system_error>
#include <unordered_map>
#include <utility>

namespace rainobj {

namespace {

struct Identity {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  mode_t mode = 0;
  std::filesystem::path normal;  // absolute, links of the existing part resolved
};

Identity identify(const std::filesystem::path& path) {
  Identity id;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    id.exists = true;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    id.mode = st.st_mode;
  }
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  id.normal = error ? path.lexically_normal() : std::filesystem::weakly_canonical(absolute, error);
  if (error) id.normal = absolute.lexically_normal();
  return id;
}

// Two names are one file when both exist with the same device and inode; else when their
// normalised paths are equal. Each kind of key is looked up in a hash map, so thousands of
// names (the files of a season's cases) cost about their number.
class FileIndex {
 public:
  // The first name added that is `id`'s file, or npos.
  std::size_t find(const Identity& id) const {
    std::size_t first = std::string::npos;
    const auto consider = [&first](const auto& map, const auto& key) {
      if (const auto found = map.find(key); found != map.end())
        first = std::min(first, found->second);
    };
    if (id.exists) {
      consider(by_inode_, inode_key(id));
      consider(missing_by_path_, id.normal.native());
    } else {
      consider(by_path_, id.normal.native());
    }
    return first;
  }
  void add(const Identity& id, std::size_t index) {
    if (id.exists) {
      by_inode_.emplace(inode_key(id), index);
    } else {
      missing_by_path_.emplace(id.normal.native(), index);
    }
    by_path_.emplace(id.normal.native(), index);
  }

 private:
  struct InodeHash {
    std::size_t operator()(const std::pair<dev_t, ino_t>& k) const {
      return std::hash<std::uint64_t>()(static_cast<std::uint64_t>(k.first) *
                                            0x9E3779B97F4A7C15ULL ^
                                        static_cast<std::uint64_t>(k.second));
    }
  };
  static std::pair<dev_t, ino_t> inode_key(const Identity& id) { return {id.device, id.inode}; }

  std::unordered_map<std::pair<dev_t, ino_t>, std::size_t, InodeHash> by_inode_;  // existing
  std::unordered_map<std::string, std::size_t> missing_by_path_;  // names of no file yet
  std::unordered_map<std::string, std::size_t> by_path_;          // every name
};

}  // namespace

std::vector<NamedPath> case_input_paths(const CaseInput& input) {
  std::vector<NamedPath> paths;
  // A grid file is an input as much as a station file.
  const auto add_side = [&paths](const StationSource& side, const char* file_option,
                                 const char* grid_option) {
    const bool grid_file = side.is_grid() && side.given_grid() == nullptr;
    if (!side.is_file() && !grid_file) return;
    paths.push_back(
        {std::string(grid_file ? grid_option : file_option) + " " + side.path().string(),
         side.path()});
  };
  add_side(input.observed, "--obs", "--obs-grid");
  add_side(input.forecast, "--fcst", "--fcst-grid");
  if (input.station_list.is_file()) {
    paths.push_back(
        {"--stations " + input.station_list.path().string(), input.station_list.path()});
  }
  return paths;
}

std::vector<NamedPath> object_file_paths(const std::filesystem::path& folder) {
  std::vector<NamedPath> paths;
  for (const ObjectFile file : kObjectFiles) {
    const std::filesystem::path path = (folder / object_file_name(file)).lexically_normal();
    paths.push_back({"--out " + folder.string() + " (" + path.string() + ")", path});
  }
  return paths;
}

std::string output_collision(const std::vector<NamedPath>& inputs,
                             const std::vector<NamedPath>& outputs) {
  FileIndex input_files;
  for (std::size_t i = 0; i < inputs.size(); ++i) input_files.add(identify(inputs[i].path), i);
  // Outputs so far; character devices (written into, never replaced) apart, since outputs may
  // share one.
  FileIndex output_files;
  FileIndex output_names_of_devices;
  for (std::size_t o = 0; o < outputs.size(); ++o) {
    const Identity id = identify(outputs[o].path);
    if (const std::size_t i = input_files.find(id); i != std::string::npos) {
      return outputs[o].label + " is the input " + inputs[i].label;
    }
    const bool device = id.exists && S_ISCHR(id.mode);
    std::size_t p = output_files.find(id);
    if (!device) p = std::min(p, output_names_of_devices.find(id));
    if (p != std::string::npos) {
      return outputs[p].label + " and " + outputs[o].label + " are the same file";
    }
    (device ? output_names_of_devices : output_files).add(id, o);
  }
  return {};
}

bool is_standard_output(const std::filesystem::path& path) {
  if (path == "-") return true;
  struct stat named {};
  struct stat out {};
  if (::stat(path.c_str(), &named) != 0 || ::fstat(STDOUT_FILENO, &out) != 0) return false;
  // A character device (a terminal, /dev/null) is simply written into after the report.
  return !S_ISCHR(named.st_mode) && named.st_dev == out.st_dev && named.st_ino == out.st_ino;
}

}  // namespace rainobj
