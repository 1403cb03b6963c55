"""A matplotlib map of a case, drawn like rainobj-verify's SVG map.

Kept observed stations are filled dots and kept forecast stations rings, coloured by amount on
the SVG map's fixed scale in mm (grey for objects left unmatched), with its colour bar; each
matched object of more than four stations gets its principal-axis ellipse from its attributes
(solid observed, dashed forecast, in the colour of its pair: the SVG map's colour-blind-safe
palette, whose colours later pairs take again with dark dots along their outlines), and a dark
arrow with a white halo joins the observed to the forecast centre, the pair's number beside
both centres. Positions are the plane longitude and latitude the method uses; on plain axes the
aspect ratio scales longitude by the cosine of the stations' mean latitude, so shapes look as on
the ground. Unless `basemap=` is given, coastlines are drawn when cartopy and its Natural Earth coastline files are present on this machine (nothing
is downloaded); else the SVG map's GSHHG coastlines and national borders are drawn, at the
resolution the window needs, from the folder of `basemap=`, $RAINOBJ_GSHHG_DIR or Debian's
gmt-gshhg-low and -high; without them the map says it has no basemap and why.
"""

import math
import os

import warnings

import numpy as np

from . import _core
from .verification import RunWarning

UNMATCHED_COLOUR = "#9a9a9a"


def pair_palette():
    """The pairs' colours, shared with the SVG map (Okabe and Ito's colour-blind-safe set)."""
    return list(_core.pair_palette())


def pair_colour(pair):
    if pair <= 0:
        return UNMATCHED_COLOUR
    return _core.pair_style(pair)[0]


def _cycle_dashes(cycle):
    """The SVG map's dots along an outline: `cycle` dots in each group (in line widths)."""
    return (0, (0.01, 2.0) * (cycle - 1) + (0.01, 5.6))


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


INK = "#111111"


def precipitation_scale():
    """The map's amount classes as (lower limit in mm, colour), shared with the SVG map."""
    return [(float(lower), colour) for lower, colour in _core.precipitation_scale()]


def _amount_colours(values):
    """The colour of each amount on the scale (the lowest class below it, as on the SVG map)."""
    limits = np.array([lower for lower, _ in precipitation_scale()], dtype=np.float32)
    colours = [colour for _, colour in precipitation_scale()]
    values = np.asarray(values, dtype=np.float32)
    index = np.searchsorted(limits, np.nan_to_num(values, nan=-np.inf), side="right") - 1
    return [colours[max(k, 0)] for k in index]


def _halo(width):
    import matplotlib.patheffects as effects
    return [effects.withStroke(linewidth=width, foreground="white")]


def _file_name(source):
    """The last part of a path, so that the title names files, not where they lie."""
    return os.path.basename(source) or source


def _label_offset(x, y, digits, placed, prefer_below, ax):
    """Offset in points of a pair number near (x, y): the first of a fixed ring, tried outwards,
    clear of the numbers already placed (compared in display pixels); deterministic."""
    size, width = 12.0, 8.0 * digits
    around = [(5, 5), (-5 - width, 5), (5, -5 - size), (-5 - width, -5 - size),
              (-width / 2, 7), (-width / 2, -7 - size), (7, -size / 2), (-7 - width, -size / 2)]
    # Observed numbers above left of their centre, forecast ones below right, as on the SVG map.
    first = 2 if prefer_below else 1
    around = around[first:] + around[:first]
    px, py = ax.transData.transform((x, y))
    points = ax.figure.dpi / 72.0
    for reach in (1.0, 1.8, 2.6, 3.4):
        for dx, dy in around:
            left, bottom = px + dx * reach * points, py + dy * reach * points
            box = (left, bottom, left + width * points, bottom + size * points)
            if not any(box[0] < b[2] and b[0] < box[2] and box[1] < b[3] and b[1] < box[3]
                       for b in placed):
                placed.append(box)
                return dx * reach, dy * reach
    return around[0]


def _draw_basemap(ax, source):
    """The SVG map's GSHHG coastlines and borders over the axes' window, from `source` as
    plot()'s `basemap`; why there are none (empty when not installed), or None when drawn."""
    from matplotlib.collections import LineCollection
    (x0, x1), (y0, y1) = ax.get_xlim(), ax.get_ylim()
    lines = _core.basemap(min(x0, x1), max(x0, x1), min(y0, y1), max(y0, y1),
                          None if source is None else os.fspath(source))
    if lines["problem"]:
        warnings.warn(lines["problem"] + ": the map is drawn without coastlines and borders",
                      RunWarning, stacklevel=3)
    if not lines["present"]:
        return lines["absence"]
    for key, style in (("coastlines", {"colors": "#6f6f6f", "linestyles": "-"}),
                       ("borders", {"colors": "#8a6d3b", "linestyles": (0, (5, 3))})):
        ax.add_collection(LineCollection(lines[key], linewidths=0.8, zorder=1, gid=key, **style),
                          autolim=False)
    ax.set_xlim(x0, x1)
    ax.set_ylim(y0, y1)
    ax.text(0.01, 0.01, "grey: coastlines; dashed brown: national borders; from "
            + lines["source"], transform=ax.transAxes, fontsize=8, style="italic", color="0.3",
            zorder=8, gid="basemap-source",
            bbox={"facecolor": "white", "alpha": 0.8, "edgecolor": "none", "pad": 1})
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


def probability_palette():
    """The ensemble map's colours of object probability, fifths of 0..1 (the last includes 1),
    shared with the SVG map (ColorBrewer's colour-blind-safe YlOrRd)."""
    return list(_core.probability_palette())


def _probability_colour(p):
    palette = probability_palette()
    return palette[min(int(math.floor(min(max(p, 0.0), 1.0) * 5.0 + 1e-9)), len(palette) - 1)]


def _plot_ensemble(result, ax, basemap):
    """The ensemble's map: observed stations by their object's probability, as the SVG map."""
    from matplotlib.cm import ScalarMappable
    from matplotlib.colors import BoundaryNorm, ListedColormap
    from matplotlib.lines import Line2D

    first = result.members[0]
    obs = first.obs_objects
    probability = dict(zip(result.objects["object"].astype(int),
                           result.objects["probability"].astype(float)))
    lon, lat = obs["lon"].to_numpy(), obs["lat"].to_numpy()
    objects = obs["object_identified"].to_numpy().astype(int)
    finite = np.isfinite(lon) & np.isfinite(lat)
    for object_no in sorted(set(objects[finite].tolist())):
        chosen = finite & (objects == object_no)
        colour = (_probability_colour(probability[object_no]) if object_no in probability
                  else UNMATCHED_COLOUR)
        ax.scatter(lon[chosen], lat[chosen], s=14, facecolors=colour, edgecolors="0.2",
                   linewidths=0.3, zorder=3, gid=f"obs-stations-{object_no}")
    mean_lat = float(np.clip(lat[finite].mean(), -80.0, 80.0)) if finite.any() else 0.0
    if not _geo_axes(ax):
        ax.set_aspect(1.0 / math.cos(math.radians(mean_lat)), adjustable="datalim")
        ax.grid(True, color="0.85", zorder=0)
        ax.set_xlabel("longitude (degrees east)")
        ax.set_ylabel("latitude (degrees north)")
    ax.autoscale_view()
    palette = probability_palette()
    edges = [k / len(palette) for k in range(len(palette) + 1)]
    scale = ScalarMappable(norm=BoundaryNorm(edges, len(palette)), cmap=ListedColormap(palette))
    bar = ax.figure.colorbar(scale, ax=ax, orientation="horizontal", fraction=0.04, pad=0.1,
                             shrink=0.7, ticks=edges)
    bar.ax.set_xticklabels([f"{v:g}" for v in edges])
    members = len(result.members)
    bar.set_label(f"object probability: share of {members} members that match it; "
                  "grey: station of no object")
    ax.apply_aspect()
    absence = _draw_basemap(ax, basemap)
    placed = []
    for object_no, p in sorted(probability.items()):
        chosen = finite & (objects == object_no)
        if not chosen.any():
            continue
        x, y = float(lon[chosen].mean()), float(lat[chosen].mean())
        text = f"{object_no}: {p:.2f}"
        dx, dy = _label_offset(x, y, len(text), placed, False, ax)
        ax.annotate(text, (x, y), xytext=(dx, dy), textcoords="offset points", color=INK,
                    fontsize=10, fontweight="bold", zorder=7, path_effects=_halo(3),
                    gid=f"object-label-{object_no}")
    ax.set_title(f"Observed {_file_name(first.sources['obs'])}: how many of {members} members "
                 "match each object", fontsize=10)
    if absence is not None:
        ax.text(0.01, 0.01, "no basemap: coastlines and borders are not drawn"
                + (f" ({absence})" if absence else ""),
                transform=ax.transAxes, fontsize=8, style="italic", color="0.3", zorder=8,
                gid="no-basemap")
    legend = [Line2D([], [], ls="none", marker="o", ms=5, mfc=palette[3], mec="0.2", mew=0.3,
                     label="observed station of an object, by its probability"),
              Line2D([], [], ls="none", marker="o", ms=5, mfc=UNMATCHED_COLOUR, mec="0.2",
                     mew=0.3, label="observed station of no object"),
              Line2D([], [], ls="none", marker="$k$", ms=8, color=INK,
                     label="k: p  object k, matched in a share p of the members")]
    ax.legend(handles=legend, loc="upper left", bbox_to_anchor=(1.02, 1.0), fontsize=8,
              frameon=False)
    return ax


def plot(result, ax=None, *, basemap=None):
    """Draws the map of `result` (a Result of verify(), or an EnsembleResult: its observed
    objects shaded by their probability) on `ax`, or on new axes, and returns
    the axes. Needs matplotlib. `basemap`: a folder of GSHHG's binned_*.nc files for the
    coastlines and borders, "none" for none; by default cartopy's Natural Earth coastlines when
    present, else GSHHG from $RAINOBJ_GSHHG_DIR or Debian's /usr/share/gmt-gshhg."""
    import matplotlib.pyplot as plt
    from matplotlib.cm import ScalarMappable
    from matplotlib.colors import BoundaryNorm, ListedColormap
    from matplotlib.lines import Line2D
    from matplotlib.patches import Ellipse, Patch

    if ax is None:
        coastline = _coastline_file() if basemap is None else None
        if coastline is not None:
            import cartopy.crs as ccrs
            _, ax = plt.subplots(figsize=(11, 7), subplot_kw={"projection": ccrs.PlateCarree()})
        else:
            _, ax = plt.subplots(figsize=(11, 7))
    geo = _geo_axes(ax)
    from .verification import EnsembleResult
    if isinstance(result, EnsembleResult):
        return _plot_ensemble(result, ax, basemap)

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
            colours = (_amount_colours(frame["precip"].to_numpy()[chosen]) if pair > 0
                       else UNMATCHED_COLOUR)
            ax.scatter(frame["lon"].to_numpy()[chosen], frame["lat"].to_numpy()[chosen],
                       s=12 if filled else 40, marker="o",
                       linewidths=0.3 if filled else 1.2,
                       facecolors=colours if filled else "none",
                       edgecolors="0.2" if filled else colours,
                       alpha=1.0 if filled else 0.85, zorder=3 if filled else 2,
                       gid=f"{'obs' if filled else 'fcst'}-stations-{pair}")

    sample = precipitation_scale()[3][1]
    legend = [Line2D([], [], ls="none", marker="o", ms=4, mfc=sample, mec="0.2", mew=0.3,
                     label="observed station (above the threshold)"),
              Line2D([], [], ls="none", marker="o", ms=7, mfc="none", mec=sample,
                     label="forecast station"),
              Line2D([], [], ls="none", marker="o", ms=5, mfc=UNMATCHED_COLOUR,
                     mec=UNMATCHED_COLOUR, label="station of an unmatched object"),
              Patch(facecolor="none", edgecolor="0.2", lw=1.5,
                    label="observed object: principal axes (full lengths)"),
              Patch(facecolor="none", edgecolor="0.2", lw=1.5, ls="--",
                    label="forecast object: principal axes (colour of its pair)"),
              Line2D([], [], color=INK, lw=2, marker=">", ms=6, markevery=[1],
                     label="shift of pair k: observed to forecast centre"),
              Line2D([], [], ls="none", marker="$k$", ms=8, color=INK,
                     label="k: a centre of pair k")]
    centres = []
    for _, row in pairs.iterrows():
        pair = int(row["pair"])
        colour, cycle = _core.pair_style(pair)
        for side, style in (("obs", "-"), ("fcst", "--")):
            shape = _ellipse(row, side)
            if shape is not None:
                lon, lat, width, height, angle = shape
                ax.add_patch(Ellipse((lon, lat), width, height, angle=angle, fill=False,
                                     edgecolor=colour, linestyle=style, linewidth=1.8, zorder=4,
                                     path_effects=_halo(4), gid=f"{side}-ellipse-{pair}"))
                if cycle > 0:
                    ax.add_patch(Ellipse((lon, lat), width, height, angle=angle, fill=False,
                                         edgecolor=INK, linestyle=_cycle_dashes(cycle),
                                         linewidth=2.4, capstyle="round", zorder=4,
                                         gid=f"dots-{side}-{pair}"))
        start = (float(row["obs_mean_lon"]), float(row["obs_mean_lat"]))
        end = (float(row["fcst_mean_lon"]), float(row["fcst_mean_lat"]))
        if all(math.isfinite(v) for v in start + end):
            arrow = ax.annotate("", xy=end, xytext=start, zorder=5,
                                arrowprops={"arrowstyle": "-|>", "color": INK, "lw": 2})
            arrow.arrow_patch.set_path_effects(_halo(5))
            arrow.set_gid(f"shift-{pair}")
            centres += [(pair, start, False), (pair, end, True)]
        shift = float(row["displacement_km"])
        shift_text = f", shift {shift:.0f} km" if math.isfinite(shift) else ""
        dots = f" ({cycle} dot{'s' if cycle > 1 else ''})" if cycle > 0 else ""
        legend.append(Patch(facecolor=colour,
                            label=f"pair {pair}{dots}: {int(row['obs_stations'])} obs. / "
                                  f"{int(row['fcst_stations'])} fcst. stations{shift_text}"))

    lats = np.concatenate([obs["lat"].to_numpy(), fcst["lat"].to_numpy()]).astype(np.float64)
    lats = lats[np.isfinite(lats)]
    drawn = False
    if geo:
        coastline = _coastline_file() if basemap is None else None
        if coastline is not None:
            import cartopy.crs as ccrs
            from cartopy.io.shapereader import Reader
            ax.add_geometries(Reader(coastline).geometries(), ccrs.PlateCarree(),
                              facecolor="none", edgecolor="0.55", linewidth=0.6, zorder=1)
            drawn = True
        ax.gridlines(draw_labels=True, color="0.85")
    else:
        mean_lat = float(np.clip(lats.mean(), -80.0, 80.0)) if lats.size else 0.0
        ax.set_aspect(1.0 / math.cos(math.radians(mean_lat)), adjustable="datalim")
        ax.grid(True, color="0.85", zorder=0)
        ax.set_xlabel("longitude (degrees east)")
        ax.set_ylabel("latitude (degrees north)")
    ax.autoscale_view()

    limits = [lower for lower, _ in precipitation_scale()]
    scale = ScalarMappable(norm=BoundaryNorm(limits + [limits[-1] * 1.6], len(limits)),
                           cmap=ListedColormap([colour for _, colour in precipitation_scale()]))
    bar = ax.figure.colorbar(scale, ax=ax, orientation="horizontal", fraction=0.04, pad=0.1,
                             shrink=0.7, ticks=limits)
    bar.ax.set_xticklabels([f"{v:g}" for v in limits])
    bar.set_label("station amount (mm); grey: station of an unmatched object")

    # Numbers last, once the axes' limits and place are known, so that the nudging sees the
    # page as drawn.
    ax.apply_aspect()
    absence = None if drawn else _draw_basemap(ax, basemap)
    placed = []
    for pair, (x, y), forecast in centres:
        ax.plot([x], [y], marker="+", ms=7, mew=1.6, color=INK, zorder=6, path_effects=_halo(4),
                gid=f"{'fcst' if forecast else 'obs'}-centre-{pair}")
        dx, dy = _label_offset(x, y, len(str(pair)), placed, forecast, ax)
        ax.annotate(str(pair), (x, y), xytext=(dx, dy), textcoords="offset points",
                    color=INK, fontsize=11, fontweight="bold", zorder=7,
                    path_effects=_halo(3), gid=f"pair-label-{pair}")

    def real(value):
        return "none" if value is None else str(np.float32(value))  # shortest float32 form

    sources, s = result.sources, result.settings
    ax.set_title(f"Observed {_file_name(sources['obs'])} vs forecast "
                 f"{_file_name(sources['fcst'])}\n"
                 f"threshold > {real(s['threshold'])} (missing {real(s['missing'])}), "
                 f"merge rates {real(s['merge_rate_obs'])} / {real(s['merge_rate_fcst'])}, "
                 f"min rate {real(s['min_rate'])}, radius {real(s['radius'])}", fontsize=10)
    if absence is not None:
        ax.text(0.01, 0.01, "no basemap: coastlines and borders are not drawn"
                + (f" ({absence})" if absence else ""),
                transform=ax.transAxes, fontsize=8, style="italic", color="0.3", zorder=8,
                gid="no-basemap")
    ax.legend(handles=legend, loc="upper left", bbox_to_anchor=(1.02, 1.0), fontsize=8,
              frameon=False)
    return ax
