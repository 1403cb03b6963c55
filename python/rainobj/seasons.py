"""A season: the cases of a CASES.csv table (or a DataFrame with its columns) verified and
summed, with rainobj-season's tables as DataFrames.

Without a client the library's season runner verifies the cases in its worker threads (the GIL
released). With a dask.distributed Client each case is a task on the workers: a task runs the
library's part of the season for its one case (as rainobj-season --shard K/N does, N the
number of cases) and sends back the part's exact text; the library merges the parts and makes
the tables, so they are those of the run in this process, bit for bit.
"""

import datetime
import io
import os

import numpy as np
import pandas as pd

from . import _core
from .verification import _setting_text, apply_settings, with_thread_default

FILES = ("cases.csv", "pairs.csv", "summary.csv", "summary.json", "report.html")
# Columns read as text; every other column is a number (NaN for an empty field).
TEXT_COLUMNS = ("case", "model", "lead", "threshold", "status", "message", "group", "table",
                "kind")
# Amounts, float64 even when every one is whole.
AMOUNT_COLUMNS = ("threshold_obs", "threshold_fcst")


def _table_frame(data):
    """One of the season's CSV tables as a DataFrame: keys and messages as str (empty where
    the field is), counts as int64, every other value the float64 the field's decimal reads
    as (NaN where the field is empty)."""
    header = data.split(b"\n", 1)[0].decode("utf-8", "replace").split(",")
    numbers = [c for c in header if c not in TEXT_COLUMNS]
    dtypes = {c: str for c in header if c in TEXT_COLUMNS}
    dtypes.update({c: np.float64 for c in header if c in AMOUNT_COLUMNS})
    return pd.read_csv(io.BytesIO(data), dtype=dtypes,
                       keep_default_na=False, na_values={c: [""] for c in numbers},
                       float_precision="round_trip", encoding="utf-8",
                       encoding_errors="replace")


class Season:
    """The outcome of season(): the tables of rainobj-season as DataFrames and its files.

    cases    one row per case in table order: case, model, lead, status ("ok" or "failed"),
             message (why it failed, or its warnings), the counts and scores of
             rainobj-verify's case record, mean_displacement_km
    pairs    every pair of every case behind case, model and lead: the pair table's columns
    summary  per model and lead, then all cases: sums, scores with their bootstrap 95 %
             intervals (_lo, _hi), quartiles of the per-case values
    When a case has a list, a percentile or a forecast threshold, each case gives a row per
    threshold: `cases` and `pairs` have threshold (as given, str: "30", "p90"), threshold_obs
    and threshold_fcst (the amounts used) behind lead, and `summary` a threshold column, one
    row per model, lead and threshold and an "all" row per threshold
    (summary.groupby("threshold")).
    files    file name to bytes: cases.csv, pairs.csv, summary.csv, summary.json, report.html
             (and ensemble.csv in a season of ensembles), exactly as rainobj-season writes them
    ensemble in a season of ensembles (rows with fcst_members and members), ensemble.csv:
             per group its reliability table, rank histogram and observed objects by members
             matching (group, model, lead, table, bin, lower, upper, count, observed,
             mean_probability); None otherwise. The summary then has the ensemble's columns
             (brier, bss, roc_area, object_probability with their intervals, ...)
    events_summary
             in a season with sequence rows (a `sequence` column), events_summary.csv: per
             group the event hits, misses, false alarms, CSI/POD/FAR with intervals and the
             quartiles and means of the pairs' timing, motion and volume errors; None otherwise.
             `cases` then ends in kind ("objects" or "sequence": a sequence row has no object
             values and is in no object sum)

    fss      the fractions skill score in long form, one row per group (as in `summary`) and
             radius: group, model, lead, (threshold,) radius, cases, fss, fss_lo, fss_hi,
             fss_uniform; no rows without fss_radius (fss.groupby(["model", "lead"]))

    `cases, pairs, summary = rainobj.season(...)` unpacks the three tables.
    """

    def __init__(self, files, inputs=()):
        self.files = dict(files)
        # (label, path) of the inputs that write() never replaces: the CASES.csv read.
        self._inputs = list(inputs)
        self.cases = _table_frame(self.files["cases.csv"])
        self.pairs = _table_frame(self.files["pairs.csv"])
        self.summary = _table_frame(self.files["summary.csv"])
        self.ensemble = (_table_frame(self.files["ensemble.csv"])
                         if "ensemble.csv" in self.files else None)
        self.events_summary = (_table_frame(self.files["events_summary.csv"])
                               if "events_summary.csv" in self.files else None)

    @property
    def fss(self):
        """The summary's fractions skill scores, a row per group and radius (from
        summary.json, which keys them by radius)."""
        import json
        document = json.loads(self.files["summary.json"])
        by_threshold = any("threshold" in g for g in document["groups"])
        keys = ["group", "model", "lead"] + (["threshold"] if by_threshold else [])
        rows = []
        for g in document["groups"]:
            front = [g["group"], g["model"] or "", g["lead"] or ""]
            if by_threshold:
                front.append(g.get("threshold", ""))
            for f in g.get("fss", []):
                rows.append(front + [f["radius"], f["cases"]] +
                            [np.nan if f[k] is None else f[k]
                             for k in ("value", "lo", "hi", "uniform")])
        columns = keys + ["radius", "cases", "fss", "fss_lo", "fss_hi", "fss_uniform"]
        frame = pd.DataFrame(rows, columns=columns)
        return frame.astype({"radius": np.float64, "cases": np.int64, "fss": np.float64,
                             "fss_lo": np.float64, "fss_hi": np.float64,
                             "fss_uniform": np.float64})

    def __iter__(self):
        return iter((self.cases, self.pairs, self.summary))

    @property
    def failed(self):
        """The cases that failed (left out of every sum), with their messages; a case at
        several thresholds once."""
        failed = self.cases[self.cases["status"] != "ok"][["case", "model", "lead", "message"]]
        return failed.drop_duplicates("case")

    def write(self, folder):
        """Writes the five files into `folder` (created if missing), each through a temporary
        file renamed into place: the folder rainobj-season --out makes. Raises ValueError,
        writing nothing, when one of them would be the CASES.csv read."""
        folder = os.fspath(folder)
        names = [n for n in FILES + ("ensemble.csv", "events_summary.csv") if n in self.files]
        outputs = [(f"{name} in {folder}", os.path.join(folder, name)) for name in names]
        clash = _core.output_collision(self._inputs, outputs)
        if clash:
            raise ValueError(clash + "; nothing was written")
        os.makedirs(folder, exist_ok=True)
        for name in names:
            _core.write_file_replacing(os.path.join(folder, name), self.files[name])

    def __repr__(self):
        cases = self.cases["case"].nunique()
        failed = len(self.failed)
        return f"<rainobj.Season {cases} cases ({failed} failed), {len(self.pairs)} pairs>"


def _cell(value, where="a cell"):
    """A DataFrame cell as the text a CASES.csv cell holds: empty for a missing value (the
    default applies), a whole number without a fraction (so 36.0 is lead 36 and grid code 2).
    `where` names the cell in a refusal."""
    if value is None or (not isinstance(value, str) and np.ndim(value) == 0 and pd.isna(value)):
        return ""
    if isinstance(value, (float, np.floating)) and float(value).is_integer():
        return str(int(value))
    if isinstance(value, (datetime.datetime, np.datetime64)):
        # A parsed time column (read_csv(parse_dates=...)) as the ISO text the table holds,
        # in UTC when it carries a zone.
        stamp = pd.Timestamp(value)
        if stamp.tzinfo is not None:
            stamp = stamp.tz_convert("UTC").tz_localize(None)
        return stamp.strftime("%Y-%m-%dT%H:%M" if stamp.second == 0 and stamp.microsecond == 0
                              and stamp.nanosecond == 0 else "%Y-%m-%dT%H:%M:%S")
    return _setting_text(where, value)


def _table(cases, base_dir, frame_name="cases DataFrame"):
    """The table of cases as the library's plain values, file names from an absolute folder so
    that workers anywhere read the same files."""
    if isinstance(cases, pd.DataFrame):
        columns = [str(c) for c in cases.columns]
        rows = [[_cell(v, f"{frame_name} line {n}: column {c!r}") for c, v in zip(columns, row)]
                for n, row in enumerate(cases.itertuples(index=False, name=None), 1)]
        folder = os.path.abspath(os.fspath(base_dir) if base_dir is not None else os.curdir)
        # Messages name a row as "line N", N counted from 1.
        return columns, rows, list(range(1, len(rows) + 1)), folder, frame_name
    if isinstance(cases, (str, os.PathLike)):
        if base_dir is not None:
            raise TypeError("base_dir goes with a DataFrame; a CASES.csv's file names are "
                            "taken from its own folder")
        columns, rows, lines, folder, name = _core.read_cases_csv(os.fspath(cases))
        return columns, rows, lines, os.path.abspath(folder or os.curdir), name
    raise TypeError(f"cases must be a DataFrame or the path of a CASES.csv, "
                    f"not {type(cases).__name__}")


def _defaults(settings):
    """The settings every case starts from, as texts; file names made absolute (the station
    list too, which otherwise is sta2513.dat in the worker's current folder)."""
    paths = {name.replace("-", "_") for name, is_path, _ in _core.case_options() if is_path}
    texts = {}
    for name, value in settings.items():
        if value is None:
            continue
        text = _setting_text(name, value)
        texts[name] = os.path.abspath(text) if name.replace("-", "_") in paths else text
    texts.setdefault("stations", os.path.abspath("sta2513.dat"))
    return texts


def _unlisted_sequences(table, defaults, settings):
    """As rainobj-events does, a sequence reads a station list only when one is given: without
    a `stations` setting the default list (sta2513.dat here) is left to the other rows' empty
    cells instead of every row."""
    columns, rows, lines, folder, name = table
    if settings.get("stations") is not None or "sequence" not in columns:
        return table, defaults
    defaults = {k: v for k, v in defaults.items() if k != "stations"}
    if "stations" not in columns:
        rows = [list(row) + [""] if len(row) == len(columns) else row for row in rows]
        columns = columns + ["stations"]
    at, sequence = columns.index("stations"), columns.index("sequence")
    default = os.path.abspath("sta2513.dat")
    rows = [row[:at] + [default] + row[at + 1:]
            if len(row) == len(columns) and not row[at] and not row[sequence] else row
            for row in rows]
    return (columns, rows, lines, folder, name), defaults


def _case_input(defaults):
    case_input = _core.CaseInput()
    apply_settings(case_input, with_thread_default(defaults), allow_paths=True)
    return case_input


def _part(shard, table, defaults, shards, bootstrap, seed, link_rate=0.3, time_window=3.0):
    """A Dask task: the season's part of one shard, as the exact text of the part."""
    return _core.run_season_part(table, _case_input(defaults), jobs=1, shard=shard,
                                 shards=shards, bootstrap=bootstrap, seed=seed,
                                 link_rate=link_rate, time_window=time_window)


# Tasks per worker thread by default: enough to even out cases of different sizes, few enough
# that Dask's cost per task (a few milliseconds) stays small beside the cases' work.
TASKS_PER_THREAD = 4


def _prime_from(n):
    """The least prime >= n. Rows are dealt r mod tasks: with a prime count the repeating
    pattern of a table (its models and leads day after day) does not pile the cases of one
    model, often the heavier ones, into the same tasks."""
    n = max(n, 2)
    while any(n % d == 0 for d in range(2, int(n ** 0.5) + 1)):
        n += 1
    return n


def _task_count(client, cases, tasks):
    if tasks is not None:
        if isinstance(tasks, bool) or not isinstance(tasks, (int, np.integer)) or tasks < 1:
            raise ValueError(f"tasks must be a whole number of 1 or more, not {tasks!r}")
        return min(int(tasks), cases)
    threads = sum(w.get("nthreads", 1) for w in client.scheduler_info()["workers"].values())
    return min(cases, _prime_from(TASKS_PER_THREAD * max(threads, 1)))


def season(cases, *, jobs=None, client=None, tasks=None, bootstrap=1000, seed=1, base_dir=None,
           link_rate=0.3, time_window=3, **settings):
    """Verifies every case of a season and returns its tables, as rainobj-season does.

    cases      a DataFrame with CASES.csv's columns (case, obs or obs_grid, fcst or fcst_grid,
               and optionally stations, model, lead and any setting of a case, with
               underscores), or the path of a CASES.csv file; an empty cell (NaN, None) takes
               the value of `settings`
    jobs       threads the library runs cases in when no client is given (default: the cores)
    client     a dask.distributed Client: the cases run as tasks on its workers, which must
               import rainobj and see the files under the same paths
    tasks      with a client, the tasks the cases are dealt into (row r to task r mod tasks;
               default: the least prime of at least 4 per worker thread, at most one per case)
    bootstrap  resamples of the cases for the 95 % intervals (0: none); seed: their seed
    base_dir   folder that a DataFrame's relative file names are taken from (default: the
               current folder); a CASES.csv's are taken from its own folder
    link_rate, time_window
               rows with a `sequence` (a SEQUENCE.csv): the defaults of their link_rate and
               time_window cells, as rainobj-season's --link-rate and --time-window
    settings   the defaults of every case, named as verify()'s (threshold=..., stations=...);
               threshold=[10, 25, "p95"] or fcst_threshold="match" runs each case at each
               threshold, as a list in a `threshold` cell does

    Returns a Season (`cases, pairs, summary = season(...)`). A case that fails is recorded in
    `cases` with its message and left out of the sums. Raises ValueError naming the table, the
    line and the column for a table rainobj-season would refuse, FileNotFoundError for a
    missing CASES.csv.
    """
    table, defaults = _unlisted_sequences(_table(cases, base_dir), _defaults(settings), settings)
    case_input = _case_input(defaults)
    for name, value in (("bootstrap", bootstrap), ("seed", seed)):
        if isinstance(value, bool) or not isinstance(value, (int, np.integer)) or value < 0:
            raise ValueError(f"{name} must be a whole number of 0 or more, not {value!r}")
    if jobs is not None and (isinstance(jobs, bool) or not isinstance(jobs, (int, np.integer))
                             or jobs < 1):
        raise ValueError(f"jobs must be a whole number of 1 or more, not {jobs!r}")
    # The whole table is checked here, before anything runs anywhere.
    count = _core.season_case_count(table, case_input)
    inputs = ([(f"table of cases {os.fspath(cases)}", os.fspath(cases))]
              if isinstance(cases, (str, os.PathLike)) else [])
    if client is None or count == 0:
        return Season(_core.run_season(table, case_input, jobs=jobs or 0,
                                       bootstrap=int(bootstrap), seed=int(seed),
                                       link_rate=float(link_rate),
                                       time_window=float(time_window)), inputs)
    # The table goes to each worker once, not with every task.
    [shared] = client.scatter([table], broadcast=True, hash=False)
    shards = _task_count(client, count, tasks)
    futures = client.map(_part, range(shards), table=shared, defaults=defaults, shards=shards,
                         bootstrap=int(bootstrap), seed=int(seed), link_rate=float(link_rate),
                         time_window=float(time_window), pure=False)
    parts = client.gather(futures)
    return Season(_core.merge_season_parts(parts), inputs)
