// Fuzz target: a whole run on fuzzed input files. The input is split at lines holding "%%"
// into the observed file, the forecast file and the station list (a part not given is a missing
// file); the run works in a scratch folder of this process. Inputs with many lines are refused
// so that one execution stays fast: identification is quadratic or worse in the kept stations.
// Besides the sanitizers it checks the outcome: exit status 0 with all four object files, or 1
// with a message, and never anything else.
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "outputs/writing_observer.h"
#include "rainobj/rainobj.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxLines = 160;
constexpr std::array<const char*, 4> kObjectFiles = {"com_ob.txt", "com_ec.txt", "mat_ob.txt",
                                                     "mat_ec.txt"};

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz_whole_run: %s\n", what);
    std::abort();
  }
}

const fs::path& scratch_folder() {
  static const fs::path folder = [] {
    std::string pattern = (fs::temp_directory_path() / "rainobj-fuzz-XXXXXX").string();
    check(::mkdtemp(pattern.data()) != nullptr, "cannot make the scratch folder");
    return fs::path(pattern);
  }();
  static const bool cleanup_registered = [] {
    // libFuzzer ends the process with exit(); a crash leaves the folder for a look.
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(scratch_folder(), ignored);
    });
    return true;
  }();
  (void)cleanup_registered;
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t lines = 0;
  for (const char c : input) lines += c == '\n' || c == '\r';
  if (lines > kMaxLines) return -1;

  std::vector<std::string_view> parts;
  std::size_t begin = 0;
  for (;;) {
    const std::size_t sep = input.find("\n%%\n", begin);
    if (sep == std::string_view::npos || parts.size() == 2) {
      parts.push_back(input.substr(begin));
      break;
    }
    parts.push_back(input.substr(begin, sep - begin + 1));
    begin = sep + 4;
  }

  const fs::path& dir = scratch_folder();
  const std::array<const char*, 3> inputs = {"12072208.000", "12072020.036", "sta2513.dat"};
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    fs::remove(dir / inputs[i]);
    if (i < parts.size()) std::ofstream(dir / inputs[i], std::ios::binary) << parts[i];
  }
  for (const char* name : kObjectFiles) fs::remove(dir / name);

  rainobj::CaseInput case_input;
  case_input.observed = rainobj::StationSource::file(dir / inputs[0]);
  case_input.forecast = rainobj::StationSource::file(dir / inputs[1]);
  case_input.station_list = rainobj::StationListSource::file(dir / inputs[2]);
  std::ostringstream err;
  rainobj::WritingObserver observer("rainobj", dir, err, false);
  bool completed = false;
  try {
    const rainobj::CaseResult result = rainobj::verify_case(case_input, &observer);
    completed = true;
    check(result.object_file(rainobj::ObjectFile::kMatEc).size() > 0, "empty object file");
    (void)result.report();
  } catch (const rainobj::RunError& error) {
    check(std::string_view(error.what()).size() > 0, "stopped run without a message");
  }
  if (completed) {
    for (const char* name : kObjectFiles) check(fs::exists(dir / name), "object file missing");
  }
  // Nothing half-written stays behind.
  for (const auto& entry : fs::directory_iterator(dir)) {
    check(entry.path().filename().string().find(".tmp-") == std::string::npos,
          "temporary file left");
  }
  return 0;
}
