"""plot(): the map of a case draws what the SVG map draws."""

import pytest

pytest.importorskip("numpy")
pytest.importorskip("pandas")
matplotlib = pytest.importorskip("matplotlib")
matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import rainobj  # noqa: E402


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
    first = next(c for c in ax.collections if c.get_gid() == "obs-stations-1")
    assert matplotlib.colors.to_hex(first.get_facecolor()[0]) == "#1f77b4"
    ellipse = next(p for p in ax.patches if p.get_gid() == "obs-ellipse-1")
    assert matplotlib.colors.to_hex(ellipse.get_edgecolor()) == "#1f77b4"
    assert ellipse.width == pytest.approx(float(pairs.loc[0, "obs_major_axis"]))

    ax.figure.savefig(tmp_path / "map.png")
    assert (tmp_path / "map.png").stat().st_size > 10000
    plt.close(ax.figure)


def test_map_on_given_axes_and_without_pairs(sample_paths):
    figure, ax = plt.subplots()
    result = rainobj.verify(*sample_paths, threshold=1000.0)
    assert rainobj.plot(result, ax=ax) is ax
    assert result.npair == 0 and not ax.patches
    plt.close(figure)
