"""DataFrames built in Python give the same result as the files they hold."""

import pytest

np = pytest.importorskip("numpy")
pd = pytest.importorskip("pandas")
import rainobj  # noqa: E402

from conftest import assert_same_result  # noqa: E402

SETTINGS = {"radius": 1.5, "threshold": 40.0}


def station_file_frame(path):
    """A station file as a user reads it with pandas: numbers parsed to double, then float32."""
    frame = pd.read_csv(path, sep=r"\s+", skiprows=5, header=None,
                        names=["id", "lon", "lat", "alt", "precip"], float_precision="round_trip")
    return frame.astype(np.float32)


def station_list_frame(path):
    """The station list from its degrees-and-minutes columns, converted as the run does."""
    raw = pd.read_csv(path, sep=r"\s+", skiprows=1, header=None,
                      names=["id", "lat_ddmm", "lon_dddmm", "alt"])
    return pd.DataFrame({"id": raw["id"].astype(np.float32),
                         "lon": rainobj.degrees_minutes(raw["lon_dddmm"]),
                         "lat": rainobj.degrees_minutes(raw["lat_ddmm"])})


def test_frames_read_by_rainobj_equal_the_files(sample_paths):
    from_files = rainobj.verify(*sample_paths, **SETTINGS)
    obs, fcst, stations = sample_paths
    from_frames = rainobj.verify(rainobj.read_stations(obs), rainobj.read_stations(fcst),
                                 rainobj.read_station_list(stations), **SETTINGS)
    assert_same_result(from_files, from_frames)
    assert from_frames.sources == {"obs": "(obs DataFrame)", "fcst": "(fcst DataFrame)",
                                   "station_list": "(station_list DataFrame)"}


def test_frames_built_with_pandas_equal_the_files(sample_paths):
    obs, fcst, stations = sample_paths
    assert_same_result(rainobj.verify(*sample_paths, **SETTINGS),
                       rainobj.verify(station_file_frame(obs), station_file_frame(fcst),
                                      station_list_frame(stations), **SETTINGS))


def test_frame_layout_does_not_matter(sample_paths):
    # Columns in another order, float64 holding the same values, integer ids, an extra column,
    # an index that is not 0..n-1: only the five columns' values in row order count.
    obs, fcst, stations = sample_paths
    frame = rainobj.read_stations(obs)
    shuffled = frame[["precip", "lat", "alt", "lon", "id"]].astype(np.float64)
    shuffled["id"] = shuffled["id"].astype(np.int64)
    shuffled["name"] = "gauge"
    shuffled.index = np.arange(len(frame))[::-1] * 7
    assert_same_result(rainobj.verify(obs, fcst, stations),
                       rainobj.verify(shuffled, fcst, stations))


def test_frame_without_heavy_rain_gives_no_pairs(sample_paths):
    obs, fcst, stations = sample_paths
    dry = rainobj.read_stations(obs)
    dry["precip"] = np.float32(1.0)
    result = rainobj.verify(dry, fcst, stations)
    assert result.npair == 0 and result.pairs.empty and result.obs_objects.empty
    assert list(result.pairs.columns) == list(rainobj.verify(obs, fcst, stations).pairs.columns)
    assert result.report() == ""


@pytest.mark.parametrize("change,message", [
    (lambda f: f.drop(columns=["precip"]), "obs DataFrame has no column 'precip'"),
    (lambda f: f.assign(lon="east"), "obs DataFrame: the columns id, lon, lat, alt, precip "
                                     "must be numbers"),
])
def test_frame_refused_with_the_reason(change, message, sample_paths):
    obs, fcst, stations = sample_paths
    with pytest.raises(ValueError) as error:
        rainobj.verify(change(rainobj.read_stations(obs)), fcst, stations)
    assert str(error.value).startswith(message)
