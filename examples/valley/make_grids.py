#!/usr/bin/env python3
"""Builds the grids of the valley example catchment.

A mountain valley of 60 x 50 cells of 100 m: the main river runs from its
source in the north (about 900 m) to the outlet at the south edge (350 m),
hillslopes rise on both sides to the catchment divide (up to about 1050 m),
and eight side valleys join the main valley. The zone grid is derived from the elevation model by
D8 flow directions: the catchment is every cell that drains to the outlet
cell, and the three subbasins are the areas that drain to two gauges on the
main river (3 = headwater above the upper gauge, 2 = between the gauges,
1 = below the lower gauge down to the outlet). Land use, soil types and the
start albedo follow from the position of a cell in the valley. The soil
model's grids follow from the drainage too: its subbasins are the zones,
the topographic index is ln(a / tan(slope)) with the upslope area a per
metre of contour, and the flow time of a cell is its travel time along the
D8 path to the outlet of its subbasin (0.1 m/s on the hillslopes, 1 m/s in
the channels).

Everything is computed from fixed formulas and a fixed hash, so running the
script again gives the same files. Only the standard library is used.
Rows and columns in this script count from 0 at the north-west corner.

    python3 make_grids.py [output directory]   (default: this script's folder)
"""

import heapq
import math
import os
import sys

NCOLS = 60
NROWS = 50
XLLCORNER = 3600000
YLLCORNER = 5650000
CELLSIZE = 100
NODATA = -9999

SOURCE_ROW = 4           # first row of the main river
OUTLET_ELEV = 353.0      # valley floor at the outlet (m)
CHANNEL_DEPTH = 3.0      # river bed below the valley floor (m)
SOURCE_ELEV = 900.0      # valley floor at the source (m)

# Gauges on the main river that close the upper and the middle subbasin:
# the first river cell in or below this row. Both sit just above a
# confluence, so the subbasin borders follow the spurs between side valleys.
UPPER_GAUGE_ROW = 23
LOWER_GAUGE_ROW = 36

# Side valleys: (confluence row, side -1 west / +1 east, length as a share
# of the distance to the divide, rows gained northwards per cell away from
# the river, steepness of the valley sides in m per cell).
TRIBUTARIES = [
    (9, -1, 0.80, 0.25, 22.0),
    (13, +1, 0.85, 0.30, 22.0),
    (18, -1, 0.85, 0.25, 22.0),
    (22, +1, 0.85, 0.30, 22.0),
    (27, -1, 0.85, 0.25, 22.0),
    (31, +1, 0.85, 0.25, 22.0),
    (36, -1, 0.80, 0.20, 22.0),
    (40, +1, 0.75, 0.20, 22.0),
]


def hash_unit(i, j, seed):
    """Deterministic pseudo-random number in [-1, 1] for cell (i, j)."""
    h = (i * 73856093) ^ (j * 19349663) ^ (seed * 83492791)
    h &= 0xFFFFFFFF
    h ^= h >> 13
    h = (h * 0x5BD1E995) & 0xFFFFFFFF
    h ^= h >> 15
    return (h % 20001) / 10000.0 - 1.0


def smooth_noise(seed, passes=3):
    """Spatially correlated noise field in roughly [-1, 1]."""
    f = [[hash_unit(i, j, seed) for j in range(NCOLS)] for i in range(NROWS)]
    for _ in range(passes):
        g = [[0.0] * NCOLS for _ in range(NROWS)]
        for i in range(NROWS):
            for j in range(NCOLS):
                s, n = 0.0, 0
                for di in (-1, 0, 1):
                    for dj in (-1, 0, 1):
                        a, b = i + di, j + dj
                        if 0 <= a < NROWS and 0 <= b < NCOLS:
                            s += f[a][b]
                            n += 1
                g[i][j] = s / n
        f = g
    # stretch back to about [-1, 1]
    m = max(abs(v) for row in f for v in row) or 1.0
    return [[v / m for v in row] for row in f]


# ---- valley geometry -------------------------------------------------------

def river_col(i):
    """Column of the main river (fractional) in row i: a gentle meander."""
    t = i / (NROWS - 1)
    return 29.5 + 3.0 * math.sin(2.0 * math.pi * 1.1 * t + 0.6) + 1.5 * t


def floor_elev(i):
    """Elevation of the valley floor in row i (m); rows above the source
    take the source elevation."""
    k = max(i, SOURCE_ROW)
    tt = (k - SOURCE_ROW) / (NROWS - 1 - SOURCE_ROW)
    return OUTLET_ELEV + (SOURCE_ELEV - OUTLET_ELEV) * (1.0 - tt) ** 1.8


def divide_halfwidth(i, side):
    """Distance (cells) from the river to the catchment divide, per side."""
    t = i / (NROWS - 1)
    if side < 0:
        w = (23.0 + 2.5 * math.sin(5.0 * t + 0.3) + 2.0 * math.sin(11.0 * t + 1.7)
             + 1.2 * math.sin(23.0 * t + 0.9))
    else:
        w = (22.0 + 3.0 * math.sin(4.2 * t + 2.1) + 1.5 * math.sin(13.0 * t)
             + 1.0 * math.sin(29.0 * t + 2.5))
    s = max(0.0, (t - 0.80) / 0.20)
    return w * (1.0 - 0.82 * s ** 1.3)


def ridge_elev(i):
    """Elevation of the catchment divide beside row i (m): the ridges fall
    more gently down the valley than the river does."""
    t = max(i, SOURCE_ROW) / (NROWS - 1)
    return 1080.0 - 520.0 * t ** 1.2


def relief(i):
    """Height of the divide above the valley floor (m)."""
    return ridge_elev(i) - floor_elev(i)


def floodplain_halfwidth(i):
    """Half-width of the flat valley bottom (cells); widens downstream."""
    t = i / (NROWS - 1)
    return 0.4 + 1.6 * t * t


def position(i, j):
    """Position of a cell in the valley.

    Returns (r, side, d): r = 0 on the river and 1 on the divide (greater
    outside), side = -1 west or +1 east of the river, d = distance to the
    river in cells."""
    xc = river_col(i)
    d = abs(j - xc)
    side = -1 if j < xc else 1
    w = divide_halfwidth(max(i, SOURCE_ROW), side)
    fp = floodplain_halfwidth(i)
    u = max(0.0, d - fp) / (w - fp)
    v = 0.0
    if i < SOURCE_ROW:
        v = (SOURCE_ROW - i) / 3.6   # valley head closes north of the source
    return math.sqrt(u * u + v * v), side, d


def tributary_floor(i, j):
    """Lowest elevation the side valleys give cell (i, j), or None when the
    cell lies beside none of them. Each side valley has a floor that rises
    from the main river at its confluence to the hillslope near the divide,
    and steep V-shaped sides."""
    best = None
    for row0, side, frac, rise, sides in TRIBUTARIES:
        x0 = river_col(row0)
        length = frac * divide_halfwidth(row0, side)
        tip_i = row0 - rise * length
        tip_j = x0 + side * length
        tip_r, _, _ = position(int(round(tip_i)), int(round(tip_j)))
        tip_z = floor_elev(row0) + relief(int(round(tip_i))) * min(tip_r, 1.0) ** 0.7
        # nearest point of the valley line (confluence -> tip)
        di, dj = tip_i - row0, tip_j - x0
        a = ((i - row0) * di + (j - x0) * dj) / (di * di + dj * dj)
        a = min(max(a, 0.0), 1.0)
        dist = math.hypot(i - (row0 + a * di), j - (x0 + a * dj))
        floor = floor_elev(row0) + (tip_z - floor_elev(row0)) * a ** 1.25
        z = floor + sides * dist
        if best is None or z < best:
            best = z
    return best


def build_dem():
    noise = smooth_noise(7)
    dem = [[0.0] * NCOLS for _ in range(NROWS)]
    for i in range(NROWS):
        zf = floor_elev(i)
        rel = relief(i)
        for j in range(NCOLS):
            r, side, d = position(i, j)
            fp = floodplain_halfwidth(i)
            if r <= 1.0:
                z = zf + rel * r ** 0.7
                zt = tributary_floor(i, j)
                if zt is not None and zt < z:
                    z = max(zt, zf)
                z += 6.0 * r * noise[i][j]
                if d < fp:
                    z = zf + 2.0 * d
                if i >= SOURCE_ROW and j == int(round(river_col(i))):
                    z = zf - CHANNEL_DEPTH   # the river bed
            else:
                # outside the divide the land falls away to neighbouring valleys
                w = divide_halfwidth(max(i, SOURCE_ROW), side)
                z = zf + rel - 14.0 * (r - 1.0) * w + 6.0 * noise[i][j]
            dem[i][j] = z
    return dem


# ---- hydrology on the grid -------------------------------------------------

NEIGHBOURS = [(-1, -1), (-1, 0), (-1, 1), (0, -1), (0, 1), (1, -1), (1, 0), (1, 1)]


def fill_depressions(dem_dm):
    """Priority-flood filling from the grid edges with a rise of 1 dm per
    cell, so that every inner cell has a lower neighbour. Works on integer
    decimetres."""
    z = [row[:] for row in dem_dm]
    seen = [[False] * NCOLS for _ in range(NROWS)]
    heap = []
    for i in range(NROWS):
        for j in range(NCOLS):
            if i in (0, NROWS - 1) or j in (0, NCOLS - 1):
                heapq.heappush(heap, (z[i][j], i, j))
                seen[i][j] = True
    while heap:
        zc, i, j = heapq.heappop(heap)
        for di, dj in NEIGHBOURS:
            a, b = i + di, j + dj
            if 0 <= a < NROWS and 0 <= b < NCOLS and not seen[a][b]:
                seen[a][b] = True
                if z[a][b] <= zc:
                    z[a][b] = zc + 1
                heapq.heappush(heap, (z[a][b], a, b))
    return z


def flow_directions(z):
    """D8: the steepest lower neighbour of every cell, None for a cell that
    drains off the grid."""
    fd = [[None] * NCOLS for _ in range(NROWS)]
    for i in range(NROWS):
        for j in range(NCOLS):
            best, target = 0.0, None
            if i in (0, NROWS - 1) or j in (0, NCOLS - 1):
                continue            # cells on the edge drain off the grid
            for di, dj in NEIGHBOURS:
                a, b = i + di, j + dj
                if 0 <= a < NROWS and 0 <= b < NCOLS:
                    drop = (z[i][j] - z[a][b]) / math.hypot(di, dj)
                    if drop > best:
                        best, target = drop, (a, b)
            fd[i][j] = target
    return fd


def drains_to(fd, cell, target, cache):
    """True when the flow path from cell passes target."""
    path = []
    c = cell
    while c is not None and c not in cache:
        if c == target:
            cache[c] = True
            break
        path.append(c)
        c = fd[c[0]][c[1]]
    result = cache.get(c, False) if c is not None else False
    for p in path:
        cache[p] = result
    return result


def upstream_mask(fd, target):
    """Cells whose flow passes target (target included)."""
    cache = {}
    return [[drains_to(fd, (i, j), target, cache) for j in range(NCOLS)]
            for i in range(NROWS)]


def lowest_col(z, i):
    """Column of the river in row i: the lowest cell near the centre line."""
    xc = int(round(river_col(i)))
    cols = range(max(0, xc - 3), min(NCOLS, xc + 4))
    return min(cols, key=lambda j: (z[i][j], abs(j - xc)))


def main_river(z, fd):
    """Cells of the main river from its source down to the outlet, the
    last cell before the flow leaves the grid."""
    c = (SOURCE_ROW, lowest_col(z, SOURCE_ROW))
    path = [c]
    while fd[c[0]][c[1]] is not None:
        c = fd[c[0]][c[1]]
        path.append(c)
    return path


def slope_percent(z, i, j):
    """Slope (percent) by central differences; z in decimetres."""
    def at(a, b):
        a = min(max(a, 0), NROWS - 1)
        b = min(max(b, 0), NCOLS - 1)
        return z[a][b] / 10.0
    dzdx = (at(i, j + 1) - at(i, j - 1)) / (2 * CELLSIZE)
    dzdy = (at(i - 1, j) - at(i + 1, j)) / (2 * CELLSIZE)
    return 100.0 * math.hypot(dzdx, dzdy)


# Flow velocities of the flow-time grid: overland flow on the hillslopes,
# channel flow from this many upslope cells on.
HILLSLOPE_VELOCITY = 0.1   # m/s
CHANNEL_VELOCITY = 1.0     # m/s
CHANNEL_CELLS = 25


def flow_accumulation(z, fd, catchment):
    """Number of catchment cells whose flow passes each cell (itself
    included). Flow runs strictly downhill on the filled elevation, so the
    cells are taken from the highest down."""
    acc = [[0] * NCOLS for _ in range(NROWS)]
    order = sorted(((z[i][j], i, j) for i in range(NROWS) for j in range(NCOLS)
                    if catchment[i][j]), reverse=True)
    for _, i, j in order:
        acc[i][j] += 1
        t = fd[i][j]
        if t is not None and catchment[t[0]][t[1]]:
            acc[t[0]][t[1]] += acc[i][j]
    return acc


def topographic_index(z, acc, i, j):
    """ln(a / tan(slope)): a = upslope area per unit contour width (m)."""
    a = acc[i][j] * CELLSIZE
    tan_slope = max(slope_percent(z, i, j) / 100.0, 0.001)
    return math.log(a / tan_slope)


def flow_times(z, fd, acc, zones):
    """Flow time (s) of every cell along its D8 path to the outlet of its
    subbasin, the last cell before the path leaves it (0 there)."""
    t = [[None] * NCOLS for _ in range(NROWS)]
    order = sorted((z[i][j], i, j) for i in range(NROWS) for j in range(NCOLS)
                   if zones[i][j] is not None)
    for _, i, j in order:
        n = fd[i][j]
        if n is None or zones[n[0]][n[1]] != zones[i][j]:
            t[i][j] = 0.0
            continue
        v = CHANNEL_VELOCITY if acc[i][j] >= CHANNEL_CELLS else HILLSLOPE_VELOCITY
        t[i][j] = t[n[0]][n[1]] + math.hypot(n[0] - i, n[1] - j) * CELLSIZE / v
    return t


# ---- output ----------------------------------------------------------------

def header():
    return ("ncols         %d\n"
            "nrows         %d\n"
            "xllcorner     %d\n"
            "yllcorner     %d\n"
            "cellsize      %d\n"
            "NODATA_value  %d\n"
            % (NCOLS, NROWS, XLLCORNER, YLLCORNER, CELLSIZE, NODATA))


def write_grid(path, values, fmt):
    with open(path, "w", newline="\n") as f:
        f.write(header())
        for row in values:
            f.write(" ".join(str(NODATA) if v is None else fmt % v for v in row))
            f.write("\n")


def main():
    outdir = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))

    raw = build_dem()
    dem_dm = [[int(round(v * 10.0)) for v in row] for row in raw]
    z = fill_depressions(dem_dm)
    fd = flow_directions(z)

    river = main_river(z, fd)
    outlet = river[-1]
    upper_gauge = next(c for c in river if c[0] >= UPPER_GAUGE_ROW)
    lower_gauge = next(c for c in river if c[0] >= LOWER_GAUGE_ROW)
    if outlet[0] != NROWS - 1:
        raise SystemExit("the main river does not leave the grid at the south edge")
    catchment = upstream_mask(fd, outlet)
    above_lower = upstream_mask(fd, lower_gauge)
    above_upper = upstream_mask(fd, upper_gauge)

    land_noise = smooth_noise(11, passes=2)
    soil_noise = smooth_noise(23, passes=2)

    zones, dem, landuse, soil, albedo = ([[None] * NCOLS for _ in range(NROWS)]
                                         for _ in range(5))
    for i in range(NROWS):
        t = i / (NROWS - 1)
        zf = floor_elev(i)
        for j in range(NCOLS):
            if not catchment[i][j]:
                continue
            if above_upper[i][j]:
                zones[i][j] = 3
            elif above_lower[i][j]:
                zones[i][j] = 2
            else:
                zones[i][j] = 1
            elev = z[i][j] / 10.0
            dem[i][j] = elev
            r, _, d = position(i, j)
            hrel = elev - zf
            fp = floodplain_halfwidth(i)

            # land use: forest on the upper slopes and in the headwater,
            # grassland below, villages and fields on the lower valley floor
            if (t > 0.45 and hrel < 35.0 + 12.0 * land_noise[i][j]
                    and d < 7.0 + 4.0 * t):
                lu = 3
            elif r > 0.42 + 0.14 * land_noise[i][j] or elev > 960.0:
                lu = 1
            else:
                lu = 2
            landuse[i][j] = lu
            albedo[i][j] = {1: 0.15, 2: 0.22, 3: 0.18}[lu]

            # soils: alluvium on the floodplain, shallow stony soils on the
            # steep upper slopes, loam elsewhere
            s = slope_percent(z, i, j)
            if t > 0.2 and (d <= fp + 0.6 or hrel < 6.0):
                so = 3
            elif s > 24.0 + 5.0 * soil_noise[i][j] or r > 0.72:
                so = 1
            else:
                so = 2
            soil[i][j] = so

    # the soil model's grids: its subbasins are the zones
    acc = flow_accumulation(z, fd, catchment)
    topo = [[topographic_index(z, acc, i, j) if zones[i][j] is not None else None
             for j in range(NCOLS)] for i in range(NROWS)]
    times = flow_times(z, fd, acc, zones)
    write_grid(os.path.join(outdir, "zonegrid_soilmodel.asc"), zones, "%d")
    write_grid(os.path.join(outdir, "topographic_faktor.asc"), topo, "%.3f")
    write_grid(os.path.join(outdir, "flow_times.asc"), times, "%.0f")

    write_grid(os.path.join(outdir, "dem.asc"), dem, "%.1f")
    write_grid(os.path.join(outdir, "zones.asc"), zones, "%d")
    write_grid(os.path.join(outdir, "landuse.asc"), landuse, "%d")
    write_grid(os.path.join(outdir, "soil.asc"), soil, "%d")
    write_grid(os.path.join(outdir, "albedo.asc"), albedo, "%.2f")

    # the glaciers of valley_glacier.cntrl: the headwater subbasin 3 is all
    # glacier, ice above its median elevation and firn below
    heights = sorted(dem[i][j] for i in range(NROWS) for j in range(NCOLS)
                     if zones[i][j] == 3)
    median = heights[len(heights) // 2]
    ice_firn = [[(1 if dem[i][j] > median else 2) if zones[i][j] == 3 else None
                 for j in range(NCOLS)] for i in range(NROWS)]
    write_grid(os.path.join(outdir, "ice_firn.asc"), ice_firn, "%d")
    print("outlet (row, col from 1):", outlet[0] + 1, outlet[1] + 1)
    print("upper gauge:", upper_gauge[0] + 1, upper_gauge[1] + 1,
          " lower gauge:", lower_gauge[0] + 1, lower_gauge[1] + 1)


if __name__ == "__main__":
    main()
