/*
 * Makes the output folders and writes the pair report. Both functions hand a failure back as text,
 * not as an exception, so the caller decides when the run fails.
 */
#include "rainobj_verify/run_outputs.h"

#include <iostream>
#include <system_error>

namespace rainobj::verify {

std::string create_output_folders(std::span<const std::filesystem::path> folders) {
  for (const std::filesystem::path& folder : folders) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // Folders made before this one stay on disk.
    if (error) return "cannot create the output folder " + folder.string() + ": " + error.message();
  }
  return {};
}

std::optional<std::string> print_report(const std::string& report, bool standard_output_taken) {
  if (standard_output_taken) {
    std::cerr << report;
    // The test that follows covers the flush too.
    std::cerr.flush();
    if (!std::cerr) return "cannot write the report to standard error";
    return std::nullopt;
  }
  try {
    write_standard_output(report, "the report");
  } catch (const RunError& stop) {
    return stop.what();
  }
  return std::nullopt;
}

}  // namespace rainobj::verify
