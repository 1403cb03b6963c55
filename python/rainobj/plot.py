"""A matplotlib map of a case, drawn like rainobj-verify's SVG map.

Kept observed stations are filled dots and kept forecast stations rings, coloured by pair (the
same hue for both sides of pair k, grey for objects left unmatched); each matched object of
more than four stations gets its principal-axis ellipse from its attributes (solid observed,
dashed forecast), and an arrow joins the observed to the forecast centre. Positions are the
plane longitude and latitude the method uses; on plain axes the aspect ratio scales longitude
by the cosine of the stations' mean latitude, so shapes look as on the ground. Coastlines are
drawn when cartopy and its Natural Earth coastline files are present on this machine (nothing
is downloaded).
"""

import colorsys
import math
import os

import numpy as np

from . import _core

UNMATCHED_COLOUR = "#9a9a9a"
# The SVG map's palette; later pairs take hues a golden angle apart.
PAIR_COLOURS = ("#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd",
                "#17becf", "#8c564b", "#e377c2", "#bcbd22", "#3b3eac")


def pair_colour(pair):
    if pair <= 0:
        return UNMATCHED_COLOUR
    if pair <= len(PAIR_COLOURS):
        return PAIR_COLOURS[pair - 1]
    hue = math.fmod(pair * 137.508, 360.0) / 360.0
    return colorsys.hls_to_rgb(hue, 0.42, 0.65)


def _coastline_file():
    """A Natural Earth coastline shapefile already on disk for cartopy, or None."""
    try:
        import cartopy
    except ImportError:
        return None
    folders = [cartopy.config.get("pre_existing_data_dir"), cartopy.config.get("data_dir")]
    for folder in filter(None, folders):
        for scale in ("50m", "110m", "10m"):
            path = os.path.join(folder, "shapefiles", "natural_earth", "physical",
                                f"ne_{scale}_coastline.shp")
            if os.path.exists(path):
                return path
    return None


def _geo_axes(ax):
    return hasattr(ax, "projection") and hasattr(ax, "add_geometries")


def _ellipse(row, side):
    """(lon, lat, width, height, angle in degrees) of a side's ellipse, or None when the
    object has no shape (four stations or fewer, non-finite or zero axes), as on the SVG map."""
    if row[f"{side}_stations"] <= _core.MOST_STATIONS_WITHOUT_SHAPE:
        return None
    values = [float(row[f"{side}_{name}"]) for name in
              ("mean_lon", "mean_lat", "major_axis", "minor_axis", "tilt")]
    if not all(math.isfinite(v) for v in values):
        return None
    lon, lat, major, minor, tilt = values
    if not (major > 0.0 or minor > 0.0):
        return None
    return lon, lat, abs(major), abs(minor), math.degrees(_core.tilt_radians(np.float32(tilt)))


def plot(result, ax=None):
    """Draws the map of `result` (a Result of verify()) on `ax`, or on new axes, and returns
    the axes. Needs matplotlib."""
    import matplotlib.pyplot as plt
    from matplotlib.lines import Line2D
    from matplotlib.patches import Ellipse

    if ax is None:
        coastline = _coastline_file()
        if coastline is not None:
            import cartopy.crs as ccrs
            _, ax = plt.subplots(figsize=(10, 7), subplot_kw={"projection": ccrs.PlateCarree()})
        else:
            _, ax = plt.subplots(figsize=(10, 7))
    geo = _geo_axes(ax)

    npair = result.npair
    obs, fcst, pairs = result.obs_objects, result.fcst_objects, result.pairs

    def station_pairs(frame):
        matched = frame["object_matched"].to_numpy()
        return np.where((matched >= 1) & (matched <= npair), matched, 0)

    # Forecast rings under observed dots, unmatched stations first.
    for frame, filled in ((fcst, False), (obs, True)):
        pair_of = station_pairs(frame)
        finite = np.isfinite(frame["lon"].to_numpy()) & np.isfinite(frame["lat"].to_numpy())
        for pair in sorted(set(pair_of[finite].tolist())):
            chosen = finite & (pair_of == pair)
            colour = pair_colour(pair)
            ax.scatter(frame["lon"].to_numpy()[chosen], frame["lat"].to_numpy()[chosen],
                       s=10 if filled else 40, marker="o", linewidths=1.0,
                       facecolors=colour if filled else "none", edgecolors=colour,
                       alpha=0.85 if filled else 0.7, zorder=3 if filled else 2,
                       gid=f"{'obs' if filled else 'fcst'}-stations-{pair}")

    legend = [Line2D([], [], ls="none", marker="o", ms=4, mfc="0.3", mec="0.3",
                     label="observed station"),
              Line2D([], [], ls="none", marker="o", ms=7, mfc="none", mec="0.3",
                     label="forecast station")]
    for _, row in pairs.iterrows():
        pair = int(row["pair"])
        colour = pair_colour(pair)
        for side, style in (("obs", "-"), ("fcst", "--")):
            shape = _ellipse(row, side)
            if shape is not None:
                lon, lat, width, height, angle = shape
                ax.add_patch(Ellipse((lon, lat), width, height, angle=angle, fill=False,
                                     edgecolor=colour, linestyle=style, linewidth=1.5, zorder=4,
                                     gid=f"{side}-ellipse-{pair}"))
        start = (float(row["obs_mean_lon"]), float(row["obs_mean_lat"]))
        end = (float(row["fcst_mean_lon"]), float(row["fcst_mean_lat"]))
        if all(math.isfinite(v) for v in start + end):
            ax.annotate("", xy=end, xytext=start, zorder=5,
                        arrowprops={"arrowstyle": "->", "color": colour, "lw": 1.5})
            for x, y in (start, end):
                ax.annotate(str(pair), (x, y), xytext=(4, 4), textcoords="offset points",
                            color=colour, fontsize=9, zorder=6)
        shift = float(row["displacement_km"])
        shift_text = f", shift {shift:.0f} km" if math.isfinite(shift) else ""
        legend.append(Line2D([], [], color=colour, lw=2,
                             label=f"pair {pair}: {int(row['obs_stations'])} obs / "
                                   f"{int(row['fcst_stations'])} fcst stations{shift_text}"))

    lats = np.concatenate([obs["lat"].to_numpy(), fcst["lat"].to_numpy()]).astype(np.float64)
    lats = lats[np.isfinite(lats)]
    if geo:
        coastline = _coastline_file()
        if coastline is not None:
            import cartopy.crs as ccrs
            from cartopy.io.shapereader import Reader
            ax.add_geometries(Reader(coastline).geometries(), ccrs.PlateCarree(),
                              facecolor="none", edgecolor="0.55", linewidth=0.6, zorder=1)
        ax.gridlines(draw_labels=True, color="0.85")
    else:
        mean_lat = float(np.clip(lats.mean(), -80.0, 80.0)) if lats.size else 0.0
        ax.set_aspect(1.0 / math.cos(math.radians(mean_lat)), adjustable="datalim")
        ax.grid(True, color="0.85", zorder=0)
        ax.set_xlabel("longitude (degrees east)")
        ax.set_ylabel("latitude (degrees north)")
    ax.autoscale_view()

    def real(value):
        return "none" if value is None else str(np.float32(value))  # shortest float32 form

    sources, s = result.sources, result.settings
    ax.set_title(f"observed {sources['obs']}, forecast {sources['fcst']}\n"
                 f"threshold {real(s['threshold'])}, merge rates {real(s['merge_rate_obs'])} / "
                 f"{real(s['merge_rate_fcst'])}, min rate {real(s['min_rate'])}, "
                 f"radius {real(s['radius'])}, missing {real(s['missing'])}", fontsize=10)
    ax.legend(handles=legend, loc="upper left", bbox_to_anchor=(1.02, 1.0), fontsize=8,
              frameon=False)
    return ax
