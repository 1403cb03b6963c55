#include "rainobj_verify/ensemble_run.h"

#include <algorithm>
#include <functional>
#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <system_error>

#include "outputs/case_map.h"
#include "outputs/output_files.h"
#include "outputs/output_paths.h"
#include "outputs/writing_observer.h"
#include "rainobj_verify/run_outputs.h"

namespace rainobj::verify {

namespace {

// One table or document of the ensemble, made once the members have run.
using Output = RequestedOutput<EnsembleResult>;

std::vector<Output> requested_outputs(const VerifyOptions& o, std::size_t members,
                                      const std::filesystem::path& output_dir) {
  std::vector<Output> outputs;
  const auto add = [&](const char* option, const std::optional<std::filesystem::path>& path,
                       std::function<std::string(const EnsembleResult&)> make) {
    if (path)
      outputs.push_back({option, "the output of " + std::string(option), *path, std::move(make)});
  };
  // One member is the deterministic case: its tables are the case's own.
  const bool one = members == 1;
  add("--csv", o.csv_file, [one](const EnsembleResult& r) {
    return one ? pairs_csv(r.members.front()) : members_pairs_csv(r);
  });
  add("--case-csv", o.case_csv_file, [one](const EnsembleResult& r) {
    return one ? case_csv(r.members.front()) : members_case_csv(r);
  });
  const std::string folder = output_dir.string();
  add("--json", o.json_file,
      [folder](const EnsembleResult& r) { return pairs_json(r.members.front(), folder); });
  // Several members: the observed objects shaded by their probability.
  add("--svg", o.svg_file, [one, basemap = o.basemap](const EnsembleResult& r) {
    if (one) return case_map_svg(r.members.front(), basemap);
    std::vector<double> probabilities;
    for (const ObjectProbability& p : r.objects) probabilities.push_back(p.probability);
    return object_probability_map_svg(r.members.front(), probabilities,
                                      static_cast<int>(r.members.size()), basemap);
  });
  add("--members-csv", o.members_csv_file, members_case_csv);
  add("--ensemble-csv", o.ensemble_csv_file, ensemble_csv);
  add("--object-prob-csv", o.object_prob_csv_file, object_probability_csv);
  add("--ensemble-json", o.ensemble_json_file, ensemble_json);
  return outputs;
}

}  // namespace

int run_ensemble(const VerifyOptions& options) {
  EnsembleInput ensemble;
  ensemble.case_input = options.input;
  std::vector<NamedPath> inputs;
  if (options.member_pattern) {
    for (const int n : options.member_numbers) {
      const std::filesystem::path file = *member_file_name(*options.member_pattern, n);
      ensemble.members.push_back(StationSource::file(file));
      inputs.push_back({"--fcst-members member " + std::to_string(n) + " " + file.string(), file});
    }
    ensemble.member_numbers = options.member_numbers;
  } else if (options.grid_members) {
    // The file is read here, once: the members' count and numbers are the file's.
    const StationSource& grid = options.input.forecast;
    inputs.push_back({"--fcst-grid " + grid.path().string(), grid.path()});
    try {
      set_grid_file_members(ensemble, grid.path(), grid.grid_options(), options.member_numbers);
    } catch (const RunError& stop) {
      return report_run_error(stop);
    } catch (const std::bad_alloc&) {
      return report_failure("out of memory while reading the members of " + grid.path().string());
    }
  } else {
    for (const std::filesystem::path& file : options.member_files) {
      ensemble.members.push_back(StationSource::file(file));
      inputs.push_back({"--fcst-member " + file.string(), file});
    }
  }
  const std::size_t count = ensemble.members.size();
  std::vector<int> numbers = ensemble.member_numbers;
  if (numbers.empty()) {
    for (std::size_t k = 0; k < count; ++k) numbers.push_back(static_cast<int>(k));
  }
  // The default forecast file is no input here: the members take its place.
  CaseInput without_forecast = options.input;
  without_forecast.forecast = StationSource::records({}, "(members)");
  for (NamedPath& p : case_input_paths(without_forecast)) inputs.push_back(std::move(p));

  // Object files: one member alone writes them where the deterministic run does; with
  // --keep-members each member writes its own folder.
  std::vector<std::filesystem::path> folders;
  if (options.keep_members) {
    folders = member_folders(options.output_dir, numbers);
  } else if (count == 1) {
    folders.push_back(options.output_dir);
  }
  std::vector<NamedPath> written;
  for (const std::filesystem::path& folder : folders) {
    for (NamedPath& file : object_file_paths(folder)) written.push_back(std::move(file));
  }
  std::vector<Output> outputs = requested_outputs(options, count, options.output_dir);
  // --out is created as a single forecast's run creates it: the tables may be named inside it.
  std::vector<std::filesystem::path> created = folders;
  created.push_back(options.output_dir);
  if (const std::optional<int> status =
          prepare_outputs(outputs, inputs, std::move(written), created,
                          "only one of the CSV, JSON and SVG outputs can be standard output")) {
    return *status;
  }

  std::optional<std::string> report_error;
  const char* step = "running the members";
  try {
    // One member reports as the deterministic run does, each file as soon as it is made; the
    // members of an ensemble run in threads and are written once all have run.
    std::unique_ptr<WritingObserver> observer;
    if (count == 1 && !folders.empty()) {
      observer =
          std::make_unique<WritingObserver>(std::string(kProgram), folders.front(), std::cerr);
    }
    const EnsembleResult result = verify_ensemble(ensemble, observer.get());
    if (count > 1) {
      WritingObserver warnings(std::string(kProgram), options.output_dir, std::cerr);
      for (const Warning& w : result.warnings) warnings.on_warning(w);
      step = "writing the members' object files";
      for (std::size_t k = 0; k < folders.size(); ++k) {
        write_object_files(result.members[k], folders[k]);
      }
    }
    step = "writing the report";
    if (!options.no_report) {
      std::string report;
      for (std::size_t k = 0; k < count; ++k) {
        if (count > 1) report += "member " + std::to_string(numbers[k]) + "\n";
        report += result.members[k].report(options.utf8_captions);
      }
      report_error = print_report(report, takes_standard_output(outputs));
    }
    step = "writing the outputs";
    write_outputs(outputs, result);
    if (report_error) return report_failure(*report_error);
  } catch (const RunError& stop) {
    if (report_error) report_failure(*report_error);
    return report_run_error(stop);
  } catch (const std::bad_alloc&) {
    return report_failure(std::string("out of memory while ") + step);
  }
  return 0;
}

}  // namespace rainobj::verify
