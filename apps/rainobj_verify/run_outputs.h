// What the deterministic run and the ensemble run of rainobj-verify write alike: their output
// folders, the pair report on the console and the CSV, JSON and SVG outputs asked for, each a
// file or standard output ("-").
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "outputs/output_files.h"
#include "outputs/output_paths.h"
#include "rainobj/rainobj.h"
#include "rainobj_verify/options.h"

namespace rainobj::verify {

// One of the outputs asked for, made from the run's result once it is complete.
template <typename Result>
struct RequestedOutput {
  std::string option;  // "--csv"
  std::string what;    // "the CSV", in a message about standard output
  std::filesystem::path path;
  std::function<std::string(const Result&)> make;
  bool to_standard_output = false;
};

// Creates every folder; the message of the first that cannot be made, or empty.
std::string create_output_folders(std::span<const std::filesystem::path> folders);

// Everything checked before anything is written: at most one output on standard output ("-";
// else refused with `too_many`), no output that is an input or another output, and then every
// folder made. The exit status when the run must not go on; nothing when it may.
template <typename Result>
std::optional<int> prepare_outputs(std::vector<RequestedOutput<Result>>& outputs,
                                   const std::vector<NamedPath>& inputs,
                                   std::vector<NamedPath> written,
                                   std::span<const std::filesystem::path> folders,
                                   const std::string& too_many) {
  int to_standard_output = 0;
  for (RequestedOutput<Result>& o : outputs) {
    o.to_standard_output = is_standard_output(o.path);
    if (o.to_standard_output) {
      ++to_standard_output;
    } else {
      written.push_back({o.option + " " + o.path.string(), o.path});
    }
  }
  if (to_standard_output > 1) return report_refusal(too_many);
  if (const std::string clash = output_collision(inputs, written); !clash.empty()) {
    return report_refusal(clash + "; nothing was written");
  }
  if (const std::string error = create_output_folders(folders); !error.empty()) {
    return report_failure(error);
  }
  return std::nullopt;
}

// Whether one of `outputs` takes standard output (the report then goes to standard error).
template <typename Result>
bool takes_standard_output(const std::vector<RequestedOutput<Result>>& outputs) {
  for (const RequestedOutput<Result>& o : outputs) {
    if (o.to_standard_output) return true;
  }
  return false;
}

// Each output made from `result` and written. Throws RunError as the writes do.
template <typename Result>
void write_outputs(const std::vector<RequestedOutput<Result>>& outputs, const Result& result) {
  for (const RequestedOutput<Result>& o : outputs) {
    const std::string content = o.make(result);
    if (o.to_standard_output) {
      write_standard_output(content, o.what);
    } else {
      write_file_replacing(o.path, content);
    }
  }
}

// The pair report on standard output, or on standard error when an output takes standard
// output. Why it could not be written, or nothing: a report lost does not keep the other
// outputs from being written (the run fails after them).
std::optional<std::string> print_report(const std::string& report, bool standard_output_taken);

}  // namespace rainobj::verify
