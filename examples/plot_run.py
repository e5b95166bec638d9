#!/usr/bin/env python3
"""Pictures of a run: the routed discharge beside the observed one (linear
and logarithmic axes) and a map of one binary grid.

    python3 plot_run.py RUN [--discharge FILE] [--observed FILE]
                            [--outlets A,B] [--grid FILE] [--out FOLDER]

RUN is the folder the run was started in. The routed discharge is
RUN/qgko.stat or RUN/out/qgko.stat unless --discharge names it; the
observed discharge (a table of year, month, day, hour and one column per
outlet, in the order of the routed columns; zero or negative values are
missing) is drawn when --observed names it. --outlets draws only the
outlets it names (the routed columns' names, e.g. 2), every outlet by
default. --grid names a binary grid to
map (relative names are taken in RUN). The pictures are written into
--out (RUN by default) as discharge.png and <grid>.png; their paths are
printed. Needs numpy and matplotlib (Debian: python3-numpy,
python3-matplotlib); without them the script ends with status 3.
"""
import argparse
import datetime
import os
import struct
import sys

try:
    import numpy as np
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
except ImportError as missing:
    print("plot_run.py needs numpy and matplotlib (%s); on Debian: "
          "apt-get install python3-numpy python3-matplotlib" % missing, file=sys.stderr)
    sys.exit(3)


def step_time(year, month, day, hour):
    # Hour 24 ends a day: it is the next day's midnight.
    return datetime.datetime(int(year), int(month), int(day)) + datetime.timedelta(hours=int(hour))


def read_routed(path):
    """Column names, the unit line and the dated rows of a routed-discharge
    statistic, up to its fit block."""
    with open(path) as f:
        lines = f.read().splitlines()
    if len(lines) < 3:
        raise ValueError("%s has no rows (fewer than its three header lines)" % path)
    names = [n.strip('"') for n in lines[0].split("\t")[4:]]
    title = lines[1]
    times, rows = [], []
    for line in lines[3:]:
        if line.startswith("-"):
            break  # the fit block follows
        parts = line.split()
        if len(parts) < 4 + len(names):
            continue
        times.append(step_time(*parts[:4]))
        rows.append([float(v) for v in parts[4:4 + len(names)]])
    return names, title, times, np.array(rows, dtype=float).reshape(len(rows), len(names))


def read_observed(path, count):
    """Dated rows of an observed-discharge table: header lines until the
    first line that starts with a digit; missing values become NaN."""
    times, rows = [], []
    with open(path) as f:
        started = False
        for line in f:
            parts = line.split()
            if not started:
                if not parts or not parts[0][0].isdigit():
                    continue
                started = True
            if len(parts) < 4 + count:
                continue
            year = int(parts[0])
            times.append(step_time(year + 1900 if year < 100 else year, *parts[1:4]))
            rows.append([float(v) for v in parts[4:4 + count]])
    values = np.array(rows, dtype=float).reshape(len(rows), count)
    values[values <= 0] = np.nan
    return times, values


def read_grid(path):
    """Header and values (NaN outside the catchment) of a binary grid: twelve
    little-endian 32-bit floats, then nrows rows of ncols floats, north first."""
    with open(path, "rb") as f:
        header = struct.unpack("<12f", f.read(48))
        ncols, nrows, nodata = int(header[0]), int(header[1]), header[5]
        values = np.frombuffer(f.read(4 * ncols * nrows), dtype="<f4")
    if values.size != ncols * nrows:
        raise ValueError("%s is shorter than its header says (%d x %d cells)" % (path, ncols, nrows))
    grid = values.reshape(nrows, ncols).astype(float)
    grid[grid == nodata] = np.nan
    return header, grid


def plot_discharge(routed, observed, outlets, path):
    names, title, times, values = routed
    figure, axes = plt.subplots(2, 1, figsize=(11, 7), sharex=True)
    for k, name in enumerate(names):
        if outlets and name not in outlets:
            continue
        for axis in axes:
            line, = axis.plot(times, values[:, k], lw=1, label="routed, outlet of %s" % name)
            if observed is not None:
                o_times, o_values = observed
                axis.plot(o_times, o_values[:, k], lw=0.8, ls="--", color=line.get_color(),
                          label="observed, outlet of %s" % name)
    unit = title.split("_submodel")[0]
    axes[0].set_ylabel(unit)
    axes[1].set_ylabel(unit + " (log)")
    shown = [k for k, name in enumerate(names) if not outlets or name in outlets]
    positive = values[:, shown][values[:, shown] > 0]
    if positive.size:
        axes[1].set_yscale("log")
    axes[0].legend(fontsize="small")
    axes[0].set_title("routed discharge")
    if times:
        axes[1].set_xlim(times[0], times[-1])
    figure.tight_layout()
    figure.savefig(path, dpi=100)
    plt.close(figure)


def plot_grid(grid_path, path):
    header, grid = read_grid(grid_path)
    ncols, nrows, xll, yll, cellsize = header[0], header[1], header[2], header[3], header[4]
    figure, axis = plt.subplots(figsize=(8, 6))
    extent = (xll, xll + ncols * cellsize, yll, yll + nrows * cellsize)
    image = axis.imshow(grid, extent=extent, origin="upper", cmap="viridis")
    figure.colorbar(image, ax=axis, label=os.path.basename(grid_path))
    axis.set_title("%s (catchment mean %.4g)" % (os.path.basename(grid_path), np.nanmean(grid)))
    axis.set_xlabel("x (m)")
    axis.set_ylabel("y (m)")
    figure.tight_layout()
    figure.savefig(path, dpi=100)
    plt.close(figure)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("run", help="the folder the run was started in")
    parser.add_argument("--discharge", help="routed-discharge statistic (default: qgko.stat)")
    parser.add_argument("--observed", help="observed-discharge table")
    parser.add_argument("--outlets", help="the outlets to draw, by name, comma-separated "
                        "(default: all)")
    parser.add_argument("--grid", help="binary grid to map")
    parser.add_argument("--out", help="folder for the pictures (default: the run folder)")
    a = parser.parse_args()

    def in_run(name):
        return name if os.path.isabs(name) else os.path.join(a.run, name)

    out = a.out or a.run
    os.makedirs(out, exist_ok=True)
    discharge = in_run(a.discharge) if a.discharge else next(
        (p for p in (in_run("qgko.stat"), in_run("out/qgko.stat")) if os.path.exists(p)), None)
    written = []
    try:
        if discharge is None:
            raise ValueError("no qgko.stat in %s or its out/ folder: name the routed discharge "
                             "with --discharge" % a.run)
        routed = read_routed(discharge)
        observed = read_observed(in_run(a.observed), len(routed[0])) if a.observed else None
        outlets = [o.strip() for o in a.outlets.split(",")] if a.outlets else []
        unknown = [o for o in outlets if o not in routed[0]]
        if unknown:
            raise ValueError("%s has no outlet %s (its outlets: %s)"
                             % (discharge, ", ".join(unknown), ", ".join(routed[0])))
        written.append(os.path.join(out, "discharge.png"))
        plot_discharge(routed, observed, outlets, written[-1])
        if a.grid:
            base = os.path.basename(a.grid).replace(".", "_")
            written.append(os.path.join(out, base + ".png"))
            plot_grid(in_run(a.grid), written[-1])
    except (OSError, ValueError) as failure:
        print("plot_run.py: %s" % failure, file=sys.stderr)
        return 1
    for path in written:
        print(path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
