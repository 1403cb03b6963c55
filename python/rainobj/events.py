"""Rain events: the objects of a sequence of valid times followed through time on each side,
observed and forecast events matched in space and time, with rainobj-events' tables as
DataFrames."""

import io
import json
import os

import pandas as pd

from . import _core
from .seasons import _case_input, _defaults, _table
from .verification import _warn

FILES = ("events.csv", "event_pairs.csv", "tracks.csv", "summary.json", "events.html")
# Columns read as text; every other column is a number (NaN for an empty field).
TEXT_COLUMNS = ("side", "start", "end", "peak_time", "time")


def _table_frame(data):
    header = data.split(b"\n", 1)[0].decode("utf-8").split(",")
    numbers = [c for c in header if c not in TEXT_COLUMNS]
    return pd.read_csv(io.BytesIO(data), dtype={c: str for c in header if c in TEXT_COLUMNS},
                       keep_default_na=False, na_values={c: [""] for c in numbers},
                       float_precision="round_trip", encoding="utf-8")


class Events:
    """The outcome of events(): rainobj-events' tables as DataFrames and its files.

    events   one row per event of each side: side ("obs" or "fcst"), event, start, end,
             duration_h, peak_time, peak_value, volume, largest_extent, max_pieces, splits,
             merges, speed_kmh, direction_deg
    pairs    one row per pair of an observed and a forecast event: obs_event, fcst_event,
             overlap, lag_h, onset_error_h, end_error_h, duration_error_h, peak_time_error_h,
             displacement_km, peak_displacement_km, speed_error_kmh, direction_error_deg,
             volume_ratio
    tracks   one row per event and time: side, event, time, lon, lat, stations, mean, max,
             pieces
    summary  summary.json as a dict: counts, hits, misses, false alarms, CSI, POD, FAR
    files    file name to bytes, exactly as rainobj-events writes them

    `events, pairs, tracks = rainobj.events(...)` unpacks the three tables.
    """

    def __init__(self, files, inputs=()):
        self.files = dict(files)
        # (label, path) of the table and of every time's files, which write() never replaces.
        self._inputs = list(inputs)
        self.events = _table_frame(self.files["events.csv"])
        self.pairs = _table_frame(self.files["event_pairs.csv"])
        self.tracks = _table_frame(self.files["tracks.csv"])
        self.summary = json.loads(self.files["summary.json"])

    def __iter__(self):
        return iter((self.events, self.pairs, self.tracks))

    def write(self, folder):
        """Writes the five files into `folder` (created if missing), each through a temporary
        file renamed into place: the folder rainobj-events --out makes. Raises ValueError,
        writing nothing, when one of them would be an input of the sequence."""
        folder = os.fspath(folder)
        outputs = [(f"{name} in {folder}", os.path.join(folder, name)) for name in FILES]
        clash = _core.output_collision(self._inputs, outputs)
        if clash:
            raise ValueError(clash + "; nothing was written")
        os.makedirs(folder, exist_ok=True)
        for name in FILES:
            _core.write_file_replacing(os.path.join(folder, name), self.files[name])

    def __repr__(self):
        s = self.summary
        return (f"<rainobj.Events {s['times']} times, {s['obs_events']} observed and "
                f"{s['fcst_events']} forecast events, {s['hits']} pairs>")


def events(sequence, *, link_rate=0.3, time_window=3, jobs=None, base_dir=None, basemap=None,
           **settings):
    """Follows the rain objects of a SEQUENCE.csv as events and matches them, as
    rainobj-events does.

    sequence     the path of a SEQUENCE.csv, or a DataFrame with its columns: one row per
                 valid time (time, obs or obs_grid, fcst or fcst_grid, optionally stations
                 and any setting of a case, with underscores); an empty cell (NaN, None)
                 takes the value of `settings`
    link_rate    objects of consecutive times join one event when their coverage rate is at
                 least this, in (0, 1]
    time_window  observed and forecast events pair at time lags of at most this many hours
    jobs         times verified at once in the library's threads (default: the cores)
    base_dir     folder that a DataFrame's relative file names are taken from (default: the
                 current folder); a SEQUENCE.csv's are taken from its own folder
    basemap      the coastlines and borders of events.html's track map, as rainobj-events
                 --basemap: a folder of GSHHG's binned_*.nc files, or "none" for no basemap
                 (default: $RAINOBJ_GSHHG_DIR, else /usr/share/gmt-gshhg)
    settings     the defaults of every time, named as verify()'s (threshold=10, radius=...)

    Returns an Events. Raises ValueError naming the table, the line and the column for a table
    rainobj-events would refuse, FileNotFoundError for a missing file, RunError when a time
    cannot be verified; warnings come as RunWarning.
    """
    table = _table(sequence, base_dir, "sequence DataFrame")
    if jobs is not None and (isinstance(jobs, bool) or not isinstance(jobs, int) or jobs < 1):
        raise ValueError(f"jobs must be a whole number of 1 or more, not {jobs!r}")
    if basemap is not None:
        basemap = os.fspath(basemap)
        if not basemap:
            raise ValueError("basemap needs a folder of GSHHG files or none")
    given = {name: value for name, value in settings.items() if value is not None}
    defaults = _defaults(given)
    stations_given = "stations" in given
    if not stations_given:
        defaults.pop("stations", None)
    files, warnings, inputs = _core.run_events(table, _case_input(defaults),
                                               stations_given=stations_given,
                                               link_rate=float(link_rate),
                                               time_window=float(time_window), jobs=jobs or 0,
                                               basemap=basemap)
    _warn(warnings, 2)
    if isinstance(sequence, (str, os.PathLike)):
        inputs.insert(0, (f"table of times {os.fspath(sequence)}", os.fspath(sequence)))
    return Events(files, inputs)
