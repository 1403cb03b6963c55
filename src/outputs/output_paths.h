// Every path a run will write, checked against every path it reads and against each other
// before anything is opened: an output never replaces an input or another output.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "rainobj/rainobj.h"

namespace rainobj {

// A file named on the command line, with the words that name it in a message ("--obs o.000").
struct NamedPath {
  std::string label;
  std::filesystem::path path;
};

// The file inputs of a case (records and stations given in memory are no files), labelled by
// their setting's name: "--obs o.000", "--fcst f.036", "--stations sta2513.dat".
std::vector<NamedPath> case_input_paths(const CaseInput& input);

// The four object files of a folder, labelled "--out DIR (DIR/com_ob.txt)".
std::vector<NamedPath> object_file_paths(const std::filesystem::path& folder);

// Empty when no output is an input or another output; otherwise one line naming both:
//   "--csv o.000 is the input --obs o.000"
//   "--csv x and --json x are the same file"
// Two names are the same file when both exist and lead (through any symbolic links) to the same
// device and inode; when either does not exist, when their normalised absolute paths (links of
// existing folders resolved) are equal. Outputs may share a character device (/dev/null), which
// is written into, never replaced.
[[nodiscard]] std::string output_collision(const std::vector<NamedPath>& inputs,
                                           const std::vector<NamedPath>& outputs);

// True for "-", and for a name that leads to the file or pipe standard output already writes
// (/dev/stdout or /dev/fd/1 while standard output is redirected to a file or a pipe): such a
// name is written as standard output, so the link itself is never replaced. Not for a
// character device (a terminal, /dev/null), which is written into like any device.
bool is_standard_output(const std::filesystem::path& path);

}  // namespace rainobj
