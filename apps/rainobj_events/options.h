// Command line of rainobj-events: long options, each `--name VALUE` or `--name=VALUE`; the case
// settings as defaults for every time, from the library's table.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "rainobj/events.h"
#include "rainobj/rainobj.h"

namespace rainobj::events {

struct EventsCommand {
  enum class Action { kRun, kHelp, kVersion, kRefuse };
  Action action = Action::kRun;
  std::filesystem::path sequence_csv;
  std::filesystem::path output_dir;
  CaseInput defaults;  // the command line's case settings
  EventSettings settings;
  bool quiet = false;
  bool keep_times = false;          // each time's object files, report and pairs under DIR/times/
  BasemapSource basemap;            // of the track map on events.html
  bool station_list_given = false;  // --stations on the command line
  std::string error;                // one line, without the program name, when refused
};

// Parses the arguments after the program name. Touches no file.
EventsCommand parse_command_line(std::span<const std::string_view> args);

std::string usage_text();

}  // namespace rainobj::events
