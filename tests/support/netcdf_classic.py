"""A NetCDF classic file written by hand, for tests that read one where no NetCDF writer is
installed: `python3 netcdf_classic.py FILE` writes a 0.5-degree field tp (mm) over 70-140 E,
15-55 N that covers the sample's stations, with heavy rain around (116 E, 31 N)."""

import math
import struct
import sys


def netcdf_classic(lon, lat, values):
    """A NetCDF classic file (format 1) of one float field tp(lat, lon) in mm, written by hand
    so that the test needs no NetCDF writer."""

    def name(text):
        raw = text.encode()
        return struct.pack(">i", len(raw)) + raw + b"\0" * (-len(raw) % 4)

    def units(text):
        raw = text.encode()
        return (struct.pack(">ii", 0x0C, 1) + name("units") + struct.pack(">ii", 2, len(raw))
                + raw + b"\0" * (-len(raw) % 4))

    variables = [("lat", [0], 6, "degrees_north", struct.pack(f">{len(lat)}d", *lat)),
                 ("lon", [1], 6, "degrees_east", struct.pack(f">{len(lon)}d", *lon)),
                 ("tp", [0, 1], 5, "mm", struct.pack(f">{len(values)}f", *values))]
    dims = (struct.pack(">ii", 0x0A, 2) + name("lat") + struct.pack(">i", len(lat))
            + name("lon") + struct.pack(">i", len(lon)))

    def header(begins):
        out = b"CDF\x01" + struct.pack(">i", 0) + dims + struct.pack(">ii", 0, 0)
        out += struct.pack(">ii", 0x0B, len(variables))
        for (var, dimids, kind, unit, data), begin in zip(variables, begins):
            out += name(var) + struct.pack(">i", len(dimids))
            out += b"".join(struct.pack(">i", d) for d in dimids)
            out += units(unit) + struct.pack(">iii", kind, len(data) + (-len(data) % 4), begin)
        return out

    size = len(header([0] * len(variables)))
    begins, offset = [], size
    for variable in variables:
        begins.append(offset)
        offset += len(variable[4]) + (-len(variable[4]) % 4)
    return header(begins) + b"".join(v[4] + b"\0" * (-len(v[4]) % 4) for v in variables)


def sample_field():
    lon = [70.0 + 0.5 * i for i in range(141)]
    lat = [15.0 + 0.5 * j for j in range(81)]
    values = [120.0 * math.exp(-((y - 31.0) ** 2 + (x - 116.0) ** 2) / 8.0)
              for y in lat for x in lon]
    return lon, lat, values


if __name__ == "__main__":
    with open(sys.argv[1], "wb") as out:
        out.write(netcdf_classic(*sample_field()))
