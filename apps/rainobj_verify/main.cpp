// rainobj-verify: the run of rainobj on files and settings named on the command line, with the
// pairs as CSV or JSON and a map of the case as SVG. With no option it behaves as rainobj in
// the current folder (object files and report byte for byte).
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "command_line/basemap_option.h"
#include "command_line/program_voice.h"
#include "outputs/output_files.h"
#include "outputs/output_paths.h"
#include "outputs/writing_observer.h"
#include "rainobj/rainobj.h"
#include "rainobj_verify/ensemble_run.h"
#include "rainobj_verify/options.h"
#include "rainobj_verify/run_outputs.h"

namespace {

// One of the CSV, JSON and SVG outputs, from the results at each threshold (one unless a list
// was given).
using Companion = rainobj::verify::RequestedOutput<std::span<const rainobj::CaseResult>>;

// The run of a command that asks for one.
int run_verify(const rainobj::verify::ParsedCommandLine& command) {
  using namespace rainobj;
  using namespace rainobj::verify;

  const VerifyOptions& options = command.options;
  if (options.is_ensemble()) return run_ensemble(options);

  // Several thresholds: each has its own folder of object files under --out.
  const std::vector<ThresholdSpec> thresholds =
      options.input.thresholds.empty()
          ? std::vector<ThresholdSpec>{{ThresholdSpec::Kind::kAmount,
                                        options.input.settings.threshold, 0.0}}
          : options.input.thresholds;
  std::vector<std::filesystem::path> folders;
  if (thresholds.size() == 1) {
    folders.push_back(options.output_dir);
  } else {
    for (const std::string& name : threshold_folder_names(thresholds)) {
      folders.push_back(options.output_dir / name);
    }
  }
  std::vector<std::string> folder_names;
  for (const std::filesystem::path& folder : folders) folder_names.push_back(folder.string());
  const std::size_t map_index =
      static_cast<std::size_t>(std::find(thresholds.begin(), thresholds.end(),
                                         options.map_threshold.value_or(thresholds.front())) -
                               thresholds.begin());

  std::vector<Companion> companions;
  if (options.csv_file) {
    companions.push_back({"--csv", "the CSV", *options.csv_file,
                          [](std::span<const CaseResult> r) { return pairs_csv(r); }});
  }
  if (options.json_file) {
    companions.push_back(
        {"--json", "the JSON", *options.json_file,
         [&folder_names](std::span<const CaseResult> r) { return pairs_json(r, folder_names); }});
  }
  if (options.svg_file) {
    companions.push_back({"--svg", "the SVG", *options.svg_file,
                          [map_index, &options](std::span<const CaseResult> r) {
                            return case_map_svg(r[map_index], options.basemap);
                          }});
    // A basemap setting that gives none is said before the run, the map drawn without it.
    if (const std::string warning = command_line::basemap_warning(options.basemap, "the map is");
        !warning.empty()) {
      std::cerr << kProgram << ": " << warning << '\n';
    }
  }
  if (options.case_csv_file) {
    companions.push_back({"--case-csv", "the case CSV", *options.case_csv_file,
                          [](std::span<const CaseResult> r) { return case_csv(r); }});
  }

  // Every output resolved and compared before anything is created or opened.
  std::vector<NamedPath> outputs;
  for (const std::filesystem::path& folder : folders) {
    for (NamedPath& file : object_file_paths(folder)) outputs.push_back(std::move(file));
  }
  if (options.write_fcst_file) {
    outputs.push_back(
        {"--write-fcst " + options.write_fcst_file->string(), *options.write_fcst_file});
  }
  if (options.write_obs_file) {
    outputs.push_back({"--write-obs " + options.write_obs_file->string(), *options.write_obs_file});
  }
  if (const std::optional<int> status = prepare_outputs(
          companions, case_input_paths(options.input), std::move(outputs), folders,
          "only one of --csv, --json, --svg and --case-csv can be standard output")) {
    return *status;
  }

  // The report goes to standard error when an output takes standard output. One that cannot be
  // written does not keep the CSV, JSON and SVG from being written; the run then fails.
  std::optional<std::string> report_error;
  // The step under way, for the message when memory runs out outside the run's own steps
  // (verify_case and read_grid name theirs).
  const char* step = "taking the grids at the stations";
  try {
    std::vector<std::unique_ptr<WritingObserver>> observers;
    for (const std::filesystem::path& folder : folders) {
      observers.push_back(
          std::make_unique<WritingObserver>(std::string(kProgram), folder, std::cerr));
    }
    WritingObserver& observer = *observers.front();
    // Grid sides made into stations first, so that they can be written as station files.
    std::vector<Warning> grid_warnings;
    const CaseInput input = resolve_grid_sides(options.input, &grid_warnings);
    for (const Warning& w : grid_warnings) observer.on_warning(w);
    step = "writing the grid sides as station files";
    if (options.write_fcst_file) {
      write_file_replacing(*options.write_fcst_file,
                           station_file_text(input.forecast.given_records(),
                                             input.forecast.name() + " at the stations"));
    }
    if (options.write_obs_file) {
      write_file_replacing(*options.write_obs_file,
                           station_file_text(input.observed.given_records(),
                                             input.observed.name() + " at the stations"));
    }
    step = "running the case";
    const std::vector<CaseResult> results =
        verify_thresholds(input, [&](std::size_t k) { return observers[k].get(); });
    step = "writing the report";
    if (!options.no_report) {
      std::string report;
      for (const CaseResult& result : results) {
        // One block per threshold, each under a line naming it.
        if (results.size() > 1) {
          report += "threshold " + threshold_label(*result.threshold_given) + "\n";
        }
        report += result.report(options.utf8_captions);
      }
      report_error = print_report(report, takes_standard_output(companions));
    }

    // Only a completed run gets these.
    step = "writing the outputs";
    write_outputs(companions, std::span<const CaseResult>(results));
    if (report_error) return report_failure(*report_error);
  } catch (const RunError& stop) {
    if (report_error) report_failure(*report_error);
    return report_run_error(stop);
  } catch (const std::bad_alloc&) {
    return report_failure(std::string("out of memory while ") + step);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A closed pipe is a write error with a message, not a silent death.
  ::signal(SIGPIPE, SIG_IGN);

  return rainobj::command_line::run_program(rainobj::verify::kProgram, argc, argv,
                                            rainobj::verify::parse_command_line,
                                            rainobj::verify::usage_text, run_verify);
}
