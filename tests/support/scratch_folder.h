// Scratch folders and whole-file reads and writes for tests that work on files.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace rainobj::testing {

// A new folder of its own under the system's temporary folder, removed with everything in it at
// the end of its scope.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path file(std::string_view name) const { return path_ / name; }
  // Writes `bytes` exactly as given to the file `name` of the folder and returns its path.
  std::filesystem::path write(std::string_view name, std::string_view bytes) const;
  // The bytes of the file `name`; throws when it cannot be opened, since a test reading a
  // file of its folder expects it to be there.
  std::string read(std::string_view name) const;

 private:
  std::filesystem::path path_;
};

// The bytes of a file, or "" when it cannot be opened: callers that care whether it exists
// assert that first.
std::string read_file(const std::filesystem::path& path);
// Writes `bytes` exactly as given, replacing the file; throws when that fails.
void write_file(const std::filesystem::path& path, std::string_view bytes);
// Copies every file of the folder `from` into the folder `to`.
void copy_files(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace rainobj::testing
