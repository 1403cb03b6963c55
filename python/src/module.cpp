// rainobj._core: the library's case run for Python. It mirrors the public header (a CaseInput
// whose settings are set by name through the library's table, station sources given as files or
// as columns), runs a case with the GIL released, and hands each table of the result out as
// NumPy columns and each text as bytes or str when asked, so the package can pickle a result for
// Dask. The DataFrames, warnings and plots are the pure-Python package's work (rainobj/*.py).
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "attributes/pair_diagnostics.h"
#include "outputs/pair_table.h"
#include "rainobj/rainobj.h"

namespace py = pybind11;

namespace rainobj::python {

namespace {

// ---- Errors -----------------------------------------------------------------------------------

// rainobj.RunError and rainobj.MissingInputError (a RunError that is also a FileNotFoundError),
// created with the module.
PyObject* run_error_type = nullptr;
PyObject* missing_input_type = nullptr;

const char* kind_name(RunError::Kind kind) {
  switch (kind) {
    case RunError::Kind::kCannotOpen: return "cannot_open";
    case RunError::Kind::kCannotRead: return "cannot_read";
    case RunError::Kind::kBadFormat: return "bad_format";
    case RunError::Kind::kCannotWrite: return "cannot_write";
    case RunError::Kind::kOther: break;
  }
  return "other";
}

std::vector<std::string> warning_texts(const std::vector<Warning>& warnings) {
  std::vector<std::string> texts;
  texts.reserve(warnings.size());
  for (const Warning& w : warnings) texts.push_back(w.text);
  return texts;
}

// Raises the Python form of `error`: its message exactly as the programs print it after their
// name, its kind and errno, and the warnings the run gave before it stopped.
[[noreturn]] void raise_run_error(const RunError& error, const std::vector<std::string>& warnings) {
  const bool missing = error.kind() == RunError::Kind::kCannotOpen && error.error_number() == ENOENT;
  py::object type = py::reinterpret_borrow<py::object>(missing ? missing_input_type : run_error_type);
  py::object exception = type(py::str(error.what()));
  exception.attr("kind") = kind_name(error.kind());
  // errno alone: with strerror set as well, OSError's str() would drop the message.
  exception.attr("errno") = error.error_number() != 0 ? py::object(py::int_(error.error_number()))
                                                      : py::object(py::none());
  exception.attr("warnings") = warnings;
  PyErr_SetObject(type.ptr(), exception.ptr());
  throw py::error_already_set();
}

// ---- Columns ----------------------------------------------------------------------------------

template <typename T>
py::array_t<T> column(std::vector<T>&& values) {
  auto* owned = new std::vector<T>(std::move(values));
  py::capsule free_when_done(owned, [](void* p) { delete static_cast<std::vector<T>*>(p); });
  return py::array_t<T>(static_cast<py::ssize_t>(owned->size()), owned->data(), free_when_done);
}

// The stations of a station file as the columns id, lon, lat, alt, precip.
py::dict station_columns(const std::vector<StationRecord>& records) {
  std::vector<float> id, lon, lat, alt, precip;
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
  const py::ssize_t n = (*columns.begin())->size();
  for (const FloatColumn* c : columns) {
    if (c->ndim() != 1 || c->size() != n) {
      throw py::value_error("the station columns must be one-dimensional and of equal length");
    }
  }
}

StationSource station_records(const FloatColumn& id, const FloatColumn& lon,
                              const FloatColumn& lat, const FloatColumn& alt,
                              const FloatColumn& precip, std::string name) {
  check_lengths({&id, &lon, &lat, &alt, &precip});
  std::vector<StationRecord> records(static_cast<std::size_t>(id.size()));
  for (py::ssize_t i = 0; i < id.size(); ++i) {
    records[static_cast<std::size_t>(i)] = {id.at(i), lon.at(i), lat.at(i), alt.at(i), precip.at(i)};
  }
  return StationSource::records(std::move(records), std::move(name));
}

StationListSource list_stations(const FloatColumn& id, const FloatColumn& lon,
                                const FloatColumn& lat, std::string name) {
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
  if (!std::isfinite(value) || std::fabs(value) > static_cast<double>(FLT_MAX)) {
    return std::numeric_limits<float>::quiet_NaN();
  }
  return static_cast<float>(value);
}

std::vector<std::string> pair_column_names() {
  std::vector<std::string> names = {"pair"};
  const std::string header = pair_csv_header();
  std::size_t start = 0;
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
  std::vector<std::vector<float>> values(names.size() - 3, std::vector<float>(n));
  for (std::size_t i = 0; i < n; ++i) {
    const PairRecord& p = result.pairs[i];
    pair.push_back(p.pair);
    obs_stations.push_back(p.obs_stations);
    fcst_stations.push_back(p.fcst_stations);
    std::size_t c = 0;
    for (const float v : p.obs.values()) values[c++][i] = csv_attribute(v);
    for (const float v : p.fcst.values()) values[c++][i] = csv_attribute(v);
    const PairDiagnostics& d = p.diagnostics;
    for (const double v : {d.displacement_deg, d.displacement_km, d.bearing_deg, d.obs_area_km2,
                           d.fcst_area_km2, d.area_ratio, d.tilt_diff_deg, d.major_axis_ratio,
                           d.mean_precip_diff, d.max_precip_diff}) {
      values[c++][i] = csv_diagnostic(v);
    }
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
  d["missing"] = s.missing_value ? py::object(py::float_(*s.missing_value)) : py::object(py::none());
  return d;
}

// Keeps the warnings of a run that stops, so the exception can carry them, and the object
// files as the run makes them (the bytes the programs write), so they are not made twice.
class Collector : public RunObserver {
 public:
  void on_warning(const Warning& warning) override { warnings.push_back(warning.text); }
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
  out["obs_source"] = result.observed.source;
  out["fcst_source"] = result.forecast.source;
  out["station_list"] = result.station_list;
  out["station_list_read"] = result.station_list_read;
  out["npair"] = result.npair;
  out["obs_objects_identified"] = result.observed.objects_identified;
  out["obs_objects_matched"] = result.observed.objects_matched;
  out["fcst_objects_identified"] = result.forecast.objects_identified;
  out["fcst_objects_matched"] = result.forecast.objects_matched;
  out["warnings"] = warning_texts(result.warnings);
  return out;
}

py::dict object_file_dict(const CompletedCase& done) {
  py::dict files;
  for (const auto& [name, bytes] : done.object_files) files[py::str(name)] = py::bytes(bytes);
  return files;
}

CompletedCase run_case(const CaseInput& input) {
  // Refused before the run, as rainobj-verify refuses them, in the same words.
  const std::string error = settings_error(input.settings);
  if (!error.empty()) throw py::value_error(error);
  Collector collector;
  CompletedCase done;
  try {
    py::gil_scoped_release release;
    done.result = verify_case(input, &collector);
  } catch (const RunError& stop) {
    raise_run_error(stop, collector.warnings);
  }
  done.object_files = std::move(collector.object_files);
  return done;
}

template <typename Records, typename Reader>
py::tuple read_with_warnings(const std::filesystem::path& path, Reader reader,
                             py::dict (*columns)(const Records&)) {
  std::vector<Warning> warnings;
  Records records;
  try {
    py::gil_scoped_release release;
    records = reader(path, &warnings);
  } catch (const RunError& stop) {
    raise_run_error(stop, warning_texts(warnings));
  }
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
  py::object bases = py::make_tuple(py::handle(run_error_type), py::handle(PyExc_FileNotFoundError));
  missing_input_type = PyErr_NewExceptionWithDoc(
      "rainobj.MissingInputError",
      "An input file that does not exist: a RunError and a FileNotFoundError.", bases.ptr(),
      nullptr);
  m.attr("RunError") = py::handle(run_error_type);
  m.attr("MissingInputError") = py::handle(missing_input_type);
  // Any other place a RunError escapes (writing files) gets the same translation.
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const RunError& error) {
      try {
        raise_run_error(error, {});
      } catch (py::error_already_set& set) {
        set.restore();
      }
    }
  });

  m.def("version", [] { return std::string(version()); });

  m.def("case_options", [] {
    py::list options;
    for (const CaseOption& o : case_options()) {
      options.append(py::make_tuple(std::string(o.name), o.is_path, std::string(o.meaning)));
    }
    return options;
  }, "The case settings by name: (name, is_path, meaning), in the library's order.");

  m.def("default_settings", [] { return settings_dict(Settings{}); });

  py::class_<StationSource>(m, "StationSource")
      .def_static("file", &StationSource::file, py::arg("path"))
      .def_static("records", &station_records, py::arg("id"), py::arg("lon"), py::arg("lat"),
                  py::arg("alt"), py::arg("precip"), py::arg("name"))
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
      .def("set_option",
           [](CaseInput& input, std::string_view name, std::string_view value) {
             return set_case_option(input, name, value);
           },
           py::arg("name"), py::arg("value"),
           "Sets a setting by name from its text; returns why not, or an empty string.");

  py::class_<CompletedCase>(m, "CompletedCase")
      .def("summary", [](const CompletedCase& c) { return case_summary(c.result); },
           "Settings, input names, counts and warnings.")
      .def("pairs", [](const CompletedCase& c) { return pair_columns(c.result); },
           "The pair table's columns, as rainobj-verify's CSV holds them.")
      .def("kept_stations",
           [](const CompletedCase& c, std::string_view side) {
             if (side != "obs" && side != "fcst") throw py::value_error("side is 'obs' or 'fcst'");
             return kept_columns(c.result, side == "obs" ? c.result.observed : c.result.forecast);
           },
           py::arg("side"))
      .def("report",
           [](const CompletedCase& c, bool utf8) -> py::object {
             if (utf8) return py::str(c.result.report(true));
             return py::bytes(c.result.report(false));
           },
           py::arg("utf8"))
      .def("object_files", &object_file_dict, "File name to bytes, in the run's order.");

  m.def("verify_case", &run_case, py::arg("input"),
        "Runs the case with the GIL released; raises RunError when the run stops.");

  m.def("read_stations", [](const std::filesystem::path& path) {
    return read_with_warnings<std::vector<StationRecord>>(
        path, [](const auto& p, auto* w) { return read_station_file(p, w); }, &station_columns);
  }, py::arg("path"));

  m.def("read_station_list", [](const std::filesystem::path& path) {
    return read_with_warnings<std::vector<ListStation>>(
        path, [](const auto& p, auto* w) { return read_list_stations(p, w); },
        &list_station_columns);
  }, py::arg("path"));

  m.def("degrees_minutes", py::vectorize(&degrees_minutes), py::arg("x"),
        "Degrees and minutes (DDMM, DDDMM) to decimal degrees, as the run converts the list.");

  m.def("tilt_radians", &tilt_radians, py::arg("tilt"),
        "The tilt attribute (atan scaled by 180 / 3.14) back to radians, as the map draws it.");
  m.attr("MOST_STATIONS_WITHOUT_SHAPE") = kMostStationsWithoutShape;

  m.def("write_file_replacing",
        [](const std::filesystem::path& target, py::bytes content) {
          const std::string bytes = content;
          py::gil_scoped_release release;
          write_file_replacing(target, bytes);
        },
        py::arg("target"), py::arg("content"));
}
