// A scratch folder for file tests, removed with everything in it at the end of the test.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace rainobj::testing {

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path file(std::string_view name) const { return path_ / name; }
  // Writes `bytes` exactly as given.
  void write(std::string_view name, std::string_view bytes) const;
  // The bytes of a file.
  std::string read(std::string_view name) const;

 private:
  std::filesystem::path path_;
};

}  // namespace rainobj::testing
