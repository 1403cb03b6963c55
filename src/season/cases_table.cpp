// CASES.csv: the table of a season's cases and the cases it gives.
#include <array>
#include <set>
#include <stdexcept>
#include <string>

#include "rainobj/rainobj.h"
#include "season/csv_text.h"
#include "season/season_ensemble.h"
#include "season/season_sequence.h"
#include "text_io/input_file.h"

namespace rainobj {

// Turns the CSV text of a season's table into checked cases ready to run, and quotes fields for
// writing. The text is split into records, the first becomes the header and the rest become rows
// with their line numbers; season_cases then gives the columns roles and fills one SeasonCase per
// row on top of a copy of the command line's defaults. Rows share nothing but those roles and the
// set of case names already used. The first problem found stops the work with
// std::invalid_argument, naming the table and, where known, the line, so a caller gets the full
// list of cases or none.
std::string csv_field(std::string_view text) {
  const bool quote = text.find_first_of(",\"\r\n") != std::string_view::npos ||
                     (!text.empty() && (text.front() == ' ' || text.back() == ' '));
  if (!quote) return std::string(text);
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + '"';
}

std::vector<CsvRecord> parse_csv(std::string_view text, std::string_view name) {
  // A UTF-8 byte order mark would otherwise stick to the first header name, and a first column
  // 'case' would not be recognised.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::vector<CsvRecord> records;
  std::int64_t line = 1;
  std::size_t i = 0;
  const auto fail = [&](const std::string& why) {
    throw std::invalid_argument(std::string(name) + " line " + std::to_string(line) + ": " + why);
  };
  while (i < text.size()) {
    CsvRecord record;
    record.line = line;
    std::string cell;
    // Stays true for a line that holds nothing but its line end. A pair of quotes or a lone comma
    // clears it, so such a line still gives a record of empty cells.
    bool blank_line = true;
    for (;;) {
      if (i < text.size() && text[i] == '"') {
        blank_line = false;
        ++i;
        // The scan for the closing quote may run to the end of the text, so the opening line is
        // kept for the error to point at.
        const std::int64_t opened = line;
        for (;;) {
          if (i >= text.size()) {
            line = opened;
            fail("a quoted field is not closed");
          }
          if (text[i] == '"') {
            // Two quotes in a row stand for one, so "a""b" gives a"b; a single quote closes the
            // field.
            if (i + 1 < text.size() && text[i + 1] == '"') {
              cell += '"';
              i += 2;
              continue;
            }
            ++i;
            break;
          }
          // A line end inside quotes belongs to the cell but still counts, so that later records
          // keep their true line numbers.
          if (text[i] == '\n') ++line;
          cell += text[i++];
        }
        // A carriage return is a line end only before a line feed or at the end of the text;
        // elsewhere it is refused here like other text after the quote.
        if (i < text.size() && text[i] != ',' && text[i] != '\n' &&
            !(text[i] == '\r' && (i + 1 == text.size() || text[i + 1] == '\n'))) {
          fail("text after a closing quote");
        }
      } else {
        // A quote that is not the first character of the field is taken literally, as is a
        // carriage return within the line. Blanks are kept, so ' case' and 'case' differ.
        while (i < text.size() && text[i] != ',' && text[i] != '\n' &&
               !(text[i] == '\r' && (i + 1 == text.size() || text[i + 1] == '\n'))) {
          cell += text[i++];
        }
      }
      if (!cell.empty()) blank_line = false;
      record.cells.push_back(std::move(cell));
      // A moved-from string has an unspecified value, so it is cleared before the next field is
      // added to it.
      cell.clear();
      if (i < text.size() && text[i] == ',') {
        blank_line = false;
        // The loop runs once more after a comma even at the end of the text, so 'a,' gives two
        // cells, the second empty.
        ++i;
        continue;
      }
      // A line end or the end of the text ends the record.
      if (i < text.size() && text[i] == '\r') ++i;
      if (i < text.size() && text[i] == '\n') ++i;
      ++line;
      break;
    }
    if (!blank_line) records.push_back(std::move(record));
  }
  return records;
}

CasesTable parse_cases_csv(std::string_view text, std::string name, std::filesystem::path folder) {
  std::vector<CsvRecord> records = parse_csv(text, name);
  CasesTable table;
  // Moved only now, because parse_csv above needs the name for its messages.
  table.name = std::move(name);
  table.folder = std::move(folder);
  if (records.empty()) throw std::invalid_argument(table.name + ": no header line");
  table.columns = std::move(records.front().cells);
  for (std::size_t r = 1; r < records.size(); ++r) {
    // Short and long rows are refused, so that cell k of a row belongs to column k. The rows and
    // lines filled below share one index.
    if (records[r].cells.size() != table.columns.size()) {
      throw std::invalid_argument(table.name + " line " + std::to_string(records[r].line) + ": " +
                                  std::to_string(records[r].cells.size()) +
                                  " fields, the header has " +
                                  std::to_string(table.columns.size()));
    }
    table.rows.push_back(std::move(records[r].cells));
    table.lines.push_back(records[r].line);
  }
  return table;
}

// The table's own folder is passed on as the base for relative paths in its cells.
CasesTable read_cases_csv(const std::filesystem::path& path) {
  return parse_cases_csv(read_input_file(path), path.string(), path.parent_path());
}

namespace {

// A case names its folder under --keep-cases: a file name of its own, printable.
std::string case_name_problem(const std::string& name) {
  if (name.empty()) return "is empty";
  if (name == "." || name == "..") return "is not usable as a folder name";
  for (const char c : name) {
    if (c == '/' || c == '\\') return "holds a slash, so it cannot name a folder";
    // Where char is signed, the bytes of a UTF-8 name from 0x80 up are negative and would pass for
    // control characters without the cast.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return "holds a control character";
  }
  return {};
}

// The three file inputs of a case, which the path columns set.
enum class FileSide { kObserved, kForecast, kStationList };

// Goes by the prefix, so 'obs' and 'obs_grid' fall on the same input. Whatever has neither prefix
// counts as the station list, so callers check first that the option is a path.
FileSide side_of(std::string_view option) {
  if (option.starts_with("obs")) return FileSide::kObserved;
  if (option.starts_with("fcst")) return FileSide::kForecast;
  return FileSide::kStationList;
}

std::string_view defaults_for(FileSide side) {
  switch (side) {
    case FileSide::kObserved: return "--obs or --obs-grid";
    case FileSide::kForecast: return "--fcst or --fcst-grid";
    case FileSide::kStationList: break;
  }
  return "--stations";
}

// Whether `defaults` give this input. rainobj's fixed names in the working folder (those of a
// plain CaseInput) are no default of a season: an empty cell never means ./12072208.000.
bool given(const CaseInput& defaults, FileSide side) {
  // A default-constructed input supplies the fixed names to compare with. A source that is not a
  // file counts as given without a look at its path.
  static const CaseInput kFixed;
  const auto named = [](const std::filesystem::path& path, const std::filesystem::path& fixed) {
    return !path.empty() && path != fixed;
  };
  switch (side) {
    case FileSide::kObserved:
      return !defaults.observed.is_file() ||
             named(defaults.observed.path(), kFixed.observed.path());
    case FileSide::kForecast:
      return !defaults.forecast.is_file() ||
             named(defaults.forecast.path(), kFixed.forecast.path());
    case FileSide::kStationList: break;
  }
  return !defaults.station_list.is_file() ||
         named(defaults.station_list.path(), kFixed.station_list.path());
}

}  // namespace

// The header is checked once and gives one role per column. A row then goes through several
// passes, because whether an empty cell is allowed depends on other cells, which may stand to its
// right. Values are applied after those checks, and members come after the values, since
// set_case_members looks at the forecast the cells have chosen.
std::vector<SeasonCase> season_cases(const CasesTable& table, const CaseInput& defaults,
                                     const SeasonMembers& member_defaults) {
  const auto fail = [&table](std::int64_t line, const std::string& why) {
    std::string where = table.name;
    if (line > 0) where += " line " + std::to_string(line);
    throw std::invalid_argument(where + ": " + why);
  };
  enum class Role {
    kCase,
    kModel,
    kLead,
    kSetting,
    kMemberPattern,
    kMemberList,
    kGridMembers,
    kSequence
  };
  // Runs parallel to table.columns: roles[k] tells how cell k of a row is used.
  std::vector<Role> roles;
  std::set<std::string> seen;
  for (const std::string& column : table.columns) {
    if (!seen.insert(column).second) fail(1, "column '" + column + "' appears twice");
    if (column == "case") {
      roles.push_back(Role::kCase);
    } else if (column == "model") {
      roles.push_back(Role::kModel);
    } else if (column == "lead") {
      roles.push_back(Role::kLead);
    } else if (column == kMemberPatternColumn) {
      roles.push_back(Role::kMemberPattern);
    } else if (column == kMemberListColumn) {
      roles.push_back(Role::kMemberList);
    } else if (column == kGridMembersColumn) {
      roles.push_back(Role::kGridMembers);
    } else if (is_sequence_column(column)) {
      roles.push_back(Role::kSequence);
    } else if (column.find('-') == std::string::npos && find_case_option(column) != nullptr) {
      roles.push_back(Role::kSetting);
    } else if (column.find('-') != std::string::npos && find_case_option(column) != nullptr) {
      // The hyphenated spelling of a known option gets its own message with the right name, for
      // example 'obs_grid' for 'obs-grid'.
      std::string underscored = column;
      for (char& c : underscored) c = c == '-' ? '_' : c;
      fail(1, "column '" + column + "': setting columns are written with underscores ('" +
                  underscored + "')");
    } else {
      fail(1, "unknown column '" + column + "' (case, model, lead or a setting of a case)");
    }
  }
  if (!seen.contains("case")) fail(1, "no 'case' column");
  const bool has_obs = seen.contains("obs") || seen.contains("obs_grid");
  // Members stand for the forecast.
  const bool has_fcst = seen.contains("fcst") || seen.contains("fcst_grid") ||
                        seen.contains(std::string(kMemberPatternColumn)) ||
                        !member_defaults.pattern.empty();
  const bool has_sequence = seen.contains("sequence");
  // A sequence column lifts both demands for the table as a whole; a row whose sequence cell is
  // empty is held to them again below.
  if (!has_obs && !has_sequence) fail(1, "no observed column ('obs' or 'obs_grid')");
  if (!has_fcst && !has_sequence) fail(1, "no forecast column ('fcst' or 'fcst_grid')");

  std::vector<SeasonCase> cases;
  std::set<std::string> names;
  for (std::size_t r = 0; r < table.rows.size(); ++r) {
    const std::vector<std::string>& cells = table.rows[r];
    const std::int64_t line = r < table.lines.size() ? table.lines[r] : 0;
    SeasonCase one;
    // Starting from a fresh copy keeps the settings of one row from reaching the next.
    one.input = defaults;
    std::string member_pattern = member_defaults.pattern;
    std::string member_list = member_defaults.members;
    bool members_given = false;
    std::string grid_members, own_list;
    // An empty file cell takes the default, or another cell of the same input (obs_grid for an
    // empty obs); without either it is refused.
    std::array<bool, 3> cell_given{};
    bool row_has_members = !member_defaults.pattern.empty();
    bool row_has_sequence = false;
    // The bound on both sizes matters for a table not built by parse_cases_csv, whose rows may
    // differ in length from the header.
    for (std::size_t k = 0; k < cells.size() && k < roles.size(); ++k) {
      if (table.columns[k] == "sequence" && !cells[k].empty()) row_has_sequence = true;
    }
    if (!row_has_sequence && (!has_obs || !has_fcst)) {
      fail(line, "the row has no sequence, and the table no observed or forecast column");
    }
    // The command line's members are those of the other rows.
    if (row_has_sequence) {
      // With both cleared, set_case_members finds neither pattern nor list and leaves the case
      // without members.
      member_pattern.clear();
      member_list.clear();
    }
    for (std::size_t k = 0; k < cells.size() && k < roles.size(); ++k) {
      const bool members_cell = roles[k] == Role::kMemberPattern || roles[k] == Role::kMemberList ||
                                roles[k] == Role::kGridMembers;
      if (row_has_sequence && members_cell && !cells[k].empty()) {
        fail(line, "columns 'sequence' and '" + table.columns[k] +
                       "' are both given: a sequence row has no members");
      }
      if (roles[k] == Role::kMemberPattern && !cells[k].empty()) row_has_members = true;
    }
    for (std::size_t k = 0; k < cells.size() && k < roles.size(); ++k) {
      const CaseOption* option =
          roles[k] == Role::kSetting ? find_case_option(table.columns[k]) : nullptr;
      // Noted for the whole row before an empty cell is judged: with 'obs' empty and 'obs_grid'
      // filled, the observed input is marked as given and the empty 'obs' passes.
      if (option != nullptr && option->is_path && !cells[k].empty()) {
        cell_given[static_cast<std::size_t>(side_of(option->name))] = true;
      }
    }
    for (std::size_t k = 0; k < cells.size() && k < roles.size(); ++k) {
      const CaseOption* option =
          roles[k] == Role::kSetting ? find_case_option(table.columns[k]) : nullptr;
      if (option == nullptr || !option->is_path || !cells[k].empty()) continue;
      const FileSide side = side_of(option->name);
      // An empty forecast cell is fine when a member pattern stands in for it, and a sequence row
      // needs none of these files.
      if ((side == FileSide::kForecast && row_has_members) || row_has_sequence) continue;
      if (!cell_given[static_cast<std::size_t>(side)] && !given(defaults, side)) {
        fail(line, "column '" + table.columns[k] + "' is empty and no default is given (" +
                       std::string(defaults_for(side)) + ")");
      }
    }
    for (std::size_t k = 0; k < cells.size() && k < roles.size(); ++k) {
      const std::string& cell = cells[k];
      const std::string& column = table.columns[k];
      switch (roles[k]) {
        case Role::kCase: one.name = cell; break;
        case Role::kModel: one.model = cell; break;
        case Role::kLead: one.lead = cell; break;
        case Role::kMemberPattern:
          if (!cell.empty()) {
            member_pattern = cell;
            // Remembers that the pattern is the row's own, which decides the folder it is resolved
            // against.
            members_given = true;
          }
          break;
        case Role::kMemberList:
          // A list without a pattern picks other members of the command line's pattern. own_list
          // stays empty unless the row itself has a list.
          if (!cell.empty()) member_list = own_list = cell;
          break;
        case Role::kGridMembers: grid_members = cell; break;
        case Role::kSequence:
          if (const std::string error = set_sequence_cell(one, column, cell, table.folder);
              !error.empty()) {
            fail(line, "column '" + column + "' " + error);
          }
          break;
        case Role::kSetting: {
          if (cell.empty()) break;  // the command line's value
          std::string value = cell;
          const std::filesystem::path as_path(cell);
          // For a table in season/, the cell obs/a.000 becomes season/obs/a.000; an absolute path
          // is kept.
          if (find_case_option(column)->is_path && as_path.is_relative()) {
            value = (table.folder / as_path).string();
          }
          std::string error = set_case_option(one.input, column, value);
          // The cell's list is the command line's, in a quoted cell.
          if (!error.empty() && column == "threshold" && cell.find(';') != std::string::npos) {
            error += " (a list is written with commas in a quoted cell: \"10,25,50\")";
          }
          if (!error.empty()) fail(line, "column '" + column + "' " + error);
          break;
        }
      }
    }
    // A sequence reads a station list only when one is given, as rainobj-events does.
    if (row_has_sequence && !cell_given[static_cast<std::size_t>(FileSide::kStationList)] &&
        !given(defaults, FileSide::kStationList)) {
      // Left alone, the case would still carry the fixed station file name copied from the
      // defaults.
      one.input.station_list = StationListSource::stations({}, "(no station list)");
    }
    // A row's own pattern is taken from the table's folder, the command line's as given.
    // A row of its grid file's members takes only its own list, not the command line's pattern.
    if (const std::string error =
            grid_members.empty()
                ? set_case_members(one, member_pattern, member_list,
                                   members_given ? table.folder : std::filesystem::path())
                : set_case_members(one, members_given ? member_pattern : std::string(), own_list,
                                   table.folder, grid_members);
        !error.empty()) {
      fail(line, error);
    }
    // Checked after the cell pass because the 'case' column may stand anywhere in the table.
    if (const std::string problem = case_name_problem(one.name); !problem.empty()) {
      fail(line, "the case name " + problem);
    }
    // Names are compared across the whole table, since two cases of one name would share a folder.
    if (!names.insert(one.name).second) fail(line, "case '" + one.name + "' appears twice");
    // Settings are judged together once the row's cells are in, so the verdict does not hang on a
    // half-filled row.
    if (const std::string error = settings_error(one.input.settings); !error.empty()) {
      fail(line, "case '" + one.name + "': " + error);
    }
    cases.push_back(std::move(one));
  }
  return cases;
}

}  // namespace rainobj
