// rainobj._core: the library's case run for Python. It mirrors the public header (a CaseInput
// whose settings are set by name through the library's table, station sources given as files or
// as columns), runs a case with the GIL released, and hands each table of the result out as
// NumPy columns and each text as bytes or str when asked, so the package can pickle a result for
// Dask. The DataFrames, warnings and plots are the pure-Python package's work (rainobj/*.py).
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <future>
#include <limits>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "attributes/pair_diagnostics.h"
#include "common/warnings.h"
#include "events/event_season.h"
#include "grids/basemap.h"
#include "grids/grid_selection.h"
#include "grids/grid_units.h"
#include "outputs/case_map.h"
#include "outputs/output_files.h"
#include "outputs/output_paths.h"
#include "outputs/pair_table.h"
#include "outputs/score_table.h"
#include "rainobj/events.h"
#include "rainobj/rainobj.h"

namespace py = pybind11;

namespace rainobj::python {

namespace {

// ---- Errors -----------------------------------------------------------------------------------

// rainobj.RunError and rainobj.MissingInputError (a RunError that is also a FileNotFoundError),
// created with the module.
PyObject* run_error_type = nullptr;
PyObject* missing_input_type = nullptr;

// These words reach Python as the `kind` attribute that raise_run_error sets, so they are part of
// the package's interface: renaming one breaks callers that compare it.
const char* kind_name(RunError::Kind kind) {
  // The switch names every kind and has no default, so a compiler that warns about unhandled
  // enumerators points here when a kind is added. kOther leaves the switch and shares the final
  // return with a value outside the enumeration.
  switch (kind) {
    case RunError::Kind::kCannotOpen: return "cannot_open";
    case RunError::Kind::kCannotRead: return "cannot_read";
    case RunError::Kind::kBadFormat: return "bad_format";
    case RunError::Kind::kCannotWrite: return "cannot_write";
    case RunError::Kind::kOther: break;
  }
  return "other";
}

// Text that holds bytes of a file (a grid's title, a file name in a message): UTF-8 when it is
// valid UTF-8, else GBK (the station files' and diamond grids' own encoding), else GBK with
// U+FFFD for the bytes that are not. A file the programs accept never makes Python raise.
py::str file_text(const std::string& bytes) {
  // The length is passed along with the pointer in all three decodings, so a zero byte inside the
  // text doesn't cut it short.
  const auto size = static_cast<Py_ssize_t>(bytes.size());
  // With a null error mode the decoding is strict: it returns null and sets a UnicodeDecodeError
  // at the first bad byte. The bytes D6 D0, for example, fail here because D0 can't follow D6 in
  // UTF-8, and the GBK attempt then reads them as one Chinese character. UTF-8 has to be tried
  // first, since many valid UTF-8 sequences would also pass as GBK and come out as other
  // characters.
  PyObject* text = PyUnicode_DecodeUTF8(bytes.data(), size, nullptr);
  if (text == nullptr) {
    // The failed attempt left its exception set in the interpreter. It has to be cleared before
    // the next call into Python, which must not run with an error pending, and so that it doesn't
    // surface later from unrelated code.
    PyErr_Clear();
    text = PyUnicode_Decode(bytes.data(), size, "gbk", nullptr);
  }
  if (text == nullptr) {
    PyErr_Clear();
    text = PyUnicode_Decode(bytes.data(), size, "gbk", "replace");
  }
  // Bad bytes can't lead here, because the last attempt replaces them. What remains is a failure
  // of the interpreter itself, such as no memory, and its own exception is already set.
  if (text == nullptr) throw py::error_already_set();
  // The decoders return a new reference, which the py::str takes over. Borrowing it instead would
  // leak one string per call.
  return py::reinterpret_steal<py::str>(text);
}

// For texts that already carry their hint, as Collector stores them. Warning objects go through
// warning_texts, which adds the hint first; passing one kind through the other's path would drop
// the hint or need it twice.
py::list file_texts(const std::vector<std::string>& texts) {
  py::list out;
  for (const std::string& t : texts) out.append(file_text(t));
  return out;
}

py::list warning_texts(const std::vector<Warning>& warnings) {
  py::list texts;
  for (const Warning& w : warnings) texts.append(file_text(text_with_hint(w)));
  return texts;
}

// How Python chooses what a refusal lacked.
std::string_view way_to_choose(RunError::Choice choice) {
  // The views point at string literals, so they stay valid after the return. A new Choice needs
  // its own wording here, in terms of the Python arguments and not of command line options;
  // without a case it falls through to the empty view.
  switch (choice) {
    case RunError::Choice::kGridMember:
      return "read_grid(path, member=K) for one; verify(fcst_grid=path, members=\"all\") for all";
    case RunError::Choice::kForecastGridMember:
      return "members=\"all\" with fcst_grid, member_numbers=[K] for some";
    case RunError::Choice::kObservedGridMember:
      return "an observed grid is one field: give obs=read_grid(path, member=K)";
    case RunError::Choice::kNone: break;
  }
  return {};
}

// Raises the Python form of `error`: its message as the programs print it after their name
// (with Python's way where it says how to choose), its kind and errno, and the warnings the
// run gave before it stopped.
[[noreturn]] void raise_run_error(const RunError& error, const py::list& warnings) {
  // Both conditions are needed: a file that exists but may not be opened (EACCES, say) is also
  // kCannotOpen, yet it must not be reported as a FileNotFoundError. It becomes a plain RunError
  // with its errno.
  const bool missing =
      error.kind() == RunError::Kind::kCannotOpen && error.error_number() == ENOENT;
  py::object type =
      py::reinterpret_borrow<py::object>(missing ? missing_input_type : run_error_type);
  // The instance is built first and the attributes are set on it afterwards, because the
  // constructor takes the message alone. For MissingInputError a single argument also keeps
  // OSError from reading the arguments as an errno and a text.
  py::object exception =
      type(file_text(message_with_way_to_choose(error, way_to_choose(error.choice()))));
  exception.attr("kind") = kind_name(error.kind());
  // errno alone: with strerror set as well, OSError's str() would drop the message.
  exception.attr("errno") = error.error_number() != 0 ? py::object(py::int_(error.error_number()))
                                                      : py::object(py::none());
  exception.attr("warnings") = warnings;
  // PyErr_SetObject takes its own references, so the local objects may go out of scope.
  // error_already_set then picks up the exception just set and carries it through the C++ frames
  // to pybind11. The GIL must be held from the start of this function, which is why callers end
  // their gil_scoped_release before they get here.
  PyErr_SetObject(type.ptr(), exception.ptr());
  throw py::error_already_set();
}

// ---- Columns ----------------------------------------------------------------------------------

template <typename T>
py::array_t<T> column(std::vector<T>&& values) {
  // The vector moves to the heap and the array is a view of its buffer, so no element is copied.
  // The capsule is the array's base object: NumPy keeps it alive as long as the array or a view of
  // it exists, and its destructor then deletes the vector. Nothing may resize the vector after
  // this point, as that would move the buffer under the array.
  auto* owned = new std::vector<T>(std::move(values));
  py::capsule free_when_done(owned, [](void* p) { delete static_cast<std::vector<T>*>(p); });
  return py::array_t<T>(static_cast<py::ssize_t>(owned->size()), owned->data(), free_when_done);
}

// The stations of a station file as the columns id, lon, lat, alt, precip.
py::dict station_columns(const std::vector<StationRecord>& records) {
  std::vector<float> id, lon, lat, alt, precip;
  // The five vectors are filled in step by the loop below, one entry per record, so row i of every
  // column belongs to record i. No station is left out; an empty file gives five empty columns.
  for (auto* v : {&id, &lon, &lat, &alt, &precip}) v->reserve(records.size());
  for (const StationRecord& r : records) {
    id.push_back(r.station_id);
    lon.push_back(r.lon);
    lat.push_back(r.lat);
    alt.push_back(r.altitude);
    precip.push_back(r.precip);
  }
  py::dict columns;
  columns["id"] = column(std::move(id));
  columns["lon"] = column(std::move(lon));
  columns["lat"] = column(std::move(lat));
  columns["alt"] = column(std::move(alt));
  columns["precip"] = column(std::move(precip));
  return columns;
}

py::dict list_station_columns(const std::vector<ListStation>& stations) {
  std::vector<float> id, lon, lat;
  for (auto* v : {&id, &lon, &lat}) v->reserve(stations.size());
  for (const ListStation& s : stations) {
    id.push_back(s.station_id);
    lon.push_back(s.lon);
    lat.push_back(s.lat);
  }
  py::dict columns;
  columns["id"] = column(std::move(id));
  columns["lon"] = column(std::move(lon));
  columns["lat"] = column(std::move(lat));
  return columns;
}

using FloatColumn = py::array_t<float, py::array::c_style | py::array::forcecast>;

void check_lengths(std::initializer_list<const FloatColumn*> columns) {
  // The first column sets the length for the others, so the list must hold at least one column.
  // The loop compares the first with itself as well, which is how its own dimension gets checked.
  const py::ssize_t n = (*columns.begin())->size();
  for (const FloatColumn* c : columns) {
    // The size alone isn't enough: an array of shape (1, 5) has size 5 like a column of five, but
    // the one-index at(i) of the callers needs a single dimension.
    if (c->ndim() != 1 || c->size() != n) {
      throw py::value_error("the station columns must be one-dimensional and of equal length");
    }
  }
}

StationSource station_records(const FloatColumn& id, const FloatColumn& lon, const FloatColumn& lat,
                              const FloatColumn& alt, const FloatColumn& precip, std::string name) {
  // This has to come before the loop, which takes its bound from id alone and uses it for all five
  // columns. FloatColumn has already converted other number types and strided arrays to contiguous
  // float32.
  check_lengths({&id, &lon, &lat, &alt, &precip});
  std::vector<StationRecord> records(static_cast<std::size_t>(id.size()));
  for (py::ssize_t i = 0; i < id.size(); ++i) {
    // The braces fill the record by position, so the order id, lon, lat, altitude, precipitation
    // must follow the members of StationRecord. The values are copied, so the caller may change
    // its arrays afterwards without changing the case.
    records[static_cast<std::size_t>(i)] = {id.at(i), lon.at(i), lat.at(i), alt.at(i),
                                            precip.at(i)};
  }
  return StationSource::records(std::move(records), std::move(name));
}

StationListSource list_stations(const FloatColumn& id, const FloatColumn& lon,
                                const FloatColumn& lat, std::string name) {
  // Here too the loop is bounded by id's length alone, so the three columns must be known to match
  // before the first at(i).
  check_lengths({&id, &lon, &lat});
  std::vector<ListStation> stations(static_cast<std::size_t>(id.size()));
  for (py::ssize_t i = 0; i < id.size(); ++i) {
    stations[static_cast<std::size_t>(i)] = {id.at(i), lon.at(i), lat.at(i)};
  }
  return StationListSource::stations(std::move(stations), std::move(name));
}

// ---- Results ----------------------------------------------------------------------------------

// The pair table column by column, as rainobj-verify's CSV holds it: the CSV's column names
// from the same header; counts as integers; attributes as the floats the CSV writes in their
// shortest form; diagnostics rounded to float as the CSV rounds them; NaN where the CSV leaves
// a field empty (a value that is not finite as a float).
float csv_attribute(float value) {
  return std::isfinite(value) ? value : std::numeric_limits<float>::quiet_NaN();
}

float csv_diagnostic(double value) {
  // The range is tested while the value is still a double, because converting a double beyond the
  // float range is undefined in C++. FLT_MAX is about 3.4e38, so 1e39 becomes NaN here, the same
  // as an infinity, while 1e38 passes and is rounded to the nearest float.
  if (!std::isfinite(value) || std::fabs(value) > static_cast<double>(FLT_MAX)) {
    return std::numeric_limits<float>::quiet_NaN();
  }
  return static_cast<float>(value);
}

std::vector<std::string> pair_column_names() {
  // The header text starts with the column after the pair number, so `pair` is put in front by
  // hand. Every header column thus sits one place later in this list than in the header, which
  // pair_columns relies on when it takes names[1] and names[2] for the station counts.
  std::vector<std::string> names = {"pair"};
  const std::string header = pair_csv_header();
  std::size_t start = 0;
  // For the header \"a,b\" the first pass finds the comma at 1, adds \"a\" and moves start to 2.
  // The second finds none, so min() gives the size 3, \"b\" is added and start becomes 4, which
  // ends the loop. The test is <= so that an empty last name after a closing comma would still
  // count as a column.
  while (start <= header.size()) {
    const std::size_t comma = std::min(header.find(',', start), header.size());
    names.push_back(header.substr(start, comma - start));
    start = comma + 1;
  }
  return names;
}

py::dict pair_columns(const CaseResult& result) {
  const std::vector<std::string> names = pair_column_names();
  const std::size_t n = result.pairs.size();
  std::vector<std::int64_t> pair, obs_stations, fcst_stations;
  // Three names are taken by integer columns (pair and the two station counts); the rest are float
  // columns. They are laid out as values[column][pair] and sized up front, so each pair below
  // writes its own slot i in every column.
  std::vector<std::vector<float>> values(names.size() - 3, std::vector<float>(n));
  for (std::size_t i = 0; i < n; ++i) {
    const PairRecord& p = result.pairs[i];
    pair.push_back(p.pair);
    obs_stations.push_back(p.obs_stations);
    fcst_stations.push_back(p.fcst_stations);
    // c runs on through the three groups without a reset: the observed attributes, then the
    // forecast's, then the ten diagnostics. That order has to be the header's order, since the
    // names are joined to the columns by position alone.
    std::size_t c = 0;
    for (const float v : p.obs.values()) values[c++][i] = csv_attribute(v);
    for (const float v : p.fcst.values()) values[c++][i] = csv_attribute(v);
    const PairDiagnostics& d = p.diagnostics;
    // The list is spelled out by hand. A diagnostic added to the CSV needs its member here at the
    // same place as in the header.
    for (const double v : {d.displacement_deg, d.displacement_km, d.bearing_deg, d.obs_area_km2,
                           d.fcst_area_km2, d.area_ratio, d.tilt_diff_deg, d.major_axis_ratio,
                           d.mean_precip_diff, d.max_precip_diff}) {
      values[c++][i] = csv_diagnostic(v);
    }
    // The check compares counts, not names, so two diagnostics swapped in the list above would
    // pass it under each other's names. With no pairs the loop body doesn't run, and the table has
    // all its names over empty columns.
    if (c != values.size()) throw std::logic_error("pair columns and CSV header differ");
  }
  py::dict columns;
  columns[py::str(names[0])] = column(std::move(pair));
  columns[py::str(names[1])] = column(std::move(obs_stations));
  columns[py::str(names[2])] = column(std::move(fcst_stations));
  for (std::size_t c = 0; c < values.size(); ++c) {
    columns[py::str(names[c + 3])] = column(std::move(values[c]));
  }
  return columns;
}

// Kept stations of one side with their object numbers after identification and matching.
py::dict kept_columns(const CaseResult& result, const SideResult& side) {
  // The result builds the station list for the side it is given, so `side` must be one of this
  // same result's two sides. Both object numbers come from one KeptStation, which keeps the
  // identified and the matched number of a station in the same row.
  const std::vector<KeptStation> kept = result.kept_stations(side);
  std::vector<float> id, lon, lat, precip;
  std::vector<std::int32_t> identified, matched;
  for (const KeptStation& s : kept) {
    id.push_back(s.station_id);
    lon.push_back(s.lon);
    lat.push_back(s.lat);
    precip.push_back(s.precip);
    identified.push_back(s.object_identified);
    matched.push_back(s.object_matched);
  }
  py::dict columns;
  columns["id"] = column(std::move(id));
  columns["lon"] = column(std::move(lon));
  columns["lat"] = column(std::move(lat));
  columns["precip"] = column(std::move(precip));
  columns["object_identified"] = column(std::move(identified));
  columns["object_matched"] = column(std::move(matched));
  return columns;
}

py::dict settings_dict(const Settings& s) {
  py::dict d;
  d["threshold"] = s.threshold;
  d["merge_rate_obs"] = s.merge_rate_obs;
  d["merge_rate_fcst"] = s.merge_rate_fcst;
  d["min_rate"] = s.min_rate;
  d["radius"] = s.radius;
  d["observed_grid_code"] = s.observed_grid_code;
  d["forecast_grid_code"] = s.forecast_grid_code;
  // The optional settings are shown in two ways: `missing` is in the dict whether set or not, with
  // None for unset, while `fcst_threshold` is a key only when the forecast has a threshold of its
  // own. Readers have to test for that key and not for None.
  d["missing"] =
      s.missing_value ? py::object(py::float_(*s.missing_value)) : py::object(py::none());
  d["matcher"] = std::string(matcher_name(s.matcher));
  if (s.fcst_threshold) d["fcst_threshold"] = *s.fcst_threshold;
  return d;
}

// Keeps the warnings of a run that stops, so the exception can carry them, and the object
// files as the run makes them (the bytes the programs write), so they are not made twice.
class Collector : public RunObserver {
 public:
  // The run calls the observer while the GIL is released, so these methods may store C++ strings
  // only; making a Python object here would touch the interpreter without the lock. The texts are
  // decoded later by file_texts, once the GIL is held again.
  void on_warning(const Warning& warning) override { warnings.push_back(text_with_hint(warning)); }
  void on_object_file(ObjectFile file, const std::string& bytes) override {
    object_files.emplace_back(std::string(object_file_name(file)), bytes);
  }
  std::vector<std::string> warnings;
  std::vector<std::pair<std::string, std::string>> object_files;
};

// A completed case. Its tables and texts are made when asked for (a run that only needs the
// pairs pays for nothing else); the package's Result takes them all when it is pickled.
struct CompletedCase {
  CaseResult result;
  std::vector<std::pair<std::string, std::string>> object_files;  // file name, bytes
};

py::dict case_summary(const CaseResult& result) {
  py::dict out;
  out["settings"] = settings_dict(result.settings);
  out["obs_source"] = file_text(result.observed.source);
  out["fcst_source"] = file_text(result.forecast.source);
  out["station_list"] = file_text(result.station_list);
  out["station_list_read"] = result.station_list_read;
  out["npair"] = result.npair;
  out["obs_objects_identified"] = result.observed.objects_identified;
  out["obs_objects_matched"] = result.observed.objects_matched;
  out["fcst_objects_identified"] = result.forecast.objects_identified;
  out["fcst_objects_matched"] = result.forecast.objects_matched;
  // The threshold as given (None for the case's one amount) and the amounts used.
  out["threshold"] = result.threshold_given
                         ? py::object(py::str(threshold_label(*result.threshold_given)))
                         : py::object(py::none());
  out["threshold_obs"] = result.settings.threshold;
  // threshold_fcst() falls back to the observed threshold. With threshold 50 and no forecast
  // threshold both entries are 50; with a forecast threshold of 40 they are 50 and 40.
  out["threshold_fcst"] = result.settings.threshold_fcst();
  out["warnings"] = warning_texts(result.warnings);
  return out;
}

py::dict object_file_dict(const CompletedCase& done) {
  py::dict files;
  // A dict keeps insertion order, so the files come out in the order the run made them. They are
  // handed over as bytes because their content need not be UTF-8.
  for (const auto& [name, bytes] : done.object_files) files[py::str(name)] = py::bytes(bytes);
  return files;
}

CompletedCase run_case(const CaseInput& input) {
  // Refused before the run, as rainobj-verify refuses them, in the same words.
  const std::string error = settings_error(input.settings);
  // The settings are checked while the GIL is held, so the refusal can be raised directly as a
  // ValueError before any input is opened.
  if (!error.empty()) throw py::value_error(error);
  Collector collector;
  CompletedCase done;
  try {
    // The release ends with the try block, also when the run throws: unwinding destroys it before
    // the handler is entered. raise_run_error therefore has the GIL when it creates the exception.
    // Moving this line out of the try would break that.
    py::gil_scoped_release release;
    done.result = verify_case(input, &collector);
  } catch (const RunError& stop) {
    // The result was not assigned when the run stopped, so its warnings are lost with it. The
    // collector, declared outside the try, still has those given up to that point.
    raise_run_error(stop, file_texts(collector.warnings));
  }
  done.object_files = std::move(collector.object_files);
  return done;
}

// The case at each of its thresholds (a list, a percentile or a forecast threshold of its
// own), the inputs read once.
std::vector<CompletedCase> run_thresholds(const CaseInput& input) {
  // An input without a list still runs once, at its plain settings, and needs one collector. A
  // list such as \"10,25,p95\" needs three.
  const std::size_t count = std::max<std::size_t>(1, input.thresholds.size());
  // The vector gets its full size at once and is not changed during the run. The callback hands
  // out addresses of its elements, which a later growth would leave dangling.
  std::vector<Collector> collectors(count);
  std::vector<CaseResult> results;
  try {
    py::gil_scoped_release release;
    // Collector k belongs to threshold k, and the results come back in the same order. The loop at
    // the end depends on this when it joins results[k] with the object files of collectors[k].
    results = verify_thresholds(input, [&](std::size_t k) { return &collectors[k]; });
  } catch (const std::invalid_argument& refused) {
    throw py::value_error(refused.what());
  } catch (const RunError& stop) {
    std::vector<std::string> warnings;
    // One failure ends the whole list, so the exception carries the warnings of every threshold,
    // in threshold order. Results of thresholds that had already finished are not returned.
    for (const Collector& c : collectors)
      warnings.insert(warnings.end(), c.warnings.begin(), c.warnings.end());
    raise_run_error(stop, file_texts(warnings));
  }
  std::vector<CompletedCase> done(results.size());
  for (std::size_t k = 0; k < results.size(); ++k) {
    done[k].result = std::move(results[k]);
    done[k].object_files = std::move(collectors[k].object_files);
  }
  return done;
}

// An ensemble: each member's completed case, and the ensemble's tables as columns and values
// (scores as the value their CSV field reads back as, NaN where it is empty) and as the texts
// rainobj-verify writes.
double score_value(const std::optional<double>& score) {
  // The number goes through its CSV text on purpose: the value Python sees is then the one a
  // reader of the CSV gets, and not the unrounded double. An empty field, the CSV's form of a
  // score without a value, becomes NaN.
  const std::string text = score_text(score);
  return text.empty() ? std::numeric_limits<double>::quiet_NaN()
                      : std::strtod(text.c_str(), nullptr);
}

py::tuple run_ensemble(const CaseInput& input, const std::vector<StationSource>& members,
                       const std::vector<int>& numbers, int threads, std::uint64_t seed,
                       bool grid_members) {
  EnsembleInput ensemble;
  ensemble.case_input = input;
  ensemble.members = members;
  ensemble.member_numbers = numbers;
  ensemble.threads = threads;
  ensemble.seed = seed;
  EnsembleResult result;
  try {
    // Choosing members from a grid file may read that file, so it happens inside the try and
    // without the GIL like the run itself. A member that can't be used and a file that can't be
    // read then take the same two error paths as verify_ensemble.
    py::gil_scoped_release release;
    // The members of the case's forecast grid file, `numbers` choosing some.
    if (grid_members) {
      set_grid_file_members(ensemble, input.forecast.path(), input.forecast.grid_options(),
                            numbers);
    }
    result = verify_ensemble(ensemble);
  } catch (const std::invalid_argument& refused) {
    throw py::value_error(refused.what());
  } catch (const RunError& stop) {
    // No observer is attached to an ensemble run, so there are no earlier warnings to pass on and
    // the exception's list is empty.
    raise_run_error(stop, py::list());
  }
  py::dict out;
  std::vector<int> object, stations, hit;
  std::vector<double> probability;
  for (const ObjectProbability& o : result.objects) {
    object.push_back(o.object);
    stations.push_back(o.stations);
    hit.push_back(o.members_hit);
    probability.push_back(o.probability);
  }
  py::dict objects;
  objects["object"] = column(std::move(object));
  objects["stations"] = column(std::move(stations));
  objects["members_hit"] = column(std::move(hit));
  objects["probability"] = column(std::move(probability));
  std::vector<double> displacement_error, displacement_spread, area_error, area_spread,
      intensity_error, intensity_spread;
  // The spread columns go into the same `objects` table as the probabilities. The two are joined
  // by position: entry i of result.spread becomes part of the row made from result.objects[i].
  for (const ObjectSpread& sp : result.spread) {
    displacement_error.push_back(sp.mean_displacement_error);
    displacement_spread.push_back(sp.displacement_spread);
    area_error.push_back(sp.mean_area_ratio_error);
    area_spread.push_back(sp.area_ratio_spread);
    intensity_error.push_back(sp.mean_intensity_ratio_error);
    intensity_spread.push_back(sp.intensity_ratio_spread);
  }
  objects["mean_displacement_error"] = column(std::move(displacement_error));
  objects["displacement_spread"] = column(std::move(displacement_spread));
  objects["mean_area_ratio_error"] = column(std::move(area_error));
  objects["area_ratio_spread"] = column(std::move(area_spread));
  objects["mean_intensity_ratio_error"] = column(std::move(intensity_error));
  objects["intensity_ratio_spread"] = column(std::move(intensity_spread));
  out["objects"] = objects;

  std::vector<float> id, lon, lat, obs;
  std::vector<int> above;
  std::vector<double> station_probability;
  for (const StationProbability& st : result.stations) {
    id.push_back(st.station_id);
    lon.push_back(st.lon);
    lat.push_back(st.lat);
    obs.push_back(st.obs);
    above.push_back(st.members_above);
    station_probability.push_back(st.probability);
  }
  py::dict station_columns;
  station_columns["id"] = column(std::move(id));
  station_columns["lon"] = column(std::move(lon));
  station_columns["lat"] = column(std::move(lat));
  station_columns["obs"] = column(std::move(obs));
  station_columns["members_above"] = column(std::move(above));
  station_columns["probability"] = column(std::move(station_probability));
  out["stations"] = station_columns;

  // A reference into `result`, not a copy, so it is valid only while result.scores stays in place.
  // The loop at the end moves out the members alone and leaves the scores untouched.
  const EnsembleScores& sc = result.scores;
  py::dict scores;
  scores["members"] = sc.members;
  scores["brier"] = score_value(sc.brier);
  scores["brier_reliability"] = score_value(sc.brier_reliability);
  scores["brier_resolution"] = score_value(sc.brier_resolution);
  scores["brier_uncertainty"] = score_value(sc.brier_uncertainty);
  scores["bss"] = score_value(sc.bss);
  scores["roc_area"] = score_value(sc.roc_area);
  scores["stations"] = sc.stations;
  scores["obs_above"] = sc.obs_above;
  out["scores"] = scores;

  // Shared by the stations' and the objects' reliability, so both tables have the same columns and
  // one row per bin. Empty bins are kept as rows with whatever counts and mean the library gave
  // them.
  const auto reliability_of = [](const std::vector<ReliabilityBin>& bins) {
    std::vector<double> lower, upper, mean;
    std::vector<std::int64_t> forecasts, observed;
    for (const ReliabilityBin& b : bins) {
      lower.push_back(b.lower);
      upper.push_back(b.upper);
      forecasts.push_back(b.forecasts);
      observed.push_back(b.observed);
      mean.push_back(b.mean_probability);
    }
    py::dict table;
    table["lower"] = column(std::move(lower));
    table["upper"] = column(std::move(upper));
    table["forecasts"] = column(std::move(forecasts));
    table["observed"] = column(std::move(observed));
    table["mean_probability"] = column(std::move(mean));
    return table;
  };
  out["reliability"] = reliability_of(sc.reliability);
  out["object_reliability"] = reliability_of(result.object_reliability);

  std::vector<int> at_least;
  std::vector<std::int64_t> hits, false_alarms;
  for (const RocPoint& r : sc.roc) {
    at_least.push_back(r.members_above);
    hits.push_back(r.hits);
    false_alarms.push_back(r.false_alarms);
  }
  py::dict roc;
  roc["members_above"] = column(std::move(at_least));
  roc["hits"] = column(std::move(hits));
  roc["false_alarms"] = column(std::move(false_alarms));
  out["roc"] = roc;
  // column() takes over the vector it is given, but sc is const, so a copy is made for it. Entry i
  // of the array is entry i of the histogram.
  out["rank_histogram"] = column(std::vector<std::int64_t>(sc.rank_histogram));
  out["member_numbers"] = result.member_numbers;
  out["fcst_objects_matched"] = result.fcst_object_matched;
  std::vector<std::vector<double>> fcst_probabilities;
  // The outer list has one entry per member, also for a member without forecast objects, whose
  // inner list is then empty. This keeps the position of each member in line with member_numbers.
  for (const std::vector<ForecastObjectProbability>& member : result.fcst_objects) {
    fcst_probabilities.emplace_back();
    for (const ForecastObjectProbability& p : member)
      fcst_probabilities.back().push_back(p.probability);
  }
  out["fcst_object_probabilities"] = fcst_probabilities;
  out["warnings"] = warning_texts(result.warnings);
  py::dict texts;
  // The texts are made from the whole result and so have to come before the loop below, which
  // moves the members out of it. Anything new that reads result.members belongs above that loop
  // too.
  texts["members.csv"] = py::str(members_case_csv(result));
  texts["ensemble.csv"] = py::str(ensemble_csv(result));
  texts["objects.csv"] = py::str(object_probability_csv(result));
  texts["ensemble.json"] = file_text(ensemble_json(result));
  out["texts"] = texts;

  py::list done;
  for (CaseResult& member : result.members) {
    CompletedCase c;
    for (const ObjectFile f : kObjectFiles) {
      // Without an observer the object files were not collected during the run, so they are made
      // here from the member's result. This must happen before the result is moved into the
      // completed case two lines further on.
      c.object_files.emplace_back(std::string(object_file_name(f)), member.object_file(f));
    }
    c.result = std::move(member);
    // The cast moves the completed case into an object owned by Python, so a large member is not
    // held twice. The list keeps the order of result.members.
    done.append(py::cast(std::move(c)));
  }
  return py::make_tuple(done, out);
}

// The case record of rainobj-verify --case-csv as name -> value, in its column order: counts
// as integers, each score as the value its field reads back as (the nearest float written in
// its shortest form), NaN where the field is empty.
py::dict score_dict(const CaseScores& scores) {
  py::dict out;
  for (const ScoreColumn& c : score_columns()) {
    // Each entry of the column table points either to a count or to a score. A null count pointer
    // therefore means that the score pointer is the one to follow, and a column added to the
    // library's table shows up here without a change.
    if (c.count != nullptr) {
      out[py::str(std::string(c.name))] = py::int_(scores.counts.*c.count);
    } else {
      const std::string text = score_text(scores.scores.*c.score);
      out[py::str(std::string(c.name))] = text.empty() ? std::numeric_limits<double>::quiet_NaN()
                                                       : std::strtod(text.c_str(), nullptr);
    }
  }
  // The fractions skill score's columns as the case CSV names them, when the case has radii.
  const auto value = [](const std::optional<double>& score) {
    const std::string text = score_text(score);
    return text.empty() ? std::numeric_limits<double>::quiet_NaN()
                        : std::strtod(text.c_str(), nullptr);
  };
  // The `uniform` value is given once for the case, taken from the first radius, while each radius
  // has its own `fss_r` column. Without radii neither kind of key is present, and the test also
  // guards front() on an empty vector.
  if (!scores.fss.empty()) out["fss_uniform"] = value(fss_from(scores.fss.front()).uniform);
  for (const FssSums& sums : scores.fss) {
    out[py::str("fss_r" + shortest_real(sums.radius))] = value(fss_from(sums).fss);
  }
  return out;
}

// ---- Grids ------------------------------------------------------------------------------------

// A grid as the package's Grid takes it: lon and lat (float64), the values as a (lat, lon)
// float32 array, the names, the units of the values ("mm" unless the file's units were not
// known and the values were kept as stored) and the units the file gives.
py::dict grid_dict(Grid grid, bool units_unknown) {
  // Both lengths are read before the coordinate vectors are moved into their columns below. Taken
  // afterwards they would come from emptied vectors, and the shape would be wrong.
  const auto nlat = static_cast<py::ssize_t>(grid.lat.size());
  const auto nlon = static_cast<py::ssize_t>(grid.lon.size());
  // The same ownership as in column(), written out because the array has two dimensions. The
  // values are stored row by row with longitude running fastest: for 3 latitudes and 4 longitudes,
  // stored value 6 is element [1, 2], as 1 * 4 + 2 = 6.
  auto* values = new std::vector<float>(std::move(grid.values));
  py::capsule free_when_done(values, [](void* p) { delete static_cast<std::vector<float>*>(p); });
  py::dict out;
  out["lon"] = column(std::move(grid.lon));
  out["lat"] = column(std::move(grid.lat));
  out["values"] = py::array_t<float>({nlat, nlon}, values->data(), free_when_done);
  out["name"] = file_text(grid.name);
  out["variable"] = file_text(grid.variable);
  // When units_unknown is set the values were kept as stored, so they are labelled with the file's
  // own units. Otherwise they have been converted, and the file's units remain visible only in
  // `file_units`.
  out["units"] = file_text(units_unknown ? grid.units : std::string("mm"));
  out["file_units"] = file_text(grid.units);
  out["time"] = file_text(grid.time);
  return out;
}

// Reads a grid file with its selection (var, time, step, accum, scale as texts) read through
// the case settings of the forecast side, so they are checked and worded as rainobj-verify's
// --fcst-var, --fcst-accum, ... are.
py::tuple read_grid_file(const std::filesystem::path& path,
                         const std::map<std::string, std::string>& selection) {
  CaseInput input;
  std::optional<int> member;
  // The map is sorted by name, so with several bad entries the one reported is the first in
  // alphabetical order and not the first the caller wrote.
  for (const auto& [name, value] : selection) {
    // The ensemble member, as the file numbers it.
    if (name == "member") {
      const std::vector<int> numbers = parse_member_list(value);
      // The list parser also accepts forms that come down to one number, such as the range
      // \"5-5\", so counting the numbers isn't enough. The search for a comma or a dash refuses
      // those; \"5\" passes both tests.
      if (numbers.size() != 1 || value.find_first_of(",-") != std::string::npos) {
        throw py::value_error("member must be a whole number of 0 or more, not " + value);
      }
      member = numbers.front();
      continue;
    }
    const std::string option = "fcst-" + name;
    // An unknown name is a TypeError, like an unknown keyword argument in Python, while a known
    // name with a refused value is a ValueError below. Looking the name up first is what tells the
    // two apart.
    if (find_case_option(option) == nullptr)
      throw py::type_error("'" + name + "' selects no grid field");
    if (const std::string error = set_case_option(input, option, value); !error.empty()) {
      throw py::value_error(name + " " + error);
    }
  }
  // The member is set on this copy of the options after the loop, since it was parsed here and not
  // through a case setting. Unset, it leaves the choice to read_grid, which can refuse a file of
  // several members.
  GridOptions options = input.forecast.grid_options();
  options.member = member;
  // Declared outside the try so that warnings given before a failure are still there for the
  // exception.
  std::vector<Warning> warnings;
  Grid grid;
  try {
    py::gil_scoped_release release;
    grid = read_grid(path, options, &warnings);
  } catch (const RunError& stop) {
    raise_run_error(stop, warning_texts(warnings));
  }
  bool units_unknown = false;
  // One warning of the units kind is enough: the values were then kept as stored, and grid_dict
  // must not call them millimetres. Other warnings don't affect the label.
  for (const Warning& w : warnings) units_unknown |= w.kind == Warning::Kind::kGridUnits;
  return py::make_tuple(grid_dict(std::move(grid), units_unknown), warning_texts(warnings));
}

// Values given in `units` in millimetres, by the units rule the grid files are read with:
// (the values, their units now, the warnings). Units that are not known keep the values as
// given, with the readers' warning.
py::tuple values_in_millimetres(const FloatColumn& values, std::string units, std::string name) {
  Grid grid;
  // data() and size() describe one contiguous run in row order whatever the number of dimensions,
  // because FloatColumn forces the C layout. The grid needs no coordinates here, as only its
  // values and units are used.
  grid.values.assign(values.data(), values.data() + values.size());
  grid.units = std::move(units);
  grid.name = std::move(name);
  Warnings warnings;
  apply_units(grid, GridOptions{}, false, warnings);
  // The warnings list starts empty and is filled by apply_units alone, so an empty list means that
  // the units were recognised and the values are now in millimetres.
  const bool known = warnings.list().empty();
  // The result gets the shape of the input, so a (lat, lon) array comes back as one and a flat
  // array stays flat. It is a new array; the caller's own values are not changed.
  py::array_t<float> out(std::vector<py::ssize_t>(values.shape(), values.shape() + values.ndim()));
  std::copy(grid.values.begin(), grid.values.end(), out.mutable_data());
  return py::make_tuple(out, file_text(known ? std::string("mm") : grid.units),
                        warning_texts(warnings.list()));
}

using DoubleColumn = py::array_t<double, py::array::c_style | py::array::forcecast>;

// A grid given as arrays: values (lat, lon), or flat one latitude row after another.
StationSource grid_source(const DoubleColumn& lon, const DoubleColumn& lat,
                          const FloatColumn& values, std::string name, std::string variable,
                          std::string units, std::string time) {
  if (lon.ndim() != 1 || lat.ndim() != 1)
    throw py::value_error("grid lon and lat must be one-dimensional");
  // For 3 latitudes and 4 longitudes this accepts shape (3, 4), and the next test accepts a flat
  // array of 12. Shape (4, 3) is refused although it also has 12 values, because its rows would be
  // read as latitudes and every value would land at a wrong point.
  const bool shaped =
      values.ndim() == 2 && values.shape(0) == lat.size() && values.shape(1) == lon.size();
  if (!shaped && !(values.ndim() == 1 && values.size() == lat.size() * lon.size())) {
    throw py::value_error("grid values must have the shape (len(lat), len(lon)) = (" +
                          std::to_string(lat.size()) + ", " + std::to_string(lon.size()) + ")");
  }
  Grid grid;
  grid.lon.assign(lon.data(), lon.data() + lon.size());
  grid.lat.assign(lat.data(), lat.data() + lat.size());
  // The copy needs no reordering: both accepted shapes hold one latitude row after another in
  // memory.
  grid.values.assign(values.data(), values.data() + values.size());
  grid.name = std::move(name);
  grid.variable = std::move(variable);
  grid.units = std::move(units);
  grid.time = std::move(time);
  return StationSource::grid(std::move(grid), GridOptions{});
}

// ---- Seasons ----------------------------------------------------------------------------------

// A table of cases as plain values (columns, rows, lines, folder, name), so the package can
// build one from a DataFrame and send it to Dask workers.
using TableValues = std::tuple<std::vector<std::string>, std::vector<std::vector<std::string>>,
                               std::vector<std::int64_t>, std::string, std::string>;

CasesTable cases_table(const TableValues& values) {
  CasesTable table;
  // The tuple has no names, so the order of the elements is the contract with table_values, which
  // packs them the same way. A table taken apart by one and rebuilt by the other keeps its file
  // lines, folder and name, on which messages and relative paths depend.
  table.columns = std::get<0>(values);
  table.rows = std::get<1>(values);
  table.lines = std::get<2>(values);
  table.folder = std::get<3>(values);
  table.name = std::get<4>(values);
  for (const auto& row : table.rows) {
    // A table built in Python has not gone through the CSV parser, which makes this check for
    // files. Later code may count on as many cells as columns in each row, so a row of 3 cells
    // under 4 columns is refused here.
    if (row.size() != table.columns.size()) {
      throw py::value_error(table.name + ": a row has " + std::to_string(row.size()) +
                            " cells for " + std::to_string(table.columns.size()) + " columns");
    }
  }
  return table;
}

TableValues table_values(CasesTable table) {
  return {std::move(table.columns), std::move(table.rows), std::move(table.lines),
          table.folder.string(), std::move(table.name)};
}

SeasonOptions season_options(int jobs, int shard, int shards, int bootstrap, std::uint64_t seed,
                             std::stop_token stop, float link_rate = 0.3f,
                             double time_window_h = 3.0) {
  SeasonOptions options;
  // A season fails each sequence row when no runner is set, so one is set even if the table has no
  // such row. The two event settings are defaults: a row with its own link rate or time window
  // uses that instead.
  options.run_sequence = season_sequence_runner(EventSettings{link_rate, time_window_h, 1});
  options.jobs = jobs;
  options.shard = shard;
  options.shards = shards;
  options.bootstrap = bootstrap;
  options.seed = seed;
  options.stop = std::move(stop);
  return options;
}

// How often a waiting season looks for Ctrl-C: well within the second a user waits for it.
constexpr std::chrono::milliseconds kSignalPoll{50};

// Runs job(stop token) in a thread of its own with the GIL released. Signal handlers run only
// in the thread that holds the Python call, so that thread waits for the job and looks for
// signals meanwhile; when a handler raises (KeyboardInterrupt on Ctrl-C), the job is asked to
// stop, which it does at its next case, and the handler's exception is raised here.
template <typename Job>
auto run_interruptible(Job job) -> decltype(job(std::stop_token{})) {
  // The job runs on another thread and refers to `job` in this frame. That is sound because each
  // way out first waits for the thread, by get() or, for an exception, in the destructor of the
  // future that std::async returned.
  std::stop_source stop;
  auto done =
      std::async(std::launch::async, [&job, token = stop.get_token()] { return job(token); });
  bool interrupted = false;
  {
    // Released for the whole wait so that other Python threads go on running. wait_for returns as
    // soon as the job is done, so a short job doesn't wait out the full 50 ms.
    py::gil_scoped_release release;
    while (done.wait_for(kSignalPoll) != std::future_status::ready) {
      // Signal checks need the GIL, so it is taken for this one call in each round. `hold` ends
      // with the loop body, also on the break, so the wait for the stopping job below again runs
      // without it.
      py::gil_scoped_acquire hold;
      if (PyErr_CheckSignals() != 0) {
        interrupted = true;
        break;
      }
    }
    if (interrupted) {
      // The stop is a request: cases under way finish first, so the wait can take as long as the
      // longest of them. Returning earlier would leave worker threads reading data of a frame that
      // is gone.
      stop.request_stop();
      done.wait();
    }
  }
  if (interrupted) {
    // The handler's exception is set; what the job ended with (SeasonStopped) goes unseen.
    try {
      // get() is called to collect the job's ending, whichever it is. Even a result that was
      // finished just in time is dropped, because the Python exception is already set and has to
      // win.
      done.get();
    } catch (...) {
    }
    throw py::error_already_set();
  }
  // This gives the job's value or rethrows its exception in the calling thread. The GIL is held
  // again here, so pybind11 can translate what is thrown.
  return done.get();
}

py::dict outputs_dict(const SeasonOutputs& out, const std::string& events_summary = {}) {
  // All files are bytes so that Python writes them as they are. As str they would pass through an
  // encoding and perhaps a newline conversion, and the season's files are meant to be the same
  // bytes however they were made.
  py::dict files;
  files["cases.csv"] = py::bytes(out.cases_csv);
  files["pairs.csv"] = py::bytes(out.pairs_csv);
  files["summary.csv"] = py::bytes(out.summary_csv);
  files["summary.json"] = py::bytes(out.summary_json);
  files["report.html"] = py::bytes(out.report_html);
  // Only a season of ensembles has one.
  if (!out.ensemble_csv.empty()) files["ensemble.csv"] = py::bytes(out.ensemble_csv);
  // Only a season with sequence rows has one.
  if (!events_summary.empty()) files["events_summary.csv"] = py::bytes(events_summary);
  return files;
}

// The basemap a Python caller names: None, $RAINOBJ_GSHHG_DIR, else Debian's folder; "none": no
// basemap; else a folder.
BasemapSource basemap_source(const std::optional<std::string>& source) {
  return !source             ? BasemapSource{}
         : *source == "none" ? BasemapSource{{}, true}
                             : BasemapSource{*source};
}

template <typename Records, typename Reader>
py::tuple read_with_warnings(const std::filesystem::path& path, Reader reader,
                             py::dict (*columns)(const Records&)) {
  // Kept outside the try for the same reason as in read_grid_file: after a RunError the warnings
  // given so far still reach the exception.
  std::vector<Warning> warnings;
  Records records;
  try {
    py::gil_scoped_release release;
    records = reader(path, &warnings);
  } catch (const RunError& stop) {
    raise_run_error(stop, warning_texts(warnings));
  }
  // The columns are Python objects, so they are made only here, after the scope of the GIL release
  // has ended.
  return py::make_tuple(columns(records), warning_texts(warnings));
}

}  // namespace

}  // namespace rainobj::python

PYBIND11_MODULE(_core, m) {
  using namespace rainobj;
  using namespace rainobj::python;
  m.doc() = "The compiled core of rainobj; use the rainobj package instead.";

  run_error_type = PyErr_NewExceptionWithDoc(
      "rainobj.RunError",
      "A failure that ends the run: an input that cannot be opened or read, a file that ends "
      "inside its header, an output that cannot be written. The message is the programs' "
      "(without the program name); `kind` says which failure, `errno` why, `warnings` holds "
      "the warnings given before it.",
      PyExc_Exception, nullptr);
  // RunError comes first in the bases, so it is also first in the lookup order, while `except
  // FileNotFoundError` and `except OSError` still catch the class. The tuple has to exist before
  // the class below is made from it.
  py::object bases =
      py::make_tuple(py::handle(run_error_type), py::handle(PyExc_FileNotFoundError));
  missing_input_type = PyErr_NewExceptionWithDoc(
      "rainobj.MissingInputError",
      "An input file that does not exist: a RunError and a FileNotFoundError.", bases.ptr(),
      nullptr);
  // The module takes a reference of its own through the attribute, so deleting the name in Python
  // doesn't invalidate the pointers that raise_run_error uses.
  m.attr("RunError") = py::handle(run_error_type);
  m.attr("MissingInputError") = py::handle(missing_input_type);
  // Any other place a RunError escapes (writing files) gets the same translation.
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      // An exception of another type isn't caught by the handler below and leaves the translator,
      // which is how pybind11 knows to try the next one. Standard exceptions such as
      // std::invalid_argument so still become a ValueError.
      if (p) std::rethrow_exception(p);
    } catch (const RunError& error) {
      try {
        raise_run_error(error, py::list());
      } catch (py::error_already_set& set) {
        // raise_run_error reports by throwing, but a translator has to return with the Python
        // error set. restore() puts the exception back into the interpreter for that.
        set.restore();
      }
    }
  });

  m.def("version", [] { return std::string(version()); });

  m.def(
      "case_options",
      [] {
        py::list options;
        for (const CaseOption& o : case_options()) {
          options.append(py::make_tuple(std::string(o.name), o.is_path, std::string(o.meaning)));
        }
        return options;
      },
      "The case settings by name: (name, is_path, meaning), in the library's order.");

  m.def("default_settings", [] { return settings_dict(Settings{}); });

  py::class_<StationSource>(m, "StationSource")
      .def_static("file", &StationSource::file, py::arg("path"))
      .def_static("records", &station_records, py::arg("id"), py::arg("lon"), py::arg("lat"),
                  py::arg("alt"), py::arg("precip"), py::arg("name"))
      .def_static("grid", &grid_source, py::arg("lon"), py::arg("lat"), py::arg("values"),
                  py::arg("name"), py::arg("variable"), py::arg("units"), py::arg("time"))
      .def_property_readonly("name", &StationSource::name);

  py::class_<StationListSource>(m, "StationListSource")
      .def_static("file", &StationListSource::file, py::arg("path"))
      .def_static("stations", &list_stations, py::arg("id"), py::arg("lon"), py::arg("lat"),
                  py::arg("name"))
      .def_property_readonly("name", &StationListSource::name);

  py::class_<CaseInput>(m, "CaseInput")
      .def(py::init<>())
      .def_readwrite("observed", &CaseInput::observed)
      .def_readwrite("forecast", &CaseInput::forecast)
      .def_readwrite("station_list", &CaseInput::station_list)
      .def(
          "names_thresholds",
          [](const CaseInput& input) {
            // A case with one plain amount leaves both members empty and gives False. The forecast
            // threshold tested here is the input's own specification, not the amount in Settings.
            return !input.thresholds.empty() || input.fcst_threshold.has_value();
          },
          "True for a list, a percentile or a forecast threshold: the results name them.")
      .def(
          "set_option",
          [](CaseInput& input, std::string_view name, std::string_view value) {
            return set_case_option(input, name, value);
          },
          py::arg("name"), py::arg("value"),
          "Sets a setting by name from its text; returns why not, or an empty string.");

  py::class_<CompletedCase>(m, "CompletedCase")
      .def(
          "summary", [](const CompletedCase& c) { return case_summary(c.result); },
          "Settings, input names, counts and warnings.")
      .def(
          "pairs", [](const CompletedCase& c) { return pair_columns(c.result); },
          "The pair table's columns, as rainobj-verify's CSV holds them.")
      .def(
          "kept_stations",
          [](const CompletedCase& c, std::string_view side) {
            if (side != "obs" && side != "fcst") throw py::value_error("side is 'obs' or 'fcst'");
            return kept_columns(c.result, side == "obs" ? c.result.observed : c.result.forecast);
          },
          py::arg("side"))
      .def(
          "report",
          [](const CompletedCase& c, bool utf8) -> py::object {
            // py::str decodes its text as UTF-8, so only the UTF-8 form of the report can be
            // returned as a str. The other form goes out as raw bytes for the caller to write or
            // decode.
            if (utf8) return py::str(c.result.report(true));
            return py::bytes(c.result.report(false));
          },
          py::arg("utf8"))
      .def("object_files", &object_file_dict, "File name to bytes, in the run's order.")
      .def(
          "scores", [](const CompletedCase& c) { return score_dict(c.result.scores); },
          "The case record of rainobj-verify --case-csv: name to value.");

  m.def("verify_case", &run_case, py::arg("input"),
        "Runs the case with the GIL released; raises RunError when the run stops.");
  m.def("verify_ensemble", &run_ensemble, py::arg("input"), py::arg("members"), py::arg("numbers"),
        py::arg("threads"), py::arg("seed"), py::arg("grid_members") = false,
        "Runs every member as the forecast of the case, with the GIL released: (the members' "
        "completed cases, the ensemble's tables). grid_members: the members are those of the "
        "case's forecast grid file, `numbers` choosing some.");
  m.def("verify_thresholds", &run_thresholds, py::arg("input"),
        "Runs the case at each of its thresholds, the inputs read once.");

  m.def(
      "read_stations",
      [](const std::filesystem::path& path) {
        // The record type is named explicitly because it can't be deduced from the lambda. The
        // lambda wraps the reader so that it is called with exactly a path and a place for
        // warnings.
        return read_with_warnings<std::vector<StationRecord>>(
            path, [](const auto& p, auto* w) { return read_station_file(p, w); }, &station_columns);
      },
      py::arg("path"));

  m.def(
      "read_station_list",
      [](const std::filesystem::path& path) {
        return read_with_warnings<std::vector<ListStation>>(
            path, [](const auto& p, auto* w) { return read_list_stations(p, w); },
            &list_station_columns);
      },
      py::arg("path"));

  m.def("degrees_minutes", py::vectorize(&degrees_minutes), py::arg("x"),
        "Degrees and minutes (DDMM, DDDMM) to decimal degrees, as the run converts the list.");

  m.def("tilt_radians", &tilt_radians, py::arg("tilt"),
        "The tilt attribute (atan scaled by 180 / 3.14) back to radians, as the map draws it.");
  m.attr("MOST_STATIONS_WITHOUT_SHAPE") = kMostStationsWithoutShape;
  m.def(
      "precipitation_scale",
      [] {
        py::list classes;
        for (const PrecipitationClass& c : precipitation_scale()) {
          classes.append(py::make_tuple(c.lower_mm, std::string(c.colour)));
        }
        return classes;
      },
      "The map's amount classes: (lower limit in mm, colour), as the SVG map draws them.");
  m.def(
      "probability_palette",
      [] {
        py::list colours;
        for (const std::string_view c : probability_palette()) colours.append(std::string(c));
        return colours;
      },
      "The ensemble map's classes of object probability, fifths of 0..1, light to dark.");
  m.def(
      "pair_palette",
      [] {
        py::list colours;
        for (const std::string_view c : pair_palette()) colours.append(std::string(c));
        return colours;
      },
      "The pairs' colours, as the SVG map draws them; later pairs take them again with dots.");
  m.def(
      "pair_style",
      [](int pair) {
        const PairStyle style = pair_style(pair);
        return py::make_tuple(std::string(style.colour), style.cycle);
      },
      py::arg("pair"),
      "(colour, round) of a pair: the round through the palette, drawn as that many dots.");
  m.def(
      "basemap",
      [](double lon_min, double lon_max, double lat_min, double lat_max,
         std::optional<std::string> source) {
        const BasemapSource from = basemap_source(source);
        const Basemap map = basemap_within(lon_min, lon_max, lat_min, lat_max, from);
        // The parameter hides the BasemapSource of the same name outside the lambda; inside,
        // `from` is the list of lines being converted.
        const auto lines = [](const std::vector<BasemapLine>& from) {
          py::list out;
          for (const BasemapLine& line : from) {
            // Each line gets an array of its own, since lines differ in length: one of 3 points
            // becomes shape (3, 2), longitude in column 0 and latitude in column 1. The unchecked
            // view skips bounds tests, so the loop must stay within the size used for the shape.
            py::array_t<float> points({static_cast<py::ssize_t>(line.size()), py::ssize_t{2}});
            auto view = points.mutable_unchecked<2>();
            for (std::size_t k = 0; k < line.size(); ++k) {
              view(k, 0) = line[k][0];
              view(k, 1) = line[k][1];
            }
            out.append(points);
          }
          return out;
        };
        py::dict d;
        d["present"] = map.present;
        d["source"] = map.source;
        d["absence"] = map.absence;
        // Asked of the source and not of the map that was read, so the caller can tell a badly
        // named folder from a basemap that is merely absent.
        d["problem"] = basemap_source_problem(from);
        d["coastlines"] = lines(map.coastlines);
        d["borders"] = lines(map.borders);
        return d;
      },
      py::arg("lon_min"), py::arg("lon_max"), py::arg("lat_min"), py::arg("lat_max"),
      py::arg("source") = py::none(),
      "The SVG map's coastlines and national borders near a window from `source` (None: "
      "$RAINOBJ_GSHHG_DIR, else Debian's folder; 'none'; or a folder): present, source (the "
      "resolution read), absence (why none), problem (a warning for a folder without the "
      "files) and lists of (n, 2) arrays of longitude and latitude.");

  // ---- Grids ----
  m.def("read_grid", &read_grid_file, py::arg("path"), py::arg("selection"),
        "Reads a grid file: (the grid's arrays and names, the warnings' texts).");
  m.def("values_in_millimetres", &values_in_millimetres, py::arg("values"), py::arg("units"),
        py::arg("name"),
        "Grid values in `units` converted by the units rule: (values, units, warnings' texts).");
  m.def(
      "reads_grid_format",
      [](std::string_view format) {
        if (format == "diamond4") return reads_grid_format(GridFormat::kDiamond4);
        if (format == "netcdf") return reads_grid_format(GridFormat::kNetcdf);
        if (format == "grib") return reads_grid_format(GridFormat::kGrib);
        throw py::value_error("the formats are diamond4, netcdf and grib");
      },
      py::arg("format"));

  // ---- Seasons ----
  m.def(
      "read_cases_csv",
      [](const std::filesystem::path& path) {
        try {
          return table_values(read_cases_csv(path));
        } catch (const RunError& stop) {
          raise_run_error(stop, py::list());
        }
      },
      py::arg("path"), "A CASES.csv file as (columns, rows, lines, folder, name).");

  m.def(
      "season_case_count",
      [](const TableValues& table, const CaseInput& defaults) {
        // The cases are built in full and thrown away; what matters is that a bad column or cell
        // raises here, before any input is read by a run. A bad table is a std::invalid_argument
        // in the library and so a ValueError in Python.
        return season_cases(cases_table(table), defaults).size();
      },
      py::arg("table"), py::arg("defaults"),
      "Checks a table of cases as rainobj-season does before it runs; the number of cases.");

  m.def(
      "run_season",
      [](const TableValues& table, const CaseInput& defaults, int jobs, int bootstrap,
         std::uint64_t seed, float link_rate, double time_window_h) {
        // Built before the job starts, so a bad table raises at once. The job refers to this
        // vector, which outlives it because run_interruptible returns only after the job has
        // ended.
        const std::vector<SeasonCase> cases = season_cases(cases_table(table), defaults);
        const SeasonPart whole = run_interruptible([&](std::stop_token stop) {
          // Shard 0 of 1 takes every row, as r mod 1 is 0 for each r. season_outputs below needs
          // such a whole part and refuses one of several shards.
          return run_season_part(cases, season_options(jobs, 0, 1, bootstrap, seed, std::move(stop),
                                                       link_rate, time_window_h));
        });
        return outputs_dict(season_outputs(whole, season_event_panels_html(whole)),
                            season_events_summary_csv(whole));
      },
      py::arg("table"), py::arg("defaults"), py::arg("jobs"), py::arg("bootstrap"), py::arg("seed"),
      py::arg("link_rate") = 0.3f, py::arg("time_window") = 3.0,
      "The whole season in the library's worker threads: its five files as bytes. Ctrl-C stops "
      "it at the next case with KeyboardInterrupt.");

  m.def(
      "run_season_part",
      [](const TableValues& table, const CaseInput& defaults, int jobs, int shard, int shards,
         int bootstrap, std::uint64_t seed, float link_rate, double time_window_h) {
        const std::vector<SeasonCase> cases = season_cases(cases_table(table), defaults);
        const std::string text = run_interruptible([&](std::stop_token stop) {
          // The text is made inside the job, so turning a large part into text doesn't hold the
          // GIL either. With shards = 3, shard 1 covers rows 1, 4, 7 and so on, since the row
          // number modulo 3 must be 1.
          return season_part_text(
              run_season_part(cases, season_options(jobs, shard, shards, bootstrap, seed,
                                                    std::move(stop), link_rate, time_window_h)));
        });
        // The text carries a checksum of its content, so it has to be stored and sent unchanged;
        // bytes rule out a newline or encoding conversion on the way to merge_season_parts.
        return py::bytes(text);
      },
      py::arg("table"), py::arg("defaults"), py::arg("jobs"), py::arg("shard"), py::arg("shards"),
      py::arg("bootstrap"), py::arg("seed"), py::arg("link_rate") = 0.3f,
      py::arg("time_window") = 3.0,
      "The cases of one shard as the exact text of a season part (as rainobj-season --shard).");

  m.def(
      "merge_season_parts",
      [](const std::vector<std::string>& texts) {
        // Both are declared outside the inner block: they are filled without the GIL, and
        // outputs_dict turns them into Python objects after the block has taken it back.
        SeasonOutputs out;
        std::string events;
        {
          py::gil_scoped_release release;
          std::vector<SeasonPart> parts;
          parts.reserve(texts.size());
          for (std::size_t k = 0; k < texts.size(); ++k) {
            // The parts have no file names here, so a refusal names the part by its 0-based place
            // in the list, \"season part 0\" for the first. The order of the texts is free as far
            // as this loop goes; merge_season_parts checks that each shard is there once.
            parts.push_back(parse_season_part(texts[k], "season part " + std::to_string(k)));
          }
          const SeasonPart whole = merge_season_parts(std::move(parts));
          out = season_outputs(whole, season_event_panels_html(whole));
          events = season_events_summary_csv(whole);
        }
        return outputs_dict(out, events);
      },
      py::arg("parts"), "The season's five files from the texts of all its parts.");

  // ---- Rain events ----
  m.def(
      "run_events",
      [](const TableValues& table, CaseInput defaults, bool stations_given, float link_rate,
         double time_window_h, int jobs, const std::optional<std::string>& basemap) {
        // Events need no areas: without a station list none is read (as rainobj-events).
        if (!stations_given) {
          // `defaults` is a copy made for this call, so the caller's CaseInput keeps its station
          // list. The empty list stands in place of the default list file, which would otherwise
          // be looked for.
          defaults.station_list = StationListSource::stations({}, "(no station list)");
        }
        EventSettings settings;
        settings.link_rate = link_rate;
        settings.time_window_h = time_window_h;
        settings.jobs = jobs;
        // Checked before the table is turned into a sequence, so a wrong setting is reported ahead
        // of problems in the inputs.
        if (const std::string error = event_settings_error(settings); !error.empty()) {
          throw py::value_error(error);
        }
        EventsResult result;
        py::list inputs;
        try {
          Sequence sequence = sequence_from_table(cases_table(table), defaults);
          // Each time's files, so that Events.write refuses to replace one (as rainobj-events).
          for (const SequenceStep& step : sequence.steps) {
            // This loop makes Python objects and so has to stay above the release of the GIL. It
            // also runs before verify_events, while the sequence still names the inputs of every
            // time.
            for (const NamedPath& input : case_input_paths(step.input)) {
              inputs.append(py::make_tuple(input.label + " of time " + valid_time_text(step.time),
                                           input.path));
            }
          }
          // Released from here to the end of the try block, so that just the run itself goes
          // without the GIL. The files below are made after it has been taken back.
          py::gil_scoped_release release;
          result = verify_events(sequence, settings);
        } catch (const RunError& stop) {
          raise_run_error(stop, py::list());
        }
        py::dict files;
        files["events.csv"] = py::bytes(events_csv(result));
        files["event_pairs.csv"] = py::bytes(event_pairs_csv(result));
        files["tracks.csv"] = py::bytes(tracks_csv(result));
        files["summary.json"] = py::bytes(events_summary_json(result));
        const BasemapSource source = basemap_source(basemap);
        files["events.html"] = py::bytes(events_html(result, source));
        py::list warnings;
        // As rainobj-events says it before the run.
        if (const std::string problem = basemap_source_problem(source); !problem.empty()) {
          warnings.append(problem + ": the map is drawn without coastlines and borders");
        }
        for (const Warning& w : result.warnings) warnings.append(file_text(text_with_hint(w)));
        return py::make_tuple(files, warnings, inputs);
      },
      py::arg("table"), py::arg("defaults"), py::arg("stations_given"), py::arg("link_rate"),
      py::arg("time_window"), py::arg("jobs"), py::arg("basemap") = py::none(),
      "The events of a table of times (as read_cases_csv gives it) as rainobj-events finds "
      "them, the track map's basemap from `basemap` as basemap() takes its source: (its five "
      "files as bytes, the warnings' texts, the times' input files as (label, path)).");

  m.def(
      "output_collision",
      [](const std::vector<std::pair<std::string, std::filesystem::path>>& inputs,
         const std::vector<std::pair<std::string, std::filesystem::path>>& outputs) {
        // A generic lambda that turns (label, path) pairs into the library's NamedPath, used for
        // both lists. The labels are what the refusal calls the files by.
        const auto named = [](const auto& pairs) {
          std::vector<NamedPath> paths;
          for (const auto& [label, path] : pairs) paths.push_back({label, path});
          return paths;
        };
        return output_collision(named(inputs), named(outputs));
      },
      py::arg("inputs"), py::arg("outputs"),
      "Why the outputs cannot be written, as the programs refuse them (an output that is an "
      "input or another output), or an empty text.");

  m.def(
      "write_file_replacing",
      [](const std::filesystem::path& target, py::bytes content) {
        // The bytes are copied into a C++ string while the GIL is held, since the write below runs
        // without it and must not touch the Python object. A RunError from the write leaves
        // through the release's destructor, so the GIL is back when the module's translator
        // handles it.
        const std::string bytes = content;
        py::gil_scoped_release release;
        write_file_replacing(target, bytes);
      },
      py::arg("target"), py::arg("content"));
}
