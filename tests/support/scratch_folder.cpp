/*
 * Makes a folder under the system's temporary folder for each ScratchFolder and removes it when
 * the object goes. The member write joins its name to path_ and hands over to the free write_file,
 * so both throw on failure. Reading differs: the member read throws on a file it cannot open,
 * while the free read_file returns an empty string.
 */
#include "support/scratch_folder.h"

#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace rainobj::testing {

ScratchFolder::ScratchFolder() {
  // mkdtemp picks a name no other test, process or earlier run holds, and makes it atomically.
  std::string pattern = (fs::temp_directory_path() / "rainobj-test-XXXXXX").string();
  // mkdtemp replaces the X's inside pattern itself, so the real name can be taken only after the
  // call.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  // The error_code overloads keep a filesystem failure from throwing out of the destructor, which
  // would end the program.
  std::error_code ignored;
  // A test may have left the folder read-only.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path_, ignored);
}

fs::path ScratchFolder::write(std::string_view name, std::string_view bytes) const {
  const fs::path path = file(name);
  write_file(path, bytes);
  return path;
}

std::string ScratchFolder::read(std::string_view name) const {
  std::ifstream in(file(name), std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file(name).string());
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so a write that fails only then still shows in the check below.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void copy_files(const fs::path& from, const fs::path& to) {
  // copy_file without options throws when the target name already exists.
  for (const auto& entry : fs::directory_iterator(from))
    fs::copy_file(entry.path(), to / entry.path().filename());
}

}  // namespace rainobj::testing
