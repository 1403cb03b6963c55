"""rainobj: object-based verification of a heavy-precipitation forecast at rain gauges.

The run of the rainobj programs as a Python module, over the same compiled library: station
files or pandas DataFrames in, the pair table and the objects as DataFrames out, every number
bit for bit the one the programs write.

    import rainobj
    result = rainobj.verify("12072208.000", "12072020.036", "sta2513.dat", radius=1.5)
    result.pairs             # one row per matched pair, rainobj-verify's CSV columns
    print(result.report())   # the pair report with UTF-8 captions
    rainobj.plot(result)     # a matplotlib map of the case

Grids (diamond 4, NetCDF, GRIB) as either side: read_grid(), verify(obs, grid) or
verify(obs, fcst_grid=path). A season's tables: season(), in threads or on a
dask.distributed cluster; many single cases: run_cases(); rain events through a sequence
of valid times: events().
"""

from ._core import MissingInputError, RunError
from .cases import run_case, run_cases
from .events import Events, events
from .grids import Grid, read_grid
from .plot import plot
from .seasons import Season, season
from .verification import (EnsembleResult, Result, RunWarning, ThresholdResults, case_options, degrees_minutes,
                           read_station_list, read_stations, verify)
from . import _core

__version__ = _core.version()

# The errors are created by the compiled module; they belong to this package.
RunError.__module__ = MissingInputError.__module__ = __name__

__all__ = ["EnsembleResult", "Events", "Grid", "MissingInputError", "Result", "RunError",
           "RunWarning", "Season", "case_options", "degrees_minutes", "events", "plot", "read_grid",
           "read_station_list", "read_stations", "run_case", "run_cases", "season",
           "ThresholdResults", "verify"]
