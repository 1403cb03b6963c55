// rainobj-season: a season of cases verified in worker threads (or in shards on many machines,
// merged afterwards), with its tables and its page. The library does the work; this file reads
// the command line and puts files on disk.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "rainobj/rainobj.h"
#include "rainobj_season/options.h"
#include "text_io/input_file.h"

namespace {

constexpr std::string_view kProgram = "rainobj-season";

int refuse(const std::string& message, bool usage_hint = false) {
  std::cerr << kProgram << ": " << message;
  if (usage_hint) std::cerr << " (see " << kProgram << " --help)";
  std::cerr << '\n';
  return 2;
}

int fail(const std::string& message) {
  std::cerr << kProgram << ": " << message << '\n';
  return 1;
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
              clock_text(elapsed / static_cast<double>(p.done) * static_cast<double>(p.total - p.done)) +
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

// The files of one completed case under DIR/cases/CASE/, written from a worker thread.
void write_case_files(const std::filesystem::path& folder, const rainobj::CaseResult& result) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) {
    throw rainobj::RunError("cannot create " + folder.string() + ": " + error.message(),
                            rainobj::RunError::Kind::kCannotWrite);
  }
  rainobj::write_object_files(result, folder);
  rainobj::write_file_replacing(folder / "pairs.csv", rainobj::pairs_csv(result));
  rainobj::write_file_replacing(folder / "case.csv", rainobj::case_csv(result));
  // "." : the object files lie beside the JSON, wherever the season's folder is.
  rainobj::write_file_replacing(folder / "pairs.json", rainobj::pairs_json(result, "."));
  rainobj::write_file_replacing(folder / "map.svg", rainobj::case_map_svg(result));
}

void write_season(const std::filesystem::path& dir, const rainobj::SeasonOutputs& out) {
  rainobj::write_file_replacing(dir / "cases.csv", out.cases_csv);
  rainobj::write_file_replacing(dir / "pairs.csv", out.pairs_csv);
  rainobj::write_file_replacing(dir / "summary.csv", out.summary_csv);
  rainobj::write_file_replacing(dir / "summary.json", out.summary_json);
  rainobj::write_file_replacing(dir / "report.html", out.report_html);
}

std::int64_t failed_cases(const rainobj::SeasonPart& part) {
  std::int64_t failed = 0;
  for (const rainobj::CaseOutcome& c : part.outcomes) failed += c.ok ? 0 : 1;
  return failed;
}

int finish(const rainobj::SeasonPart& part, bool quiet) {
  const std::int64_t failed = failed_cases(part);
  if (failed > 0) {
    std::cerr << kProgram << ": " << failed << " of " << part.outcomes.size()
              << " cases failed (see cases.csv)\n";
    return 1;
  }
  if (!quiet && isatty(STDERR_FILENO)) {
    std::cerr << kProgram << ": " << part.outcomes.size() << " cases done\n";
  }
  return 0;
}

bool make_folder(const std::filesystem::path& dir, std::string& message) {
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) message = "cannot create the output folder " + dir.string() + ": " + error.message();
  return !error;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace rainobj;
  using namespace rainobj::season;

  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const SeasonCommand command = parse_command_line(args);
  switch (command.action) {
    case SeasonCommand::Action::kRefuse:
      return refuse(command.error, true);
    case SeasonCommand::Action::kHelp:
      std::cout << usage_text();
      return 0;
    case SeasonCommand::Action::kVersion:
      std::cout << kProgram << ' ' << version() << '\n';
      return 0;
    case SeasonCommand::Action::kRun:
    case SeasonCommand::Action::kMerge:
      break;
  }
  const std::filesystem::path& dir = command.output_dir;

  if (command.action == SeasonCommand::Action::kMerge) {
    std::vector<SeasonPart> parts;
    SeasonOutputs outputs;
    SeasonPart whole;
    try {
      for (const std::filesystem::path& path : command.parts) {
        parts.push_back(parse_season_part(read_input_file(path), path.string()));
      }
      whole = merge_season_parts(std::move(parts));
      outputs = season_outputs(whole);
    } catch (const std::exception& e) {
      return refuse(e.what());
    }
    std::string message;
    if (!make_folder(dir, message)) return fail(message);
    try {
      write_season(dir, outputs);
    } catch (const RunError& e) {
      return fail(e.what());
    }
    return finish(whole, command.quiet);
  }

  // Everything about the table is checked before the first file is written.
  std::vector<SeasonCase> cases;
  try {
    cases = season_cases(read_cases_csv(command.cases_csv), command.defaults);
  } catch (const std::exception& e) {
    return refuse(e.what());
  }
  std::string message;
  if (!make_folder(dir, message)) return fail(message);

  CaseResultHandler keep;
  // The cases' common folder is made here, not by racing worker threads.
  if (command.keep_cases && !make_folder(dir / "cases", message)) return fail(message);
  if (command.keep_cases) {
    keep = [&dir](const SeasonCase& c, const CaseResult& result) {
      write_case_files(dir / "cases" / c.name, result);
    };
  }
  ProgressLine progress(!command.quiet && isatty(STDERR_FILENO));
  SeasonPart part;
  try {
    part = run_season_part(cases, command.options, keep,
                           [&progress](const SeasonProgress& p) { progress.update(p); });
    progress.finish();
    if (command.sharded) {
      write_file_replacing(dir / part_file_name(part.shard, part.shards), season_part_text(part));
    } else {
      write_season(dir, season_outputs(part));
    }
  } catch (const std::exception& e) {
    progress.finish();
    return fail(e.what());
  }
  return finish(part, command.quiet);
}
