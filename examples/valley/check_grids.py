#!/usr/bin/env python3
"""Checks the grids of the valley example.

- every grid has the same six header lines;
- a cell is inside the domain in every grid exactly where the zone grid
  holds a value (nodata everywhere else);
- zone, land-use and soil codes are 1, 2 or 3, albedo lies in 0..1;
- the soil model's subbasins are the zones, flow times are not negative;
- every subbasin is one connected area and the catchment reaches the
  south edge at the outlet.
Prints the number of domain cells and the cells per zone; exits with 1 on
the first failed check.

    python3 check_grids.py [directory]   (default: this script's folder)
"""

import os
import sys

GRIDS = ["zones.asc", "dem.asc", "landuse.asc", "soil.asc", "albedo.asc",
         "zonegrid_soilmodel.asc", "topographic_faktor.asc", "flow_times.asc"]


def read_grid(path):
    with open(path) as f:
        lines = f.read().split("\n")
    header = lines[:6]
    keys = [h.split()[0].lower() for h in header]
    if keys != ["ncols", "nrows", "xllcorner", "yllcorner", "cellsize", "nodata_value"]:
        fail("%s: unexpected header keys %s" % (path, keys))
    ncols, nrows = int(header[0].split()[1]), int(header[1].split()[1])
    nodata = float(header[5].split()[1])
    rows = [l.split() for l in lines[6:] if l.strip()]
    if len(rows) != nrows or any(len(r) != ncols for r in rows):
        fail("%s: data is not %d rows of %d values" % (path, nrows, ncols))
    values = [[None if float(v) == nodata else float(v) for v in r] for r in rows]
    return header, values, rows


def fail(message):
    print("FAILED:", message)
    sys.exit(1)


def components(cells):
    """Number of 4-connected and of 8-connected pieces of a set of cells."""
    def count(neigh):
        left, pieces = set(cells), 0
        while left:
            pieces += 1
            stack = [left.pop()]
            while stack:
                i, j = stack.pop()
                for di, dj in neigh:
                    c = (i + di, j + dj)
                    if c in left:
                        left.remove(c)
                        stack.append(c)
        return pieces
    four = [(-1, 0), (1, 0), (0, -1), (0, 1)]
    eight = four + [(-1, -1), (-1, 1), (1, -1), (1, 1)]
    return count(four), count(eight)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    grids = {name: read_grid(os.path.join(folder, name)) for name in GRIDS}

    ref_header = grids["zones.asc"][0]
    for name, (header, _, _) in grids.items():
        if header != ref_header:
            fail("%s: header differs from zones.asc" % name)

    zones = grids["zones.asc"][1]
    nrows, ncols = len(zones), len(zones[0])
    domain = {(i, j) for i in range(nrows) for j in range(ncols) if zones[i][j] is not None}
    for name, (_, values, _) in grids.items():
        cells = {(i, j) for i in range(nrows) for j in range(ncols) if values[i][j] is not None}
        if cells != domain:
            fail("%s: %d cells differ from the zone grid's domain"
                 % (name, len(cells ^ domain)))

    for name in ["zones.asc", "landuse.asc", "soil.asc"]:
        _, values, text = grids[name]
        for i, j in domain:
            if values[i][j] not in (1.0, 2.0, 3.0) or "." in text[i][j]:
                fail("%s: code %s at row %d, column %d" % (name, text[i][j], i + 1, j + 1))
    for i, j in domain:
        a = grids["albedo.asc"][1][i][j]
        if not 0.0 < a < 1.0:
            fail("albedo.asc: %s at row %d, column %d" % (a, i + 1, j + 1))
        if len(grids["dem.asc"][2][i][j].split(".")[-1]) != 1:
            fail("dem.asc: value %s without one decimal" % grids["dem.asc"][2][i][j])

    for i, j in domain:
        if grids["zonegrid_soilmodel.asc"][1][i][j] != zones[i][j]:
            fail("zonegrid_soilmodel.asc differs from the zones at row %d, column %d"
                 % (i + 1, j + 1))
        if grids["flow_times.asc"][1][i][j] < 0:
            fail("flow_times.asc: negative at row %d, column %d" % (i + 1, j + 1))
    topo = [grids["topographic_faktor.asc"][1][i][j] for i, j in domain]
    times = [grids["flow_times.asc"][1][i][j] for i, j in domain]
    print("topographic index: %.2f .. %.2f, flow times: %.0f .. %.0f s"
          % (min(topo), max(topo), min(times), max(times)))

    print("grid: %d columns x %d rows, %s" % (ncols, nrows,
          ", ".join(" ".join(h.split()) for h in ref_header[2:])))
    print("domain cells: %d (%.2f km2)" % (len(domain),
          len(domain) * float(ref_header[4].split()[1]) ** 2 / 1e6))
    for code in (1, 2, 3):
        cells = [c for c in domain if zones[c[0]][c[1]] == code]
        four, eight = components(cells)
        if eight != 1:
            fail("zone %d falls into %d separate pieces" % (code, eight))
        print("zone %d: %4d cells, %d piece(s) 4-connected, %d 8-connected"
              % (code, len(cells), four, eight))
    for name, label in [("landuse.asc", "land use"), ("soil.asc", "soil")]:
        values = grids[name][1]
        counts = {k: sum(1 for c in domain if values[c[0]][c[1]] == k) for k in (1, 2, 3)}
        print("%s: %s" % (label, ", ".join("%d: %d" % kv for kv in counts.items())))
    dem = grids["dem.asc"][1]
    elev = [dem[i][j] for i, j in domain]
    print("elevation: %.1f .. %.1f m" % (min(elev), max(elev)))

    south = [j for j in range(ncols) if zones[nrows - 1][j] is not None]
    if not south:
        fail("the catchment does not reach the south edge")
    outlet = min(south, key=lambda j: dem[nrows - 1][j])
    if zones[nrows - 1][outlet] != 1:
        fail("the outlet cell is not in zone 1")
    for i in range(nrows - 1):
        if zones[i][0] is not None or zones[i][ncols - 1] is not None:
            fail("the catchment touches the west or east edge in row %d" % (i + 1))
    if any(v is not None for v in zones[0]):
        fail("the catchment touches the north edge")
    print("outlet: row %d, column %d, %.1f m" % (nrows, outlet + 1, dem[nrows - 1][outlet]))
    print("all checks passed")


if __name__ == "__main__":
    main()
