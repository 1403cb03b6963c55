// Resolving the outputs and inputs of a run to files, to compare them before anything is opened.
#include "outputs/output_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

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

bool same_file(const Identity& a, const Identity& b) {
  if (a.exists && b.exists) return a.device == b.device && a.inode == b.inode;
  return a.normal == b.normal;
}

}  // namespace

std::vector<NamedPath> case_input_paths(const CaseInput& input) {
  std::vector<NamedPath> paths;
  // A grid file is an input as much as a station file.
  const auto add_side = [&paths](const StationSource& side, const char* file_option,
                                 const char* grid_option) {
    const bool grid_file = side.is_grid() && side.given_grid() == nullptr;
    if (!side.is_file() && !grid_file) return;
    paths.push_back({std::string(grid_file ? grid_option : file_option) + " " +
                         side.path().string(),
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
  std::vector<Identity> input_ids;
  for (const NamedPath& input : inputs) input_ids.push_back(identify(input.path));
  std::vector<Identity> output_ids;
  for (const NamedPath& output : outputs) output_ids.push_back(identify(output.path));

  for (std::size_t o = 0; o < outputs.size(); ++o) {
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      if (same_file(output_ids[o], input_ids[i])) {
        return outputs[o].label + " is the input " + inputs[i].label;
      }
    }
    for (std::size_t p = 0; p < o; ++p) {
      const bool shared_device = output_ids[o].exists && output_ids[p].exists &&
                                 S_ISCHR(output_ids[o].mode) && S_ISCHR(output_ids[p].mode);
      if (!shared_device && same_file(output_ids[o], output_ids[p])) {
        return outputs[p].label + " and " + outputs[o].label + " are the same file";
      }
    }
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
