"""One case from Python: station files or DataFrames in, the result's tables as DataFrames out.

Every number comes from the compiled library, the same code the programs run, so a DataFrame
holds exactly what rainobj-verify's CSV and object files hold. Settings are named as
rainobj-verify's options, with underscores (``--merge-rate-obs`` is ``merge_rate_obs``), and
are read through the library's own table of case settings: a setting added there is a keyword
here without a change to this file.
"""

import inspect
import os
import warnings

import numpy as np
import pandas as pd

from . import _core
from .grids import Grid

STATION_COLUMNS = ("id", "lon", "lat", "alt", "precip")
LIST_COLUMNS = ("id", "lon", "lat")


class RunWarning(UserWarning):
    """A warning of a run that went on: the text rainobj prints on standard error."""


def _warn(texts, stacklevel):
    for text in texts:
        warnings.warn(text, RunWarning, stacklevel=stacklevel + 1)


def _frame(columns):
    return pd.DataFrame(dict(columns))


def read_stations(path):
    """Reads a station file (five header lines, then id, lon, lat, alt, precip per station).

    Returns every record in file order as a DataFrame with float32 columns id, lon, lat, alt,
    precip (no threshold applied). A record with an item that is not a number ends the reading
    there with a RunWarning, as in a run. Raises FileNotFoundError (a MissingInputError) for a
    missing file and RunError for one that cannot be read or ends inside its header.
    """
    columns, texts = _core.read_stations(os.fspath(path))
    _warn(texts, stacklevel=2)
    return _frame(columns)


def read_station_list(path):
    """Reads the network's station list: a DataFrame with float32 columns id, lon, lat, the
    position in decimal degrees as the run converts the file's degrees and minutes."""
    columns, texts = _core.read_station_list(os.fspath(path))
    _warn(texts, stacklevel=2)
    return _frame(columns)


def degrees_minutes(x):
    """Degrees and minutes written as DDMM or DDDMM (float32) to decimal degrees, exactly as the
    run converts the station list; NaN for a value that is not finite or too large."""
    return _core.degrees_minutes(np.asarray(x, dtype=np.float32))


# ---- Settings ---------------------------------------------------------------------------------

def case_options():
    """The settings of a case, as (name, is_path, meaning) with Python names (underscores)."""
    return [(name.replace("-", "_"), is_path, meaning)
            for name, is_path, meaning in _core.case_options()]


def _setting_text(name, value):
    """A value as the text the library's table reads: the shortest decimal of a float (so 0.3
    means what --merge-rate-obs 0.3 means), an integer in decimal, a string as it stands."""
    if isinstance(value, (bool, np.bool_)):
        raise ValueError(f"{name} is not a number: {value!r}")
    if isinstance(value, (list, tuple, np.ndarray)):
        # A list setting (fss_radius=[0.5, 1, 2]) as the command line's comma list.
        return ",".join(_setting_text(name, v) for v in value)
    if isinstance(value, (int, np.integer)):
        return str(int(value))
    if isinstance(value, np.floating):
        return repr(value.item()) if value.dtype != np.float32 else str(value)
    if isinstance(value, float):
        return repr(value)
    if isinstance(value, os.PathLike):
        return os.fspath(value)
    if isinstance(value, str):
        return value
    if name == "threshold" and isinstance(value, (list, tuple)) and value:
        # threshold=[10, 25, "p95"]: the case at each, as --threshold 10,25,p95
        return ",".join(_setting_text(name, v) for v in value)
    raise ValueError(f"{name} must be a number or a text, not {type(value).__name__}")


# rainobj-verify's member options, and what takes their place here.
_MEMBERS_HERE = ('verify(members=[...]) or verify(fcst_grid=FILE, members="all"), numbers as '
                 "member_numbers; in a season the table's fcst_members, members and fcst_member "
                 "columns")
_MEMBER_OPTIONS = dict.fromkeys(("fcst_member", "fcst_members", "members"), _MEMBERS_HERE)


def apply_settings(case_input, settings, *, allow_paths=False):
    """Sets each (name, value) of `settings` on a _core.CaseInput through the library's table.
    None leaves a setting at its default. Raises TypeError for a name that is not a setting
    (or a file, unless `allow_paths`) and ValueError, worded as the programs, for a bad value."""
    for name, value in settings.items():
        option = _option(name)
        if option is None:
            hint = _MEMBER_OPTIONS.get(name)
            raise TypeError(f"{name!r} is not a setting of a case"
                            + (f": members are given as {hint}" if hint else ""))
        if option[1] and not allow_paths:
            raise TypeError(f"{name!r} is an input file: give it as obs, fcst or station_list")
        if value is None:
            continue
        error = case_input.set_option(name, _setting_text(name, value))
        if error:
            raise ValueError(f"{name} {error}")


def with_thread_default(settings):
    """`settings` with threads taken from RAINOBJ_THREADS when not given (None or absent); the
    library's default, the number of cores, when that is not set either."""
    settings = dict(settings or {})
    if settings.get("threads") is None and os.environ.get("RAINOBJ_THREADS", "") != "":
        text = os.environ["RAINOBJ_THREADS"]
        error = _core.CaseInput().set_option("threads", text)
        if error:
            raise ValueError(f"RAINOBJ_THREADS {error}")
        settings["threads"] = text
    return settings


def _option(name):
    wanted = name.replace("_", "-")
    for option in _core.case_options():
        if option[0] == wanted:
            return option
    return None


# ---- Inputs -----------------------------------------------------------------------------------

def _float_columns(frame, names, what):
    missing = [c for c in names if c not in frame.columns]
    if missing:
        raise ValueError(f"{what} DataFrame has no column {', '.join(map(repr, missing))} "
                         f"(needs {', '.join(names)})")
    try:
        return [np.ascontiguousarray(frame[c].to_numpy(dtype=np.float32)) for c in names]
    except (TypeError, ValueError) as error:
        raise ValueError(f"{what} DataFrame: the columns {', '.join(names)} must be numbers "
                         f"({error})") from None


def _station_source(value, what):
    if isinstance(value, pd.DataFrame):
        return _core.StationSource.records(*_float_columns(value, STATION_COLUMNS, what),
                                           name=f"({what} DataFrame)")
    if isinstance(value, Grid):
        return value.source()
    if isinstance(value, (str, os.PathLike)):
        return _core.StationSource.file(os.fspath(value))
    raise TypeError(f"{what} must be a path, a DataFrame ({', '.join(STATION_COLUMNS)}) or a "
                    f"rainobj.Grid, not {type(value).__name__}")


def _list_source(value):
    if isinstance(value, pd.DataFrame):
        return _core.StationListSource.stations(*_float_columns(value, LIST_COLUMNS, "station_list"),
                                                name="(station_list DataFrame)")
    if isinstance(value, (str, os.PathLike)):
        return _core.StationListSource.file(os.fspath(value))
    raise TypeError(f"station_list must be a path or a DataFrame ({', '.join(LIST_COLUMNS)}), "
                    f"not {type(value).__name__}")


def case_input(obs, fcst, station_list=None, settings=None, grids=None):
    """A _core.CaseInput from the arguments of verify(); `grids` holds obs_grid / fcst_grid,
    grid files given in place of obs / fcst."""
    grids = {k: v for k, v in (grids or {}).items() if v is not None}
    case = _core.CaseInput()
    for side, value, attribute in (("obs", obs, "observed"), ("fcst", fcst, "forecast")):
        grid = grids.get(f"{side}_grid")
        if (value is None) == (grid is None):
            raise TypeError(f"give one of {side} and {side}_grid" if value is None
                            else f"{side} and {side}_grid are both given; give one")
        if value is not None:
            setattr(case, attribute, _station_source(value, side))
    if station_list is not None:
        case.station_list = _list_source(station_list)
    # Through the table, as --fcst-grid: the side's grid options go with it in any order.
    apply_settings(case, grids, allow_paths=True)
    apply_settings(case, with_thread_default(settings))
    return case


# ---- Result -----------------------------------------------------------------------------------

class Result:
    """The result of one case.

    pairs         DataFrame, one row per matched pair: exactly rainobj-verify's CSV columns and
                  values (float32; NaN where the CSV leaves a field empty)
    obs_objects   DataFrame of the kept observed stations in identification order: id, lon, lat,
                  precip, object_identified (com_ob.txt), object_matched (mat_ob.txt)
    fcst_objects  the same for the forecast side
    warnings      the warnings of the run, as rainobj-verify prints them (without "rainobj-verify: ")
    settings      the settings the case ran with
    npair         number of matched pairs
    scores        the case record of rainobj-verify --case-csv as a dict, in its column
                  order: counts as int, scores as the float its field reads back as, NaN
                  where the field is empty
    """

    # Values are taken from the compiled result when first asked for; pickling takes them all
    # (so a Result travels between processes) and leaves the compiled result behind.
    _KEYS = ("summary", "pairs", "obs_objects", "fcst_objects", "report_gbk", "report_utf8",
             "object_files", "scores")

    def __init__(self, completed):
        self._completed = completed
        self._values = {"summary": completed.summary()}
        self._frames = {}

    def _value(self, key):
        if key not in self._values:
            c = self._completed
            self._values[key] = {
                "pairs": c.pairs,
                "obs_objects": lambda: c.kept_stations("obs"),
                "fcst_objects": lambda: c.kept_stations("fcst"),
                "report_gbk": lambda: c.report(False),
                "report_utf8": lambda: c.report(True),
                "object_files": c.object_files,
                "scores": c.scores,
            }[key]()
        return self._values[key]

    def __getstate__(self):
        return {key: self._value(key) for key in self._KEYS}

    def __setstate__(self, values):
        self._completed = None
        self._values = values
        self._frames = {}

    def _table(self, key):
        if key not in self._frames:
            self._frames[key] = _frame(self._value(key))
        return self._frames[key].copy()

    @property
    def pairs(self):
        return self._table("pairs")

    @property
    def obs_objects(self):
        return self._table("obs_objects")

    @property
    def fcst_objects(self):
        return self._table("fcst_objects")

    @property
    def scores(self):
        return dict(self._value("scores"))

    @property
    def warnings(self):
        return list(self._values["summary"]["warnings"])

    @property
    def settings(self):
        return dict(self._values["summary"]["settings"])

    @property
    def npair(self):
        return self._values["summary"]["npair"]

    @property
    def sources(self):
        """The inputs' names: the file names as given, or "(obs DataFrame)" and the like."""
        v = self._values["summary"]
        return {"obs": v["obs_source"], "fcst": v["fcst_source"], "station_list": v["station_list"]}

    def report(self, utf8=True):
        """The pair report as rainobj prints it: a str with UTF-8 captions, or with
        utf8=False the bytes rainobj writes (GBK captions)."""
        return self._value("report_utf8" if utf8 else "report_gbk")

    def object_file(self, name):
        """The bytes of one object file: "com_ob.txt", "com_ec.txt", "mat_ob.txt", "mat_ec.txt"."""
        files = self._value("object_files")
        if name not in files:
            raise ValueError(f"{name!r} is not an object file (one of {', '.join(files)})")
        return files[name]

    def write_object_files(self, folder):
        """Writes the four object files into `folder` (created if missing), each through a
        temporary file renamed into place, as the programs do. Raises RunError naming a file
        that cannot be written."""
        folder = os.fspath(folder)
        os.makedirs(folder, exist_ok=True)
        for name, content in self._value("object_files").items():
            _core.write_file_replacing(os.path.join(folder, name), content)

    @property
    def threshold(self):
        """The threshold as given ("50", "p95") when the case named it (a list, a percentile
        or a forecast threshold of its own), else None."""
        return self._values["summary"].get("threshold")

    @property
    def threshold_amounts(self):
        """The amounts the run kept stations above: (observed, forecast)."""
        v = self._values["summary"]
        return v["threshold_obs"], v["threshold_fcst"]

    def __repr__(self):
        v = self._values["summary"]
        return (f"<rainobj.Result {v['obs_source']} / {v['fcst_source']}: {v['npair']} pairs, "
                f"{v['obs_objects_matched']} + {v['fcst_objects_matched']} objects>")


class ThresholdResults:
    """The results of one case at each of its thresholds (a list, a percentile, or a forecast
    threshold of its own), the inputs read once.

    results   one Result per threshold, in the order given; each is exactly the Result of the
              case at that threshold alone
    pairs     DataFrame: threshold (as given), threshold_obs, threshold_fcst (the amounts
              used), then the columns of Result.pairs; the rows of each threshold in turn
    scores    DataFrame: the same three columns, then the case record, one row per threshold
    warnings  the warnings of every run, in turn
    """

    def __init__(self, results):
        self.results = list(results)

    def _with_thresholds(self, frames):
        parts = []
        for result, frame in zip(self.results, frames):
            amount_obs, amount_fcst = result.threshold_amounts
            frame.insert(0, "threshold", result.threshold)
            frame.insert(1, "threshold_obs", np.float32(amount_obs))
            frame.insert(2, "threshold_fcst", np.float32(amount_fcst))
            parts.append(frame)
        return pd.concat(parts, ignore_index=True)

    @property
    def pairs(self):
        return self._with_thresholds(r.pairs for r in self.results)

    @property
    def scores(self):
        return self._with_thresholds(pd.DataFrame([r.scores]) for r in self.results)

    @property
    def warnings(self):
        return [w for r in self.results for w in r.warnings]

    def __len__(self):
        return len(self.results)

    def __getitem__(self, k):
        return self.results[k]

    def __repr__(self):
        return f"<rainobj.ThresholdResults {', '.join(r.threshold for r in self.results)}>"


class EnsembleResult:
    """The result of an ensemble: every member run as the forecast of the same case.

    members        one Result per member, in member order; each is exactly the Result of the
                   case with that member as its forecast
    member_numbers the members' numbers (0, 1, ... unless given)
    objects        DataFrame, one row per observed object as identified: object, stations,
                   members_hit, probability (the share of members in which it is matched),
                   then spread and skill over the members that match it (NaN for none):
                   mean_displacement_error and displacement_spread (plane degrees),
                   mean_area_ratio_error, area_ratio_spread, mean_intensity_ratio_error,
                   intensity_ratio_spread (the error of the members' mean ratio against 1, and
                   the members' standard deviation about it)
    stations       DataFrame of the stations compared (the observation's and every member's):
                   id, lon, lat, obs, members_above, probability
    scores         dict: members, brier, brier_reliability, brier_resolution,
                   brier_uncertainty, bss, roc_area (NaN for no value), stations, obs_above
    reliability    DataFrame, one row per probability bin: lower, upper, forecasts, observed,
                   mean_probability (bins 0, 1/M, ..., 1 up to 20 members, else ten of 0.1)
    roc            DataFrame: members_above, hits, false_alarms
    rank_histogram numpy array of M + 1 counts (ties split at random with `seed`)
    fcst_objects_matched  per member, per forecast object as identified: matched or not
    fcst_object_probabilities  the same objects' probabilities: the share of members with a
                   forecast object holding one of its stations (its own member included)
    object_reliability  DataFrame as reliability, of every member's forecast objects: in each
                   bin the objects whose probability falls in it, observed those matched
    warnings       each warning text once, in member order
    texts          rainobj-verify's --members-csv, --ensemble-csv, --object-prob-csv and
                   --ensemble-json as text ("members.csv", "ensemble.csv", "objects.csv",
                   "ensemble.json")
    """

    def __init__(self, completed, values):
        self.members = [Result(c) for c in completed]
        self.member_numbers = list(values["member_numbers"])
        self.objects = _frame(values["objects"])
        self.stations = _frame(values["stations"])
        self.scores = dict(values["scores"])
        self.reliability = _frame(values["reliability"])
        self.roc = _frame(values["roc"])
        self.rank_histogram = np.asarray(values["rank_histogram"])
        self.fcst_objects_matched = [list(m) for m in values["fcst_objects_matched"]]
        self.fcst_object_probabilities = [list(m) for m in values["fcst_object_probabilities"]]
        self.object_reliability = _frame(values["object_reliability"])
        self.warnings = list(values["warnings"])
        self.texts = dict(values["texts"])

    def __len__(self):
        return len(self.members)

    def __getitem__(self, k):
        return self.members[k]

    def __repr__(self):
        return (f"<rainobj.EnsembleResult {len(self.members)} members: "
                f"Brier {self.scores['brier']:.4g}, {len(self.objects)} observed objects>")


def run(case, *, emit_warnings=True):
    """Runs a _core.CaseInput: a Result (ThresholdResults for a case that names its
    thresholds), or RunError with the run's warnings given first."""
    try:
        if case.names_thresholds():
            result = ThresholdResults(Result(c) for c in _core.verify_thresholds(case))
        else:
            result = Result(_core.verify_case(case))
    except _core.RunError as stop:
        if emit_warnings:
            _warn(stop.warnings, stacklevel=3)
        raise
    if emit_warnings:
        _warn(result.warnings, stacklevel=3)
    return result


def verify(obs=None, fcst=None, station_list=None, *, obs_grid=None, fcst_grid=None,
           members=None, member_numbers=None, jobs=0, seed=1, **settings):
    """Runs one case, as rainobj-verify does, and returns its Result.

    obs, fcst     a station file's path, a DataFrame with columns id, lon, lat, alt, precip
                  (other columns are ignored; values are taken as float32), or a Grid
                  (read_grid's, or one built from arrays)
    station_list  the network's station list: a path, or a DataFrame with id, lon, lat in
                  decimal degrees; None means sta2513.dat in the current folder. It is read only
                  when an area needs it (or an observed grid is taken at its stations).
    obs_grid, fcst_grid
                  a grid file (diamond 4, NetCDF, GRIB) in place of obs / fcst, as
                  rainobj-verify's --obs-grid / --fcst-grid; its field is chosen by
                  obs_var / fcst_var, *_time, *_step, *_accum ("12-36"), *_scale
    settings      keyword-only, named as rainobj-verify's options: threshold=50.0 (or a
                  list, threshold=[10, 25, "p95"], or a percentile "p95"; fcst_threshold=
                  an amount, "pNN" or "match": the result is then a ThresholdResults),
                  merge_rate_obs=0.3, merge_rate_fcst=0.2, min_rate=0.3, radius=2.0,
                  forecast_grid_code=0, missing=None (e.g. 9999: drop those stations),
                  interp="bilinear" or "nearest" for grids, ... (see case_options()); None
                  keeps the default.

    A forecast grid is taken at every observed station, an observed grid at the stations of
    the station list. Warnings come through the warnings module as RunWarning. Raises
    FileNotFoundError (also a RunError) for a missing input, RunError for a run that stops,
    ValueError for a bad setting, TypeError for an unknown one. The library runs with the GIL
    released.

    members       an ensemble in place of fcst: a list of member forecasts, each a path, a
                  DataFrame or a Grid as fcst takes it; the result is then an EnsembleResult.
                  member_numbers names them (default 0, 1, ...); jobs runs that many members
                  at once in threads (0: the number of cores; the figures do not depend on
                  it); seed splits the rank histogram's ties. members="all" with fcst_grid:
                  the members of that one grid file (GRIB perturbationNumber, a NetCDF
                  member / realization / number / ensemble dimension), read once, each taken
                  as a grid of that member alone; member_numbers then chooses some by the
                  file's numbers.
    """
    if isinstance(members, str) and members == "all":
        return _verify_grid_members(obs, station_list, obs_grid, fcst_grid, member_numbers, jobs,
                                    seed, fcst is not None, settings)
    if members is not None:
        return _verify_ensemble(obs, station_list, obs_grid, members, member_numbers, jobs, seed,
                                fcst is not None or fcst_grid is not None, settings)
    return run(case_input(obs, fcst, station_list, settings,
                          {"obs_grid": obs_grid, "fcst_grid": fcst_grid}))


def _verify_ensemble(obs, station_list, obs_grid, members, member_numbers, jobs, seed,
                     forecast_given, settings):
    if forecast_given:
        raise TypeError("members are the forecast: give fcst or members, not both")
    # One path is no list of members (its letters would be taken for files).
    if isinstance(members, (str, bytes, os.PathLike)):
        raise TypeError(f"members is a list of forecasts, or \"all\" with fcst_grid: "
                        f"not {members!r} (members=[{members!r}] for one)")
    members = list(members)
    if not members:
        raise ValueError("members must hold at least one forecast")
    sources = [_station_source(m, f"members[{k}]") for k, m in enumerate(members)]
    # The case's own forecast is not run; the first member stands in for it.
    case = case_input(obs, members[0], station_list, settings, {"obs_grid": obs_grid})
    numbers = [] if member_numbers is None else [int(n) for n in member_numbers]
    completed, values = _core.verify_ensemble(case, sources, numbers, int(jobs), int(seed))
    result = EnsembleResult(completed, values)
    _warn(result.warnings, stacklevel=3)
    return result


def _verify_grid_members(obs, station_list, obs_grid, fcst_grid, member_numbers, jobs, seed,
                         fcst_given, settings):
    if fcst_given or fcst_grid is None:
        raise TypeError('members="all" takes the members of fcst_grid: give fcst_grid, not fcst')
    case = case_input(obs, None, station_list, settings,
                      {"obs_grid": obs_grid, "fcst_grid": fcst_grid})
    numbers = [] if member_numbers is None else [int(n) for n in member_numbers]
    completed, values = _core.verify_ensemble(case, [], numbers, int(jobs), int(seed), True)
    result = EnsembleResult(completed, values)
    _warn(result.warnings, stacklevel=3)
    return result


def _verify_signature():
    """verify's signature with every setting of the library's table as a keyword-only
    parameter, at its default where the library's settings have one by that name."""
    defaults = _core.default_settings()
    params = [inspect.Parameter(name, inspect.Parameter.POSITIONAL_OR_KEYWORD, default=None)
              for name in ("obs", "fcst", "station_list")]
    params += [inspect.Parameter(name, inspect.Parameter.KEYWORD_ONLY, default=None)
               for name in ("obs_grid", "fcst_grid", "members", "member_numbers")]
    params += [inspect.Parameter("jobs", inspect.Parameter.KEYWORD_ONLY, default=0),
               inspect.Parameter("seed", inspect.Parameter.KEYWORD_ONLY, default=1)]
    for name, is_path, _ in case_options():
        if is_path:
            continue
        default = defaults.get(name)
        if isinstance(default, float):
            default = float(str(np.float32(default)))  # 0.3, not 0.30000001192092896
        params.append(inspect.Parameter(name, inspect.Parameter.KEYWORD_ONLY, default=default))
    return inspect.Signature(params)


verify.__signature__ = _verify_signature()
