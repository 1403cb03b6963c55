"""plot(): the map of a case draws what the SVG map draws."""

import re
import subprocess

import pytest

pytest.importorskip("numpy")
pytest.importorskip("pandas")
matplotlib = pytest.importorskip("matplotlib")
matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import rainobj  # noqa: E402
from conftest import program  # noqa: E402


def drawn(ax, kind):
    return sorted(a.get_gid() for a in ax.get_children() if (a.get_gid() or "").startswith(kind))


def test_map_of_the_sample(sample_paths, tmp_path):
    result = rainobj.verify(*sample_paths, threshold=25.0, radius=0.5)
    pairs = result.pairs
    ax = rainobj.plot(result)
    # One ellipse per matched object of more than four stations, solid observed, dashed
    # forecast; an arrow per pair.
    for side, style in (("obs", "-"), ("fcst", "--")):
        shaped = pairs.loc[pairs[f"{side}_stations"] > 4, "pair"]
        assert drawn(ax, f"{side}-ellipse") == sorted(f"{side}-ellipse-{k}" for k in shaped)
        assert {p.get_linestyle() for p in ax.patches if p.get_gid().startswith(side)} == {style}
    assert 0 < len(shaped) < len(pairs)  # the case has objects without a shape
    arrows = [t for t in ax.texts if getattr(t, "arrow_patch", None) is not None]
    assert len(arrows) == result.npair

    # Every kept station once, coloured by its pair; unmatched objects grey.
    counted = sum(len(c.get_offsets()) for c in ax.collections
                  if (c.get_gid() or "").startswith("obs-stations"))
    assert counted == len(result.obs_objects)
    # Matched stations take their amount's class on the fixed scale, the SVG map's colours.
    first = next(c for c in ax.collections if c.get_gid() == "obs-stations-1")
    obs = result.obs_objects
    amounts = obs.loc[(obs["object_matched"] == 1) & obs["lon"].notna(), "precip"].to_numpy()
    scale = rainobj._core.precipitation_scale()
    expected = [[c for lower, c in scale if v >= lower][-1] for v in amounts]
    assert [matplotlib.colors.to_hex(c) for c in first.get_facecolor()] == expected
    assert len({matplotlib.colors.to_hex(c) for c in first.get_facecolor()}) > 1
    grey = next(c for c in ax.collections if c.get_gid() == "obs-stations-0")
    assert {matplotlib.colors.to_hex(c) for c in grey.get_facecolor()} == {"#9a9a9a"}
    ellipse = next(p for p in ax.patches if p.get_gid() == "obs-ellipse-1")
    assert matplotlib.colors.to_hex(ellipse.get_edgecolor()) == rainobj._core.pair_palette()[0]
    assert ellipse.width == pytest.approx(float(pairs.loc[0, "obs_major_axis"]))

    # Both numbers of every pair, dark over a white halo, and none on another.
    labels = [t for t in ax.texts if (t.get_gid() or "").startswith("pair-label")]
    assert sorted(t.get_text() for t in labels) == sorted(2 * [str(k) for k in pairs["pair"]])
    assert all(t.get_path_effects() for t in labels)
    assert all(a.arrow_patch.get_path_effects() for a in arrows)
    ax.figure.canvas.draw()
    boxes = [t.get_window_extent() for t in labels]
    assert not any(a.overlaps(b) for i, a in enumerate(boxes) for b in boxes[i + 1:])

    # The legend names every kind of mark; the title names files, not folders.
    entries = [t.get_text() for t in ax.get_legend().get_texts()]
    for wanted in ("observed station", "forecast station", "unmatched object",
                   "observed object", "forecast object", "shift of pair", "a centre of pair"):
        assert any(wanted in e for e in entries), wanted
    assert ax.get_title().startswith(f"Observed {sample_paths[0].name} vs forecast ")
    assert str(sample_paths[0].parent) not in ax.get_title()
    # The SVG map's coastlines and borders where GSHHG is installed, else a word that none is.
    present = rainobj._core.basemap(0, 360, -90, 90)["present"]
    assert any(t.get_gid() == "no-basemap" for t in ax.texts) == (not present)
    assert any(c.get_gid() == "coastlines" for c in ax.collections) == present

    ax.figure.savefig(tmp_path / "map.png")
    assert (tmp_path / "map.png").stat().st_size > 10000
    plt.close(ax.figure)


def test_map_on_given_axes_and_without_pairs(sample_paths):
    figure, ax = plt.subplots()
    result = rainobj.verify(*sample_paths, threshold=1000.0)
    assert rainobj.plot(result, ax=ax) is ax
    assert result.npair == 0 and not ax.patches
    plt.close(figure)


def test_the_colour_bar_is_the_svg_maps(tmp_path, sample_paths):
    """plot() and rainobj-verify's SVG draw one scale: the same limits and colours."""
    svg = tmp_path / "map.svg"
    subprocess.run([program("RAINOBJ_VERIFY"), "--obs", str(sample_paths[0]), "--fcst",
                    str(sample_paths[1]), "--stations", str(sample_paths[2]), "--out",
                    str(tmp_path), "--svg", str(svg), "--no-report"], check=True, timeout=120)
    text = svg.read_text()
    bar = text[text.index('<g class="colour-bar">'):]
    bar = bar[:bar.index("</g>")]
    svg_colours = re.findall(r'<rect [^>]*fill="(#[0-9a-f]{6})"', bar)
    svg_limits = [float(v) for v in re.findall(r'font-size="11">([0-9.]+)</text>', bar)]
    scale = rainobj._core.precipitation_scale()
    assert svg_colours == [c for _, c in scale]
    assert svg_limits == [lower for lower, _ in scale]

    ax = rainobj.plot(rainobj.verify(*sample_paths))
    bar = next(a for a in ax.figure.axes if a is not ax)
    assert [float(t) for t in bar.get_xticks()] == svg_limits
    mesh = next(c for c in bar.collections if c.get_cmap().N == len(scale))
    assert [matplotlib.colors.to_hex(c) for c in mesh.get_cmap().colors] == svg_colours
    plt.close(ax.figure)


def test_pair_colours_and_dots_are_the_svg_maps(tmp_path, sample_paths):
    """More pairs than colours: both maps take the palette again, with dots for each round."""
    svg = tmp_path / "map.svg"
    subprocess.run([program("RAINOBJ_VERIFY"), "--obs", str(sample_paths[0]), "--fcst",
                    str(sample_paths[1]), "--stations", str(sample_paths[2]), "--out",
                    str(tmp_path), "--svg", str(svg), "--no-report", "--threshold", "25",
                    "--radius", "0.5"], check=True, timeout=120)
    text = svg.read_text()
    result = rainobj.verify(*sample_paths, threshold=25.0, radius=0.5)
    palette = rainobj._core.pair_palette()
    pairs = result.pairs["pair"].tolist()
    assert len(pairs) > 2 * len(palette)
    swatches = re.findall(r'width="16" height="12" fill="(#[0-9a-f]{6})"', text)
    assert swatches == [palette[(k - 1) % len(palette)] for k in pairs]

    ax = rainobj.plot(result)
    for patch in ax.patches:
        side, pair = patch.get_gid().split("-ellipse-") if "-ellipse-" in patch.get_gid() else (
            None, None)
        if side is None:
            continue
        colour, cycle = rainobj._core.pair_style(int(pair))
        assert matplotlib.colors.to_hex(patch.get_edgecolor()) == colour
        assert (f"dots-{side}-{pair}" in drawn(ax, "dots")) == (cycle > 0)
    # One row of dots per outline of a later round, on either map.
    assert len(drawn(ax, "dots")) == text.count('class="pair-dots"') > 0
    plt.close(ax.figure)


def test_basemap_none_or_a_folder_without_the_files(sample_paths, tmp_path):
    result = rainobj.verify(*sample_paths)
    ax = rainobj.plot(result, basemap="none")
    note = next(t.get_text() for t in ax.texts if t.get_gid() == "no-basemap")
    assert note.endswith("(none asked for)")
    assert not any(c.get_gid() == "coastlines" for c in ax.collections)
    plt.close(ax.figure)
    with pytest.warns(rainobj.RunWarning, match=f"basemap folder {tmp_path} lacks the GSHHG "
                                                 "file binned_GSHHS_l.nc"):
        ax = rainobj.plot(result, basemap=tmp_path)
    assert any(t.get_gid() == "no-basemap" for t in ax.texts)
    plt.close(ax.figure)


def test_ensemble_map_shades_objects_on_the_svg_maps_scale(tmp_path, sample_paths):
    """plot(EnsembleResult) colours each observed object by its probability, on the scale and
    with the labels of rainobj-verify's ensemble SVG."""
    obs, fcst, stations = sample_paths
    svg = tmp_path / "map.svg"
    subprocess.run([program("RAINOBJ_VERIFY"), "--obs", str(obs), "--stations", str(stations),
                    "--fcst-member", str(fcst), "--fcst-member", str(obs), "--out",
                    str(tmp_path), "--svg", str(svg), "--no-report"], check=True, timeout=120)
    text = svg.read_text()
    bar = text[text.index('<g class="colour-bar">'):]
    bar = bar[:bar.index("</g>")]
    svg_colours = re.findall(r'<rect [^>]*fill="(#[0-9a-f]{6})"', bar)
    assert svg_colours == rainobj._core.probability_palette()
    svg_labels = re.findall(r'class="object-label" data-object="\d+">([^<]+)</text>', text)

    ensemble = rainobj.verify(obs, station_list=stations, members=[fcst, obs])
    probabilities = dict(zip(ensemble.objects["object"], ensemble.objects["probability"]))
    assert sorted(set(probabilities.values())) == [0.5, 1.0]
    ax = rainobj.plot(ensemble)
    palette = rainobj._core.probability_palette()
    shaded = 0
    for collection in ax.collections:
        gid = collection.get_gid() or ""
        if gid.startswith("obs-stations-"):
            p = probabilities[int(gid.rsplit("-", 1)[1])]
            expected = palette[min(int(p * 5), 4)]
            assert {matplotlib.colors.to_hex(c) for c in collection.get_facecolors()} == {expected}
            shaded += 1
    assert shaded == len(probabilities)
    labels = [a.get_text() for a in ax.texts if (a.get_gid() or "").startswith("object-label")]
    assert labels == svg_labels == [f"{k}: {p:.2f}" for k, p in sorted(probabilities.items())]
    bar = next(a for a in ax.figure.axes if a is not ax)
    assert [float(t) for t in bar.get_xticks()] == [0.0, 0.2, 0.4, 0.6, 0.8, 1.0]
    mesh = next(c for c in bar.collections if c.get_cmap().N == len(palette))
    assert [matplotlib.colors.to_hex(c) for c in mesh.get_cmap().colors] == svg_colours
    plt.close(ax.figure)
