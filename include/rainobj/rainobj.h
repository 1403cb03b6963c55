// rainobj: object-based verification of a heavy-precipitation forecast at rain gauges, as a
// library. One case in (the station records of each side, the network's station list, the
// settings), every table and value of the result out.
//
//   rainobj::CaseInput input;
//   input.observed = rainobj::StationSource::file("12072208.000");
//   input.forecast = rainobj::StationSource::file("12072020.036");
//   input.station_list = rainobj::StationListSource::file("sta2513.dat");
//   const rainobj::CaseResult result = rainobj::verify_case(input);
//   for (const rainobj::PairRecord& p : result.pairs) use(p.displacement...);
//   std::cout << result.report(/*utf8=*/true);
//
// Every number is the one the programs print: the run is the same code. Calls are reentrant:
// nothing is kept between them and no global state is changed, so cases may run in several
// threads at once. This header needs only the C++20 standard library.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace rainobj {

// The library's version, as set in its CMakeLists.txt ("1.1.0").
std::string_view version();

// ---- Errors -----------------------------------------------------------------------------------

// A failure that ends the run: an input that cannot be opened or read, a file that ends inside
// its header, an output that cannot be written. what() names the file and the problem, without
// the program name ("cannot open obs.000: No such file or directory").
class RunError : public std::runtime_error {
 public:
  enum class Kind {
    kOther,
    kCannotOpen,   // an input file cannot be opened (error_number says why: ENOENT, EACCES, ...)
    kCannotRead,   // an input opened but could not be read (a folder, an I/O error)
    kBadFormat,    // an input ends inside its header
    kCannotWrite,  // an output cannot be written
  };
  explicit RunError(const std::string& message, Kind kind = Kind::kOther, int error_number = 0)
      : std::runtime_error(message), kind_(kind), error_number_(error_number) {}
  Kind kind() const { return kind_; }
  int error_number() const { return error_number_; }

 private:
  Kind kind_;
  int error_number_;
};

// ---- Settings ---------------------------------------------------------------------------------

// The settings of one case: those of rainobj-verify, at rainobj's fixed values by default.
struct Settings {
  float threshold = 50.0f;       // a station is kept when its precipitation is strictly greater
  float merge_rate_obs = 0.3f;   // identification of the observed objects, (0, 1]
  float merge_rate_fcst = 0.2f;  // identification of the forecast objects, (0, 1]
  float min_rate = 0.3f;         // least group coverage rate that makes a pair, (0, 1]
  float radius = 2.0f;           // degrees, proximity and coverage rates, >= 0
  int observed_grid_code = 0;    // areas: 0 from the station list; 1, 2, 3 fixed cell sizes
  int forecast_grid_code = 0;    // the same for the forecast side
  std::optional<float> missing_value;  // stations holding it are dropped before the threshold
};

// Empty when `settings` are valid; otherwise one line saying which setting and why, worded as
// rainobj-verify's refusal ("--radius must be 0 or more").
std::string settings_error(const Settings& settings);

// ---- Inputs -----------------------------------------------------------------------------------

// One record of a station file.
struct StationRecord {
  float station_id = 0.0f;
  float lon = 0.0f;  // degrees east
  float lat = 0.0f;  // degrees north
  float altitude = 0.0f;
  float precip = 0.0f;
};

struct Grid;
struct GridOptions;

// The stations of one side: a station file read by the run (five header lines, then records of
// five numbers, free format), or records given by the caller. The threshold and the missing
// value are applied by the run to either.
class StationSource {
 public:
  static StationSource file(std::filesystem::path path);
  // `name` stands for the file in messages and in the outputs' input names.
  static StationSource records(std::vector<StationRecord> records,
                               std::string name = "(records)");
  // A grid (a file in any format read_grid reads, or one built in memory) that the run
  // interpolates to this side's stations: see "Grids" below.
  static StationSource grid(std::filesystem::path path, GridOptions options);
  static StationSource grid(Grid grid, GridOptions options);
  // The same source with other grid options (how a grid file is read and interpolated).
  StationSource with_grid_options(GridOptions options) const;

  bool is_file() const { return !records_ && !is_grid_; }
  bool is_grid() const { return is_grid_; }
  // The grid given in memory; null for a grid file or a station source.
  const Grid* given_grid() const { return grid_.get(); }
  // The grid options of the source (defaults unless set).
  const GridOptions& grid_options() const;
  const std::filesystem::path& path() const { return path_; }
  const std::vector<StationRecord>& given_records() const { return *records_; }
  // The file name as given, or the records' name.
  std::string name() const;

 private:
  std::filesystem::path path_;
  std::shared_ptr<const std::vector<StationRecord>> records_;  // shared: cheap to copy
  std::string records_name_;
  bool is_grid_ = false;
  std::shared_ptr<const Grid> grid_;
  std::shared_ptr<const GridOptions> grid_options_;
};

// One station of the network's list, its position in decimal degrees (the file gives degrees
// and minutes; degrees_minutes() converts as the run does).
struct ListStation {
  float station_id = 0.0f;
  float lon = 0.0f;
  float lat = 0.0f;
};

// x written as degrees times 100 plus minutes (DDMM, DDDMM) in decimal degrees, as the run
// converts the station list: NaN when x is not finite or too large.
float degrees_minutes(float x);

// The network's station list: a file (one header line, then id, latitude DDMM, longitude
// DDDMM, a fourth number), read at most once and only when an area needs it, or stations given
// by the caller.
class StationListSource {
 public:
  static StationListSource file(std::filesystem::path path);
  static StationListSource stations(std::vector<ListStation> stations,
                                    std::string name = "(stations)");

  bool is_file() const { return !stations_; }
  const std::filesystem::path& path() const { return path_; }
  const std::vector<ListStation>& given_stations() const { return *stations_; }
  std::string name() const;

 private:
  std::filesystem::path path_;
  std::shared_ptr<const std::vector<ListStation>> stations_;
  std::string stations_name_;
};

// The most bytes an input file may hold unless a case says otherwise (4 GiB): a larger file, or
// one that is not a regular file (a folder, a device such as /dev/zero, a FIFO), is refused with
// RunError (kCannotRead) before it is read.
inline constexpr std::uint64_t kDefaultMaxInputBytes = std::uint64_t{4} << 30;

// Reads a whole station file: every record in file order, none dropped (no threshold). Warnings
// as a run gives them. Throws RunError when the file cannot be read or ends in its header.
struct Warning;
std::vector<StationRecord> read_station_file(const std::filesystem::path& path,
                                             std::vector<Warning>* warnings = nullptr,
                                             std::uint64_t max_input_bytes = kDefaultMaxInputBytes);

// Reads a whole station list (every record, positions in degrees).
std::vector<ListStation> read_list_stations(const std::filesystem::path& path,
                                                std::vector<Warning>* warnings = nullptr,
                                                std::uint64_t max_input_bytes = kDefaultMaxInputBytes);

// One case. The defaults are rainobj's fixed files in the working folder and its settings.
struct CaseInput {
  StationSource observed = StationSource::file("12072208.000");
  StationSource forecast = StationSource::file("12072020.036");
  StationListSource station_list = StationListSource::file("sta2513.dat");
  Settings settings;
  // Every input file of the case larger than this is refused (see kDefaultMaxInputBytes).
  std::uint64_t max_input_bytes = kDefaultMaxInputBytes;
};

// ---- Grids ------------------------------------------------------------------------------------

// A side of a case may be a grid: a model forecast or a gridded analysis, read from a diamond 4
// text grid, a NetCDF file or a GRIB file (the format is found from the file's first bytes,
// never its name) and interpolated to the stations. The forecast grid is taken at every record
// of the observed side (same ids, positions, altitudes); the observed grid at the stations of
// the station list (positions in degrees, altitude 0). A station outside the grid, or whose
// needed grid points are missing, gets no value and is left out of that side, with a warning.
//
//   rainobj::GridOptions fcst;
//   fcst.variable = "tp";
//   fcst.accumulation = rainobj::Accumulation{12.0, 36.0};
//   input.forecast = rainobj::StationSource::grid("ecmwf.grib2", fcst);
//
// Interpolated values are computed in double from the grid's coordinate values and stored as
// float, so the same field in any format gives the same station values, bit for bit.

enum class Interpolation {
  kBilinear,  // the four surrounding points, weighted by distance along each axis
  kNearest,   // the nearest point along each axis (a station halfway takes the smaller one)
};

// Hours from the run's start: the field accumulated to `to_hours` minus the field at
// `from_hours`.
struct Accumulation {
  double from_hours = 0.0;
  double to_hours = 0.0;
};

// How a grid file is read and interpolated. Variable, time, step and accumulation select the
// field of a NetCDF or GRIB file (a diamond 4 file holds one field and takes none of them).
struct GridOptions {
  std::string variable;  // NetCDF variable or GRIB shortName; empty: the file's only field
  std::string time;      // NetCDF: index (from 0) or ISO time ("2017-03-31T12"); empty: the only one
  std::optional<double> step;                // GRIB: step in hours; empty: the only one
  std::optional<Accumulation> accumulation;  // NetCDF times or GRIB steps, in hours
  std::optional<float> scale;  // multiplies the stored values, in place of the units rule
  Interpolation interpolation = Interpolation::kBilinear;

  // True when nothing but the interpolation is set.
  bool selects_nothing() const {
    return variable.empty() && time.empty() && !step && !accumulation && !scale;
  }
};

// A field on a longitude/latitude grid. Values run one latitude row after another:
// value(i, j) = values[j * lon.size() + i] at (lon[i], lat[j]). Each axis is strictly
// increasing or strictly decreasing; NaN marks a missing value. read_grid gives the values in
// millimetres (the units rule applied) with both axes increasing.
struct Grid {
  std::vector<double> lon;    // degrees east
  std::vector<double> lat;    // degrees north
  std::vector<float> values;  // lat.size() rows of lon.size() values
  std::string name = "(grid)";  // the file, in messages and in the outputs' input names
  std::string variable;         // as the file names it, when it does
  std::string units;            // as the file gives them, when it does
  std::string time;             // the field's time as the file gives it, when it does

  float value(std::size_t i, std::size_t j) const { return values[j * lon.size() + i]; }
};

enum class GridFormat { kDiamond4, kNetcdf, kGrib };
// Whether this build reads the format (NetCDF and GRIB need their libraries at build time).
bool reads_grid_format(GridFormat format);

// Reads the field that `options` select. Units: "mm" and "kg m-2" (any spelling) are kept, "m"
// is multiplied by 1000, anything else is kept with a warning; options.scale replaces the rule.
// A NetCDF field larger than max_input_bytes at 4 bytes a point is refused before it is read.
// Threads may call it at once; NetCDF files are read one at a time (NetCDF-C is not
// thread-safe). Throws RunError naming the file and the problem.
Grid read_grid(const std::filesystem::path& path, const GridOptions& options = {},
               std::vector<Warning>* warnings = nullptr,
               std::uint64_t max_input_bytes = kDefaultMaxInputBytes);

// The grid's value at each point (lon[k], lat[k]), NaN where the point lies outside the grid or
// a needed grid point is missing. Longitudes are matched modulo 360; a grid going round the
// globe wraps across its seam. Throws std::invalid_argument for a malformed grid.
std::vector<float> interpolate_grid(const Grid& grid, const std::vector<double>& lon,
                                    const std::vector<double>& lat,
                                    Interpolation interpolation = Interpolation::kBilinear);

// Empty when the grid options of `input` fit its sides; else one line saying why ("grid options
// are set for the forecast side, which is not a grid"). verify_case refuses such an input.
std::string grid_options_error(const CaseInput& input);

// `input` with each grid side turned into the station records the run verifies (a side given
// as station records or a file is kept as it is). verify_case does this itself; a caller that
// wants the interpolated records (to write them, say) calls it first and passes the result on.
// Throws RunError as read_grid does.
CaseInput resolve_grid_sides(const CaseInput& input, std::vector<Warning>* warnings = nullptr);

// Station records as a station file in the observed file's layout (five header lines, the first
// "diamond 3 " + `title` with each control byte made '?', then one record per station, each
// value written so that it reads back as the same float), LF line ends: rainobj reads it as it
// reads its inputs.
std::string station_file_text(const std::vector<StationRecord>& records, std::string_view title);

// ---- Settings by name ----------------------------------------------------------------------

// A setting of a case as the command line (--merge-rate-obs), CASES.csv columns and Python
// keywords (merge_rate_obs) name it; an underscore stands for a hyphen.
struct CaseOption {
  std::string_view name;  // "obs", "fcst", "stations", "threshold", "missing", ...
  bool is_path = false;   // a file name (relative names are the caller's to resolve)
  std::string_view meaning;
};
std::vector<CaseOption> case_options();
// The option called `name`, or null.
const CaseOption* find_case_option(std::string_view name);
// Sets option `name` of `input` from its text. Returns an empty string when the value is
// accepted, else why not, without the name ("must lie in (0, 1]: '0'", "is not a number: 'x'").
std::string set_case_option(CaseInput& input, std::string_view name, std::string_view value);

// A real written like the numbers of the station files: strtof's correctly rounded value, the
// whole text consumed, finite; no blanks, no hexadecimal form.
std::optional<float> parse_real(std::string_view text);
// A whole number in the range of int, in decimal, nothing else in the text.
std::optional<int> parse_integer(std::string_view text);

// ---- Scores -----------------------------------------------------------------------------------

// The counts a case's scores come from; sums of them over cases give a season's scores.
struct ScoreCounts {
  // Station contingency at the threshold, over the stations present on both sides (same id,
  // the first record of an id counts; a station whose value is not finite or is the missing
  // value on either side is left out): a both above, b forecast only, c observed only, d neither.
  std::int64_t a = 0, b = 0, c = 0, d = 0;
  // Objects: identified on each side; after matching H pairs, M observed and F forecast objects
  // without a partner.
  std::int64_t obs_objects = 0, fcst_objects = 0;
  std::int64_t hits = 0, misses = 0, false_alarms = 0;
  // Kept stations of each side, and those in matched objects (for the station-weighted scores).
  std::int64_t obs_kept = 0, fcst_kept = 0;
  std::int64_t obs_matched = 0, fcst_matched = 0;
};

// Scores of a ScoreCounts; an empty optional where the denominator is 0.
struct Scores {
  std::optional<double> ts;    // a / (a + b + c)
  std::optional<double> ets;   // (a - ar) / (a + b + c - ar), ar = (a + b)(a + c) / (a + b + c + d)
  std::optional<double> pod;   // a / (a + c)
  std::optional<double> far;   // b / (a + b)
  std::optional<double> bias;  // (a + b) / (a + c)
  std::optional<double> object_pod;   // H / (H + M)
  std::optional<double> object_far;   // F / (H + F)
  std::optional<double> object_csi;   // H / (H + M + F)
  std::optional<double> object_bias;  // (H + F) / (H + M)
  // Weighted by stations: observed stations in matched objects over all kept observed stations;
  // forecast stations in unmatched objects over all kept forecast stations; matched stations of
  // both sides over the kept stations of both sides; kept forecast over kept observed stations.
  std::optional<double> weighted_pod;
  std::optional<double> weighted_far;
  std::optional<double> weighted_csi;
  std::optional<double> weighted_bias;
};
Scores scores_from(const ScoreCounts& counts);

struct CaseScores {
  ScoreCounts counts;
  Scores scores;
};

// ---- Results ----------------------------------------------------------------------------------

// A warning that did not stop the run, as a value and as the text the programs print (without
// the program name and the line end).
struct Warning {
  enum class Kind {
    kBadItem,          // an item that is not a number ended reading of `file` at `line`
    kMissingMarkKept,  // `count` kept stations of `file` hold 9999.0, the missing-value mark
    kCutRecord,        // `file` ends inside the record begun at `line`, which is left out
    kIdNotANumber,     // `count` kept stations of `file` have an id that is not a finite
                       // number (the object files write ******); the first at `line` (in a
                       // file) or record `line` (records given in memory)
    // Grids (`file` is the grid):
    kOutsideGrid,      // `count` stations got no value (outside, or at missing points); `item`
                       // names the first few ids
    kGridUnits,        // the units `item` are not known: values taken as stored
    kGridChoice,       // an assumption made in reading: `item` says which (the only variable)
    kGridExtraValues,  // the file holds more values than its counts; the rest is ignored
    kNegativeAccumulation,  // `count` differences below 0.0 were set to 0.0
  };
  Kind kind = Kind::kBadItem;
  std::string file;
  std::int64_t line = 0;   // kBadItem: the line of the item; kCutRecord: of the record
  std::string item;        // kBadItem: the item, printable (other bytes as \xNN)
  std::int64_t count = 0;  // kBadItem, kCutRecord: stations kept (or list stations read); else
                           // the count
  std::string text;
};

// One row of an object file: a kept station with its object number.
struct ObjectStation {
  float station_id = 0.0f;
  float lon = 0.0f;
  float lat = 0.0f;
  float object_no = 0.0f;  // a whole number, 1..objects
  float precip = 0.0f;
  std::int64_t row = 0;  // the station's record in its input, from 1; not in the files
};

// The ten attributes of one object of a matched pair, in report order.
inline constexpr int kAttributeCount = 10;
struct PairAttributes {
  float mean_lon = 0.0f;     // degrees east
  float mean_lat = 0.0f;     // degrees north
  float ew_width = 0.0f;     // 2 x standard deviation of longitude, degrees
  float ns_width = 0.0f;     // 2 x standard deviation of latitude, degrees
  float major_axis = 0.0f;   // 2 x sqrt(first eigenvalue of the position covariance), degrees
  float minor_axis = 0.0f;   // 2 x sqrt(second eigenvalue), degrees
  float tilt = 0.0f;         // major axis from east towards north, atan scaled by 180 / 3.14
  float area = 0.0f;         // covered area, square degrees
  float mean_precip = 0.0f;  // unit of the input files
  float max_precip = 0.0f;

  std::array<float, kAttributeCount> values() const {
    return {mean_lon, mean_lat, ew_width, ns_width, major_axis,
            minor_axis, tilt, area, mean_precip, max_precip};
  }
};

// Comparisons of one pair, computed in double from the float attributes (rainobj-verify's CSV
// columns). NaN stands for "no value": a zero denominator, a bearing between coinciding
// centres, a comparison where a side has four stations or fewer.
struct PairDiagnostics {
  double displacement_deg = 0.0;  // plane lon/lat distance of the mean positions
  double displacement_km = 0.0;   // great-circle distance (haversine, radius 6371.0 km)
  double bearing_deg = 0.0;       // observed -> forecast centre, clockwise from north, [0, 360)
  double obs_area_km2 = 0.0;
  double fcst_area_km2 = 0.0;
  double area_ratio = 0.0;        // forecast / observed, square degrees
  double tilt_diff_deg = 0.0;     // angle between the major axes, [0, 90]
  double major_axis_ratio = 0.0;  // forecast / observed
  double mean_precip_diff = 0.0;  // forecast - observed
  double max_precip_diff = 0.0;   // forecast - observed
};

// One matched pair: pair k is object k of both sides after matching.
struct PairRecord {
  int pair = 0;
  int obs_stations = 0;   // stations of the observed object
  int fcst_stations = 0;  // stations of the forecast object
  PairAttributes obs;
  PairAttributes fcst;
  PairDiagnostics diagnostics;
};

// One side of a completed case.
struct SideResult {
  std::string source;                   // the file name as given, or the records' name
  std::vector<ObjectStation> identified;  // rows of com_ob.txt / com_ec.txt, in file order
  std::vector<ObjectStation> matched;     // rows of mat_ob.txt / mat_ec.txt
  int objects_identified = 0;  // objects after identification
  int objects_matched = 0;     // objects after matching (matching may merge objects)
  std::vector<PairAttributes> attributes;  // entry k - 1 for pair k
};

// A kept station with its object number after identification and after matching.
struct KeptStation {
  float station_id = 0.0f;
  float lon = 0.0f;
  float lat = 0.0f;
  float precip = 0.0f;
  int object_identified = 0;
  int object_matched = 0;
  std::int64_t row = 0;  // the station's record in its input, from 1
};

enum class ObjectFile { kComOb, kComEc, kMatOb, kMatEc };
inline constexpr std::array<ObjectFile, 4> kObjectFiles = {
    ObjectFile::kComOb, ObjectFile::kComEc, ObjectFile::kMatOb, ObjectFile::kMatEc};
// "com_ob.txt", "com_ec.txt", "mat_ob.txt", "mat_ec.txt".
std::string_view object_file_name(ObjectFile file);

struct CaseResult {
  Settings settings;
  std::string station_list;  // the list's file name as given, or the stations' name
  bool station_list_read = false;  // false when no area needed the list
  SideResult observed;
  SideResult forecast;
  int npair = 0;
  std::vector<PairRecord> pairs;  // pairs 1..npair
  std::vector<Warning> warnings;  // in the order they arose
  CaseScores scores;              // station contingency and object scores of the case

  // The pair report, byte for byte as rainobj prints it (GBK captions), or with UTF-8 captions.
  std::string report(bool utf8 = false) const;
  // One of the four object files, byte for byte (GBK captions, CR LF line ends).
  std::string object_file(ObjectFile file) const;
  // The kept stations of one side in identification order, each with both object numbers (an
  // identified row and a matched row are the same station when their `row` is the same).
  std::vector<KeptStation> kept_stations(const SideResult& side) const;
};

// Sees the run as it goes: warnings when they arise, each object file as soon as its step has
// made it (com_ob.txt after the observed identification, before the forecast is read, and so
// on). Either may throw RunError to stop the run there, as a program does when a file cannot be
// written.
class RunObserver {
 public:
  virtual ~RunObserver() = default;
  virtual void on_warning(const Warning& warning) { (void)warning; }
  virtual void on_object_file(ObjectFile file, const std::string& bytes) {
    (void)file;
    (void)bytes;
  }
};

// Runs one case: reads the observed side, identifies its objects, the same for the forecast,
// matches them, computes the attributes of every pair. Throws RunError when a step ends the run
// (the observer has then seen what the earlier steps made), std::invalid_argument for settings
// that settings_error() refuses, and std::bad_alloc when memory runs out.
CaseResult verify_case(const CaseInput& input, RunObserver* observer = nullptr);

// ---- Files ------------------------------------------------------------------------------------

// Writes `content` as the file `target` through a temporary file in the same folder renamed into
// place: a failed write never leaves half a file and keeps the previous one. A character device
// or FIFO at `target` (or a symbolic link to one) is written into instead, never replaced; a
// symbolic link to a regular file is replaced, its target left untouched; a folder, block device
// or socket is refused. SIGINT, SIGTERM and SIGHUP are held back in the calling thread while the
// temporary exists. Throws RunError (kCannotWrite) naming the file. A FIFO whose reader goes
// away raises SIGPIPE: a caller that writes into FIFOs ignores it (Python and the programs do).
void write_file_replacing(const std::filesystem::path& target, std::string_view content);

// The four object files of `result` into `folder` (which must exist), in the run's order.
void write_object_files(const CaseResult& result, const std::filesystem::path& folder);

// ---- rainobj-verify's tables and map ------------------------------------------------------------

// One line per pair after a header: pair, station counts, the attributes of both sides, the
// diagnostics; values in the shortest form that reads back as the same float, an empty field
// for no value; LF line ends.
std::string pairs_csv(const CaseResult& result);

// The case record: a header and one line of the counts and scores of result.scores (kept
// stations, a, b, c, d, ts, ets, pod, far, bias, object counts and scores, station-weighted
// scores); an empty field for a score without a value; LF line ends.
std::string case_csv(const CaseResult& result);

// The settings, the input names, the table sizes, the case record (`case`, null for a score
// without a value) and the pairs as one JSON document.
std::string pairs_json(const CaseResult& result, std::string_view output_dir);

// A longitude/latitude map of the case as a standalone SVG document.
std::string case_map_svg(const CaseResult& result);

// ---- Seasons ----------------------------------------------------------------------------------

// A table of cases as CASES.csv holds it: a header of column names, then one row per case.
// Columns: `case` (unique), `model`, `lead`, and any case setting by its name with underscores
// (`obs`, `fcst`, `stations`, `threshold`, `merge_rate_obs`, ...; see case_options()).
struct CasesTable {
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;  // as many cells as columns
  std::vector<std::int64_t> lines;             // the file line each row starts on, for messages
  std::filesystem::path folder;  // relative file names in the cells are taken from here
  std::string name = "CASES.csv";  // the table in messages
};

// Reads a CSV table (RFC 4180: commas, double quotes, LF or CR LF, a UTF-8 byte order mark
// passed over; blank lines skipped) through the one input entry. folder = the file's folder.
// Throws RunError when it cannot be read, std::invalid_argument naming the file and line when
// it is not a table (a row with another number of cells, an unclosed quote).
CasesTable read_cases_csv(const std::filesystem::path& path);
CasesTable parse_cases_csv(std::string_view text, std::string name,
                           std::filesystem::path folder = {});

// One case of a season: its keys and its input.
struct SeasonCase {
  std::string name;  // the `case` cell
  std::string model;
  std::string lead;
  CaseInput input;
};

// The cases of `table`, each starting from `defaults` (the command line's settings) with every
// non-empty cell applied by set_case_option; relative file names are taken from table.folder.
// An empty file cell takes the defaults' file, or the other cell of the same input (`obs_grid`
// for `obs`); the fixed names of a plain CaseInput (12072208.000, ...) are no default here.
// Throws std::invalid_argument naming the table, the line and the column when a column is
// unknown, `case` or the observed or forecast column is missing, a case name is empty, repeated
// or not usable as a folder name, a file cell is empty without a default, or a cell's value is
// refused.
std::vector<SeasonCase> season_cases(const CasesTable& table, const CaseInput& defaults);

// What a season's outputs need of one case, and nothing else (a season's memory does not grow
// with the stations of its cases).
struct CaseOutcome {
  std::int64_t row = 0;  // 0-based row of the case in the table
  std::string name;
  std::string model;
  std::string lead;
  bool ok = false;      // false: the case failed and is left out of every sum
  std::string message;  // why it failed, or its warnings joined by "; "
  CaseScores scores;
  std::vector<PairRecord> pairs;  // diagnostics at the float precision the tables show
};

// The most bootstrap resamples a season takes (and a part may claim).
inline constexpr int kMaxBootstrap = 1000000;

struct SeasonOptions {
  int jobs = 0;          // cases run at once in worker threads; 0: the number of cores
  int shard = 0;         // runs the cases whose row r has r mod shards = shard
  int shards = 1;
  int bootstrap = 1000;  // resamples of the cases for the 95 % intervals; 0: no intervals
  std::uint64_t seed = 1;
  // Once a stop is requested, no further case starts and the run throws SeasonStopped (the
  // cases under way finish first). Default: no stop.
  std::stop_token stop;
};

// A season run whose stop was requested before all its cases had run.
struct SeasonStopped : std::runtime_error {
  SeasonStopped() : std::runtime_error("the season was stopped before all its cases had run") {}
};

struct SeasonProgress {
  std::int64_t done = 0;
  std::int64_t failed = 0;
  std::int64_t total = 0;  // cases of this run (of the shard)
};

// The outcomes of some or all cases of a season, with what identifies the season: parts of
// one season made by different processes or machines merge into the whole.
struct SeasonPart {
  std::string fingerprint;  // of the cases (keys, inputs, grid options, settings), bootstrap, seed
  std::int64_t total_cases = 0;
  int shard = 0;
  int shards = 1;
  int bootstrap = 1000;
  std::uint64_t seed = 1;
  std::vector<CaseOutcome> outcomes;  // in row order
};

// Called from the worker threads, several at once, for every case that completed (to write
// its files, say); an exception it throws makes the case a failed one with its message.
using CaseResultHandler = std::function<void(const SeasonCase&, const CaseResult&)>;
// Called after each case, one call at a time.
using SeasonProgressHandler = std::function<void(const SeasonProgress&)>;

// Runs the shard's cases in options.jobs worker threads. The outcomes do not depend on jobs.
// Throws std::invalid_argument for options out of range (jobs < 0, shard outside 0..shards-1,
// bootstrap outside 0..kMaxBootstrap), SeasonStopped when options.stop ends it early.
SeasonPart run_season_part(const std::vector<SeasonCase>& cases, const SeasonOptions& options,
                           const CaseResultHandler& on_result = {},
                           const SeasonProgressHandler& on_progress = {});

// A part as text and back: exact (every float in its shortest form that reads back the same),
// with a checksum of its content.
std::string season_part_text(const SeasonPart& part);
// Throws std::invalid_argument naming `name` when the text is not a whole part: cut off,
// changed after it was written (its checksum), of an older format, or with a count out of range.
SeasonPart parse_season_part(std::string_view text, std::string_view name);

// The whole season from its parts: one of each shard of one season (the same fingerprint,
// case count, shard count, bootstrap and seed). Throws std::invalid_argument saying what
// does not fit.
SeasonPart merge_season_parts(std::vector<SeasonPart> parts);

// The files of a season, the same bytes however it was run (threads, shards, machines).
struct SeasonOutputs {
  std::string cases_csv;     // one row per case: keys, status, message, counts, scores
  std::string pairs_csv;     // every pair of every case behind case, model and lead
  std::string summary_csv;   // per model and lead, and all cases: sums, scores, intervals, quartiles
  std::string summary_json;  // the same as one JSON document
  std::string report_html;   // one self-contained page: diagrams and the summary table
};
// Throws std::invalid_argument when `season` is not whole (a part of more than one shard).
SeasonOutputs season_outputs(const SeasonPart& season);

// All of it at once: every case (shard 0 of 1 whatever options say), then the outputs.
SeasonOutputs run_season(const std::vector<SeasonCase>& cases, const SeasonOptions& options,
                         const CaseResultHandler& on_result = {},
                         const SeasonProgressHandler& on_progress = {});

}  // namespace rainobj
