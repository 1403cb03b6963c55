"""Grids: a model forecast or a gridded analysis, read by the library (diamond 4, NetCDF, GRIB,
told apart by the file's first bytes) and taken at the stations by the run, as
rainobj-verify --fcst-grid / --obs-grid take it."""

import os

import numpy as np

from . import _core


class Grid:
    """A field on a longitude/latitude grid.

    lon, lat    float64 axes, degrees east and north (read_grid gives both increasing)
    values      float32 array of shape (len(lat), len(lon)), NaN where the grid has no value,
                in millimetres (the units rule applied)
    name        the file, as messages and the outputs' input names give it
    variable    the field's name in the file, when it has one
    units       the units of `values`: "mm", or the given ones when they were not known and
                the values were kept as given (with a RunWarning)
    file_units  the units as the file (or the caller) gave them
    time        the field's time as the file gives it, when it does

    A Grid built from arrays has its values in `units`, converted to millimetres by the rule
    grid files are read with: "mm" and "kg m-2" (any spelling) as they are, "m" times 1000;
    other units keep the values as given, with a RunWarning. Pass it to verify() as either
    side.
    """

    def __init__(self, lon, lat, values, *, name="(grid)", variable="", units="mm",
                 file_units=None, time=""):
        self._fill(lon, lat, values, name, variable, units, time)
        self.values, self.units, texts = _core.values_in_millimetres(self.values, units, name)
        self.file_units = units if file_units is None else file_units
        if texts:
            from .verification import _warn
            _warn(texts, stacklevel=2)

    @classmethod
    def _as_read(cls, values):
        """The grid read_grid gives: the units rule already applied by the reader."""
        grid = cls.__new__(cls)
        grid._fill(values["lon"], values["lat"], values["values"], values["name"],
                   values["variable"], values["units"], values["time"])
        grid.file_units = values["file_units"]
        return grid

    def _fill(self, lon, lat, values, name, variable, units, time):
        self.lon = np.ascontiguousarray(lon, dtype=np.float64)
        self.lat = np.ascontiguousarray(lat, dtype=np.float64)
        self.values = np.ascontiguousarray(values, dtype=np.float32)
        if self.lon.ndim != 1 or self.lat.ndim != 1:
            raise ValueError("grid lon and lat must be one-dimensional")
        if self.values.shape != (self.lat.size, self.lon.size):
            raise ValueError(f"grid values must have the shape (len(lat), len(lon)) = "
                             f"({self.lat.size}, {self.lon.size}), not {self.values.shape}")
        self.name = name
        self.variable = variable
        self.units = units
        self.time = time

    def source(self):
        """The grid as a _core.StationSource, for the run to take at the stations."""
        return _core.StationSource.grid(self.lon, self.lat, self.values, name=self.name,
                                         variable=self.variable, units=self.units,
                                         time=self.time)

    def to_xarray(self):
        """The grid as an xarray.DataArray with dimensions (lat, lon); needs xarray."""
        try:
            import xarray as xr
        except ImportError:
            raise ImportError("Grid.to_xarray() needs xarray, which is not installed "
                              "(apt-get install python3-xarray, or pip install xarray)") from None
        attrs = {"units": self.units, "source": self.name}
        if self.file_units != self.units:
            attrs["file_units"] = self.file_units
        if self.time:
            attrs["time"] = self.time
        return xr.DataArray(self.values.copy(), dims=("lat", "lon"),
                            coords={"lat": self.lat.copy(), "lon": self.lon.copy()},
                            name=self.variable or None, attrs=attrs)

    def __repr__(self):
        what = f" {self.variable}" if self.variable else ""
        return (f"<rainobj.Grid {self.name}{what}: {self.lon.size} x {self.lat.size} points, "
                f"lon {self.lon.min():g}..{self.lon.max():g}, "
                f"lat {self.lat.min():g}..{self.lat.max():g}, {self.units}>")


def _selection_text(name, value):
    if name == "accum" and isinstance(value, (tuple, list)):
        if len(value) != 2:
            raise ValueError(f"accum must be two hours (A, B) or a text 'A-B', not {value!r}")
        return "-".join(_selection_text("accum", v) for v in value)
    if isinstance(value, (bool, np.bool_)):
        raise ValueError(f"{name} must be a number or a text, not {value!r}")
    if isinstance(value, (int, np.integer)):
        return str(int(value))
    if isinstance(value, (float, np.floating)):
        return repr(float(value)) if not float(value).is_integer() else str(int(value))
    if isinstance(value, str):
        return value
    raise ValueError(f"{name} must be a number or a text, not {type(value).__name__}")


def read_grid(path, var=None, time=None, step=None, accum=None, scale=None, member=None):
    """Reads one field of a grid file (diamond 4, NetCDF or GRIB, found from its first bytes).

    var     NetCDF variable or GRIB shortName (None: the file's only field, with a RunWarning
            naming it)
    time    NetCDF time: an index from 0 or an ISO time such as "2017-03-31T12"
    step    GRIB step in hours
    accum   accumulated from hour A to hour B: (A, B) or "A-B"; the field at B minus at A
    scale   factor on the stored values, in place of the units rule
    member  the ensemble member, as the file numbers it (GRIB perturbationNumber, a NetCDF
            member / realization / number / ensemble dimension's coordinate)

    Returns a Grid in millimetres with both axes increasing: exactly the field rainobj-verify
    takes at the stations. Warnings come as RunWarning; a file that cannot be read raises
    FileNotFoundError or RunError naming it, a bad selection ValueError.
    """
    from .verification import _warn

    selection = {}
    for name, value in (("var", var), ("time", time), ("step", step), ("accum", accum),
                        ("scale", scale), ("member", member)):
        if value is not None:
            selection[name] = _selection_text(name, value)
    values, texts = _core.read_grid(os.fspath(path), selection)
    _warn(texts, stacklevel=2)
    return Grid._as_read(values)
