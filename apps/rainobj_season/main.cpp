// rainobj-season: a season of cases verified in worker threads (or in shards on many machines,
// merged afterwards), with its tables and its page. The library does the work; this file reads
// the command line and puts files on disk.
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "command_line/basemap_option.h"
#include "command_line/program_voice.h"
#include "common/counted.h"
#include "events/event_season.h"
#include "outputs/output_paths.h"
#include "rainobj/rainobj.h"
#include "rainobj_season/ensemble_case_files.h"
#include "rainobj_season/options.h"
#include "season/season_summary.h"
#include "text_io/input_file.h"

namespace {

constexpr std::string_view kProgram = "rainobj-season";

int refuse(const std::string& message) {
  return rainobj::command_line::report_bad_input(kProgram, message);
}
int fail(const std::string& message) {
  return rainobj::command_line::report_failure(kProgram, message);
}

std::string clock_text(double seconds) {
  const long s = static_cast<long>(seconds + 0.5);
  char buffer[32];
  if (s >= 3600) {
    std::snprintf(buffer, sizeof buffer, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  } else {
    std::snprintf(buffer, sizeof buffer, "%ld:%02ld", s / 60, s % 60);
  }
  return buffer;
}

// "rainobj-season: 120/1000 cases, 2 failed, 0:35 elapsed, about 4:12 left", redrawn in place.
class ProgressLine {
 public:
  explicit ProgressLine(bool shown) : shown_(shown), start_(std::chrono::steady_clock::now()) {}
  void update(const rainobj::SeasonProgress& p) {
    if (!shown_) return;
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    std::string line = std::string(kProgram) + ": " + std::to_string(p.done) + "/" +
                       std::to_string(p.total) + " cases, " + std::to_string(p.failed) +
                       " failed, " + clock_text(elapsed) + " elapsed";
    if (p.done > 0 && p.done < p.total) {
      line += ", about " +
              clock_text(elapsed / static_cast<double>(p.done) *
                         static_cast<double>(p.total - p.done)) +
              " left";
    }
    std::cerr << '\r' << line << "\x1b[K" << std::flush;
    drawn_ = true;
  }
  void finish() {
    if (drawn_) std::cerr << '\n';
  }

 private:
  bool shown_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point start_;
};

// The files of the season in DIR, and those of a case under DIR/cases/CASE/ beside its object
// files.
constexpr std::array<std::string_view, 5> kSeasonFiles = {"cases.csv", "pairs.csv", "summary.csv",
                                                          "summary.json", "report.html"};
constexpr std::string_view kEnsembleFile = "ensemble.csv";
constexpr std::string_view kEventsSummaryFile = "events_summary.csv";
constexpr std::array<std::string_view, 4> kCaseTables = {"pairs.csv", "case.csv", "pairs.json",
                                                         "map.svg"};

// The folders of a case's object files: its own, or at several thresholds one per threshold
// inside it, as rainobj-verify writes them.
std::vector<std::filesystem::path> object_folders(const std::filesystem::path& folder,
                                                  const rainobj::CaseInput& input) {
  if (input.thresholds.size() < 2) return {folder};
  std::vector<std::filesystem::path> folders;
  for (const std::string& name : rainobj::threshold_folder_names(input.thresholds)) {
    folders.push_back(folder / name);
  }
  return folders;
}

// The files of one completed case under DIR/cases/CASE/, written from a worker thread.
void write_case_files(const std::filesystem::path& folder, const rainobj::CaseInput& input,
                      std::span<const rainobj::CaseResult> results,
                      const rainobj::BasemapSource& basemap) {
  const std::vector<std::filesystem::path> folders = object_folders(folder, input);
  std::vector<std::string> folder_names;
  for (std::size_t k = 0; k < results.size(); ++k) {
    std::error_code error;
    std::filesystem::create_directories(folders[k], error);
    if (error) {
      throw rainobj::RunError("cannot create " + folders[k].string() + ": " + error.message(),
                              rainobj::RunError::Kind::kCannotWrite);
    }
    rainobj::write_object_files(results[k], folders[k]);
    // Relative: the object files lie beside the JSON, wherever the season's folder is.
    folder_names.push_back(folders[k].lexically_relative(folder).string());
  }
  // The map at the first threshold, as rainobj-verify draws it.
  const std::array<std::string, kCaseTables.size()> tables = {
      rainobj::pairs_csv(results), rainobj::case_csv(results),
      rainobj::pairs_json(results, folder_names), rainobj::case_map_svg(results.front(), basemap)};
  for (std::size_t k = 0; k < kCaseTables.size(); ++k) {
    rainobj::write_file_replacing(folder / kCaseTables[k], tables[k]);
  }
}

// events = events_summary.csv, empty for a season without sequence rows.
void write_season(const std::filesystem::path& dir, const rainobj::SeasonOutputs& out,
                  const std::string& events) {
  const std::array<const std::string*, kSeasonFiles.size()> contents = {
      &out.cases_csv, &out.pairs_csv, &out.summary_csv, &out.summary_json, &out.report_html};
  for (std::size_t k = 0; k < kSeasonFiles.size(); ++k) {
    rainobj::write_file_replacing(dir / kSeasonFiles[k], *contents[k]);
  }
  // Only a season of ensembles has one.
  if (!out.ensemble_csv.empty()) {
    rainobj::write_file_replacing(dir / kEnsembleFile, out.ensemble_csv);
  }
  // Only a season with sequence rows has one.
  if (!events.empty()) {
    rainobj::write_file_replacing(dir / kEventsSummaryFile, events);
  }
}

// Every file the command will write: the season's files (or the shard's part) and, with
// --keep-cases, each case's folder of files.
std::vector<rainobj::NamedPath> output_paths(const rainobj::season::SeasonCommand& command,
                                             const std::vector<rainobj::SeasonCase>& cases) {
  const std::filesystem::path& dir = command.output_dir;
  const auto named = [](const std::string& option, const std::filesystem::path& path) {
    return rainobj::NamedPath{option + " (" + path.lexically_normal().string() + ")",
                              path.lexically_normal()};
  };
  const std::string out = "--out " + dir.string();
  std::vector<rainobj::NamedPath> paths;
  if (command.sharded) {
    paths.push_back(named(
        out, dir / rainobj::season::part_file_name(command.options.shard, command.options.shards)));
  } else {
    for (const std::string_view name : kSeasonFiles) paths.push_back(named(out, dir / name));
    paths.push_back(named(out, dir / kEnsembleFile));
    paths.push_back(named(out, dir / kEventsSummaryFile));
  }
  if (command.keep_cases) {
    for (const rainobj::SeasonCase& c : cases) {
      const std::filesystem::path folder = dir / "cases" / c.name;
      if (c.is_ensemble()) {
        for (const std::filesystem::path& path :
             rainobj::season::ensemble_case_paths(object_folders(folder, c.input), c)) {
          paths.push_back(named("--keep-cases", path));
        }
        continue;
      }
      for (const std::filesystem::path& objects : object_folders(folder, c.input)) {
        for (const rainobj::ObjectFile file : rainobj::kObjectFiles) {
          paths.push_back(named("--keep-cases", objects / rainobj::object_file_name(file)));
        }
      }
      for (const std::string_view name : kCaseTables) {
        paths.push_back(named("--keep-cases", folder / name));
      }
    }
  }
  return paths;
}

// Every file the season reads: the table and each case's files (each name once), or the parts.
std::vector<rainobj::NamedPath> input_paths(const rainobj::season::SeasonCommand& command,
                                            const std::vector<rainobj::SeasonCase>& cases) {
  std::vector<rainobj::NamedPath> paths;
  if (command.action == rainobj::season::SeasonCommand::Action::kMerge) {
    for (const std::filesystem::path& part : command.parts) {
      paths.push_back({"--merge " + part.string(), part});
    }
    return paths;
  }
  paths.push_back({"table of cases " + command.cases_csv.string(), command.cases_csv});
  std::unordered_set<std::string> seen;
  for (const rainobj::SeasonCase& c : cases) {
    // An ensemble's members take the place of its forecast.
    rainobj::CaseInput input_files = c.input;
    if (!c.members.empty()) input_files.forecast = rainobj::StationSource::records({}, "(members)");
    std::vector<rainobj::NamedPath> inputs = rainobj::case_input_paths(input_files);
    for (std::size_t k = 0; k < c.members.size(); ++k) {
      if (!c.members[k].is_file()) continue;
      const int number = k < c.member_numbers.size() ? c.member_numbers[k] : static_cast<int>(k);
      inputs.push_back({"member " + std::to_string(number) + " " + c.members[k].path().string(),
                        c.members[k].path()});
    }
    for (rainobj::NamedPath& input : inputs) {
      if (!seen.insert(input.path.string()).second) continue;
      input.label += " of case '" + c.name + "'";
      paths.push_back(std::move(input));
    }
  }
  return paths;
}

// A case failed at one threshold failed at all of them: count each case once.
std::int64_t failed_cases(const rainobj::SeasonPart& part) {
  std::int64_t failed = 0;
  for (std::size_t i = 0; i < part.outcomes.size(); ++i) {
    const bool first_of_case = i == 0 || part.outcomes[i].row != part.outcomes[i - 1].row;
    if (first_of_case && !part.outcomes[i].ok) ++failed;
  }
  return failed;
}

// One line when the season is done: how many cases, how many failed and where they went (the
// season's folder, or a shard's part). A failure is told even with --quiet: it is why the exit
// status is 1.
// `written`: the folder or the part; `listed`: the file whose rows say why a case failed.
int finish(const rainobj::SeasonPart& part, const std::filesystem::path& written,
           const std::filesystem::path& listed, bool quiet) {
  const std::int64_t failed = failed_cases(part);
  const std::string where = written.lexically_normal().string();
  if (failed > 0) {
    std::cerr << kProgram << ": " << failed << " of " << rainobj::case_rows(part.outcomes)
              << " cases failed (see " << listed.lexically_normal().string() << ")\n";
    return 1;
  }
  if (!quiet) {
    const auto cases = static_cast<std::size_t>(rainobj::case_rows(part.outcomes));
    std::cerr << kProgram << ": " << rainobj::counted(cases, "case", "cases")
              << " done, none failed; written to " << where << "\n";
  }
  return 0;
}

bool make_folder(const std::filesystem::path& dir, std::string& message) {
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) message = "cannot create the output folder " + dir.string() + ": " + error.message();
  return !error;
}

// The run of a command that asks for one.
int run_season(const rainobj::season::SeasonCommand& command) {
  using namespace rainobj;
  using namespace rainobj::season;

  const std::filesystem::path& dir = command.output_dir;

  // No output may be an input or another output: checked before anything is written.
  const auto collision = [&command](const std::vector<SeasonCase>& cases) {
    return output_collision(input_paths(command, cases), output_paths(command, cases));
  };

  if (command.action == SeasonCommand::Action::kMerge) {
    if (const std::string clash = collision({}); !clash.empty()) {
      return refuse(clash + "; nothing was written");
    }
    std::vector<SeasonPart> parts;
    SeasonOutputs outputs;
    std::string events;
    SeasonPart whole;
    try {
      for (const std::filesystem::path& path : command.parts) {
        parts.push_back(parse_season_part(read_input_file(path), path.string()));
      }
      whole = merge_season_parts(std::move(parts));
      outputs = season_outputs(whole, season_event_panels_html(whole));
      events = season_events_summary_csv(whole);
    } catch (const std::exception& e) {
      return refuse(e.what());
    }
    std::string message;
    if (!make_folder(dir, message)) return fail(message);
    try {
      write_season(dir, outputs, events);
    } catch (const RunError& e) {
      return fail(e.what());
    }
    return finish(whole, dir, dir / "cases.csv", command.quiet);
  }

  // Everything about the table is checked before the first file is written.
  std::vector<SeasonCase> cases;
  try {
    cases = season_cases(read_cases_csv(command.cases_csv), command.defaults, command.members);
  } catch (const std::exception& e) {
    return refuse(e.what());
  }
  if (const std::string clash = collision(cases); !clash.empty()) {
    return refuse(clash + "; nothing was written");
  }
  std::string message;
  if (!make_folder(dir, message)) return fail(message);

  CaseResultHandler keep;
  EnsembleResultHandler keep_ensemble;
  // The cases' common folder is made here, not by racing worker threads.
  if (command.keep_cases && !make_folder(dir / "cases", message)) return fail(message);
  if (command.keep_cases) {
    keep = [&dir, &command](const SeasonCase& c, std::span<const CaseResult> results) {
      write_case_files(dir / "cases" / c.name, c.input, results, command.basemap);
    };
    keep_ensemble = [&dir, &command](const SeasonCase& c, std::span<const EnsembleResult> results) {
      write_ensemble_case_files(object_folders(dir / "cases" / c.name, c.input), results,
                                command.basemap, c);
    };
    // A basemap setting that gives none is said once, the maps drawn without it.
    if (const std::string warning = command_line::basemap_warning(command.basemap, "the maps are");
        !warning.empty()) {
      std::cerr << kProgram << ": " << warning << '\n';
    }
  }
  ProgressLine progress(!command.quiet && isatty(STDERR_FILENO));
  SeasonPart part;
  try {
    SeasonOptions options = command.options;
    options.run_sequence = season_sequence_runner(
        EventSettings{command.link_rate, command.time_window_h, command.options.jobs});
    part = run_season_part(
        cases, options, keep, [&progress](const SeasonProgress& p) { progress.update(p); },
        keep_ensemble);
    progress.finish();
    if (command.sharded) {
      write_file_replacing(dir / part_file_name(part.shard, part.shards), season_part_text(part));
    } else {
      write_season(dir, season_outputs(part, season_event_panels_html(part)),
                   season_events_summary_csv(part));
    }
  } catch (const std::exception& e) {
    progress.finish();
    return fail(e.what());
  }
  if (command.sharded) {
    const std::filesystem::path part_file = dir / part_file_name(part.shard, part.shards);
    return finish(part, part_file, part_file, command.quiet);
  }
  return finish(part, dir, dir / "cases.csv", command.quiet);
}

}  // namespace

int main(int argc, char** argv) {
  return rainobj::command_line::run_program(kProgram, argc, argv,
                                            rainobj::season::parse_command_line,
                                            rainobj::season::usage_text, run_season);
}
