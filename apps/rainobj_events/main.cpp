// rainobj-events: a sequence of valid times followed as rain events on each side, the events
// matched, their tables written. The library does the work; this file reads the command line
// and puts files on disk.
#include <array>
#include <functional>
#include <iostream>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "command_line/basemap_option.h"
#include "command_line/program_voice.h"
#include "common/counted.h"
#include "common/warnings.h"
#include "outputs/output_paths.h"
#include "rainobj/events.h"
#include "rainobj/rainobj.h"
#include "rainobj_events/options.h"

namespace {

constexpr std::string_view kProgram = "rainobj-events";

// The order is fixed by run_events, which fills an array of contents in the same order and pairs
// the two by index. output_paths takes the names from here as well, so a file added here is also
// checked against the inputs.
constexpr std::array<std::string_view, 5> kFiles = {"events.csv", "event_pairs.csv", "tracks.csv",
                                                    "summary.json", "events.html"};

// Ends with status 2, for what is found wrong before the output folder is made; fail below gives
// 1, for what goes wrong from then on.
int refuse(const std::string& message) {
  return rainobj::command_line::report_bad_input(kProgram, message);
}
int fail(const std::string& message) {
  return rainobj::command_line::report_failure(kProgram, message);
}

// The files of one time under --keep-times, beside its four object files.
constexpr std::array<std::string_view, 2> kTimeFiles = {"report.txt", "pairs.csv"};

// Used both for the list of outputs that is checked and for the writing itself, so the folder
// compared with the inputs is the folder written to.
std::filesystem::path time_folder(const std::filesystem::path& dir, rainobj::ValidTime time) {
  return dir / "times" / rainobj::valid_time_text(time);
}

// Lists what the run would write before any of it exists, so that run_events can hold it against
// the inputs. Two times with --keep-times give 5 files of the run and 2 x (4 + 2) of the times, 17
// in all.
std::vector<rainobj::NamedPath> output_paths(const std::filesystem::path& dir,
                                             const rainobj::Sequence& sequence, bool keep_times) {
  // The label carries the option and the path, since it is what a collision message has to name
  // the file by.
  const auto named = [](const std::string& label, const std::filesystem::path& path) {
    return rainobj::NamedPath{label + " (" + path.lexically_normal().string() + ")",
                              path.lexically_normal()};
  };
  std::vector<rainobj::NamedPath> paths;
  for (const std::string_view name : kFiles)
    paths.push_back(named("--out " + dir.string(), dir / name));
  if (!keep_times) return paths;
  for (const rainobj::SequenceStep& step : sequence.steps) {
    const std::filesystem::path folder = time_folder(dir, step.time);
    for (const rainobj::ObjectFile file : rainobj::kObjectFiles) {
      paths.push_back(named("--keep-times", folder / rainobj::object_file_name(file)));
    }
    for (const std::string_view name : kTimeFiles)
      paths.push_back(named("--keep-times", folder / name));
  }
  return paths;
}

// The files of one verified time under DIR/times/TIME/.
void write_time_files(const std::filesystem::path& folder, const rainobj::CaseResult& result) {
  // The error_code form does not throw a filesystem_error for a folder that cannot be made; the
  // failure is turned into a RunError that names the folder.
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) {
    throw rainobj::RunError("cannot create " + folder.string() + ": " + error.message(),
                            rainobj::RunError::Kind::kCannotWrite);
  }
  rainobj::write_object_files(result, folder);
  // The indexes follow the order of kTimeFiles: the report first, the pairs second.
  rainobj::write_file_replacing(folder / kTimeFiles[0], result.report());
  rainobj::write_file_replacing(folder / kTimeFiles[1], rainobj::pairs_csv(result));
}

// The table and each time's files, each name once.
std::vector<rainobj::NamedPath> input_paths(const std::filesystem::path& table,
                                            const rainobj::Sequence& sequence) {
  // The table of times is an input too: an output that landed on it would destroy the user's own
  // file.
  std::vector<rainobj::NamedPath> paths = {{"table of times " + table.string(), table}};
  std::unordered_set<std::string> seen;
  for (const rainobj::SequenceStep& step : sequence.steps) {
    for (rainobj::NamedPath& input : rainobj::case_input_paths(step.input)) {
      // A file shared by several times, such as one station list, is listed once and labelled with
      // the first time that names it. Names are compared as spelled, so two spellings of one file
      // both stay in the list.
      if (!seen.insert(input.path.string()).second) continue;
      input.label += " of time " + rainobj::valid_time_text(step.time);
      paths.push_back(std::move(input));
    }
  }
  return paths;
}

// The run of a command that asks for one.
int run_events(const rainobj::events::EventsCommand& command) {
  using namespace rainobj;
  using namespace rainobj::events;

  const std::filesystem::path& dir = command.output_dir;
  // Events need no areas: without --stations (or a stations column) no list is read, and the
  // per-time pairs' areas are 0.0.
  CaseInput defaults = command.defaults;
  if (!command.station_list_given)
    defaults.station_list = StationListSource::stations({}, "(no station list)");

  // Everything about the table is checked before the first file is written.
  Sequence sequence;
  try {
    // The command line's settings go in as defaults, so a row's empty cell already has its value
    // in the steps that come out.
    sequence = read_sequence_csv(command.sequence_csv, defaults);
  } catch (const RunError& e) {
    // Both kinds of exception mean a table that cannot be used, and end with status 2 while
    // nothing has been written.
    return refuse(e.what());
  } catch (const std::invalid_argument& e) {
    return refuse(e.what());
  }
  // This needs the steps, since they name the inputs and the folders of the times, and it has to
  // come before create_directories, or the message that nothing was written would be untrue.
  if (const std::string clash = output_collision(input_paths(command.sequence_csv, sequence),
                                                 output_paths(dir, sequence, command.keep_times));
      !clash.empty()) {
    return refuse(clash + "; nothing was written");
  }

  // A basemap setting that gives none is said before the run, the map drawn without it.
  if (const std::string warning = command_line::basemap_warning(command.basemap, "the map is");
      !warning.empty()) {
    std::cerr << kProgram << ": " << warning << '\n';
  }
  std::error_code error;
  // Made before the verification, so a folder that cannot be created ends the run before the long
  // work starts. A folder that exists already is no error.
  std::filesystem::create_directories(dir, error);
  if (error)
    return fail("cannot create the output folder " + dir.string() + ": " + error.message());
  // Stays empty without --keep-times, and verify_events is then handed a function that holds
  // nothing.
  std::function<void(const SequenceStep&, const CaseResult&)> keep;
  if (command.keep_times) {
    // Holds dir by reference, which is sound because keep is used only within this call, while
    // command is alive.
    keep = [&dir](const SequenceStep& step, const CaseResult& result) {
      write_time_files(time_folder(dir, step.time), result);
    };
  }
  EventsResult result;
  try {
    result = verify_events(sequence, command.settings, keep);
  } catch (const std::exception& e) {
    // Time folders written through keep before the failure stay on disk; nothing here removes
    // them.
    return fail(e.what());
  }
  // Warnings are printed under --quiet too, which drops only the closing line.
  for (const Warning& w : result.warnings) {
    std::cerr << kProgram << ": " << text_with_hint(w) << '\n';
  }
  try {
    // The five texts are built before the first is written, so an exception from building one
    // leaves no file of this set behind. Their order must be that of kFiles: a swap would put one
    // table under another's name without any error.
    const std::array<std::string, kFiles.size()> contents = {
        events_csv(result), event_pairs_csv(result), tracks_csv(result),
        events_summary_json(result), events_html(result, command.basemap)};
    for (std::size_t k = 0; k < kFiles.size(); ++k) {
      // A failure at one file stops the loop: the files before it are already new, while those
      // after it are left as they were.
      write_file_replacing(dir / kFiles[k], contents[k]);
    }
  } catch (const RunError& e) {
    return fail(e.what());
  }
  if (!command.quiet) {
    std::cerr << kProgram << ": " << counted(result.times.size(), "time", "times") << ", "
              << counted(result.obs_events.size(), "observed event", "observed events") << " and "
              << counted(result.fcst_events.size(), "forecast event", "forecast events") << ", "
              << counted(result.pairs.size(), "pair", "pairs") << "; written to "
              << dir.lexically_normal().string() << '\n';
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Only a command with the action kRun reaches run_events; help, version and refusals are
  // answered before it.
  return rainobj::command_line::run_program(kProgram, argc, argv,
                                            rainobj::events::parse_command_line,
                                            rainobj::events::usage_text, run_events);
}
