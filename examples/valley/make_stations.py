#!/usr/bin/env python3
"""Builds the daily 1995 station files of the valley example catchment.

Seven meteorological variables, one record per day at hour 24 (the time
stamp marks the end of the day, so min_to_int_end is 0):

    temperature.dat        air temperature (degC)
    precipitation.dat      precipitation (mm per day)
    air_humidity.dat       relative air humidity (fraction 0..1)
    vapor_pressure.dat     vapour pressure (hPa)
    wind_speed.dat         wind speed (m/s)
    global_radiation.dat   global radiation (Wh/m2 per day)
    sunshine_duration.dat  relative sunshine duration (fraction 0..1)

and temperature.reg, the altitude regression of the temperature for
methods 2 and 3: per day the straight line over altitude that fits the
valid values of the climate stations best, in the text form of a
regression file.

The first four come from seven climate stations at sites in and around the
valley; wind speed, global radiation and sunshine duration from a regular
mesh of 4 x 3 virtual stations 2 km apart that covers the catchment. A few
values are missing (-9999), as in real records: station 5 of the
precipitation in the first week of March, station 2 of the temperature,
humidity and vapour pressure on 10 and 11 August.

Layout of a station file: line 1 a heading, lines 2, 3 and 4 four date
headings and then the altitude, x and y of every station, line 5 the
station names, then one line per day: year, month, day, hour and one value
per station.

Everything follows from fixed formulas and a fixed hash, so running the
script again gives the same files. Only the standard library is used.

    python3 make_stations.py [output directory]   (default: this script's folder)
"""

import math
import os
import sys

# Climate stations: name, x, y (m), altitude (m a.s.l.).
STATIONS = [
    ("Talmuende", 3603050, 5650150, 352),
    ("Unterdorf", 3602650, 5651450, 405),
    ("Mitteldorf", 3603150, 5652650, 520),
    ("Hochwiese", 3601450, 5653050, 760),
    ("Quellhang", 3603250, 5654550, 890),
    ("Ostgrat", 3605350, 5653550, 1010),
    ("Westkamm", 3600450, 5651950, 930),
]

# The regular mesh: 4 columns x 3 rows, 2 km apart, from the south-west
# corner below; altitudes of the mesh points as a smooth valley surface.
MESH_X0, MESH_Y0, MESH_STEP = 3600000, 5650000, 2000


def mesh_points():
    points = []
    for r in range(3):
        for c in range(4):
            x = MESH_X0 + c * MESH_STEP
            y = MESH_Y0 + r * MESH_STEP + 500
            across = abs(x - 3603000) / 3000.0
            altitude = 380 + 110 * r + 420 * across * across
            points.append(("m%d%d" % (r, c), x, y, round(altitude)))
    return points


DAYS_PER_MONTH = [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31]


def days_1995():
    doy = 0
    for month, n in enumerate(DAYS_PER_MONTH, start=1):
        for day in range(1, n + 1):
            doy += 1
            yield doy, month, day


def hash_unit(a, b, seed):
    """Deterministic pseudo-random number in [0, 1)."""
    v = (a * 73856093) ^ (b * 19349663) ^ (seed * 83492791)
    v = (v * 2654435761) & 0xFFFFFFFF
    v ^= v >> 15
    v = (v * 2246822519) & 0xFFFFFFFF
    v ^= v >> 13
    return (v & 0xFFFFFF) / float(0x1000000)


def weather(doy):
    """Regional weather of a day: temperature anomaly, cloudiness, wetness."""
    # Slowly changing anomalies from a few overlaid waves and a daily hash.
    anomaly = (2.5 * math.sin(doy / 5.3) + 1.5 * math.sin(doy / 2.1 + 1.0)
               + 2.0 * (hash_unit(doy, 0, 1) - 0.5))
    cloud = min(1.0, max(0.0, 0.55 + 0.35 * math.sin(doy / 3.7 + 2.0)
                         + 0.3 * (hash_unit(doy, 0, 2) - 0.5)))
    return anomaly, cloud


def temperature(doy, altitude, station):
    anomaly, cloud = weather(doy)
    seasonal = 8.5 - 9.5 * math.cos(2 * math.pi * (doy - 20) / 365.0)
    local = 0.6 * (hash_unit(doy, station, 3) - 0.5)
    return seasonal + anomaly - 1.5 * (cloud - 0.5) - 0.0065 * (altitude - 350) + local


def precipitation(doy, altitude, station):
    _, cloud = weather(doy)
    if cloud < 0.55:
        return 0.0
    wet = (cloud - 0.55) / 0.45
    amount = -math.log(1.0 - 0.98 * hash_unit(doy, 0, 4)) * 9.0 * wet
    local = 0.8 + 0.4 * hash_unit(doy, station, 5)
    return amount * local * (1 + 0.0008 * (altitude - 350))


def saturation_vapor_pressure(t):
    return 6.108 * math.exp(17.27 * t / (t + 237.3))


def humidity(doy, altitude, station):
    _, cloud = weather(doy)
    rh = 0.55 + 0.35 * cloud + 0.05 * (hash_unit(doy, station, 6) - 0.5) + 0.00005 * (altitude - 350)
    return min(1.0, max(0.2, rh))


def extraterrestrial(doy, latitude=51.0):
    """Daily extraterrestrial radiation on a level surface (Wh/m2)."""
    phi = math.radians(latitude)
    dr = 1 + 0.033 * math.cos(2 * math.pi * doy / 365.0)
    delta = 0.409 * math.sin(2 * math.pi * doy / 365.0 - 1.39)
    ws = math.acos(-math.tan(phi) * math.tan(delta))
    mj = (24 * 60 / math.pi * 0.0820 * dr
          * (ws * math.sin(phi) * math.sin(delta) + math.cos(phi) * math.cos(delta) * math.sin(ws)))
    return mj / 0.0036  # MJ/m2 -> Wh/m2


def sunshine(doy, station):
    _, cloud = weather(doy)
    s = 1.0 - cloud + 0.08 * (hash_unit(doy, station, 7) - 0.5)
    return min(1.0, max(0.0, s))


def wind(doy, altitude, station):
    _, cloud = weather(doy)
    v = 1.6 + 2.2 * cloud + 0.9 * hash_unit(doy, station, 8) + 0.0025 * (altitude - 350)
    return v


def write(path, title, stations, values, digits):
    """values(doy, month, day, index, altitude) -> value or None (missing)."""
    with open(path, "w", newline="\n") as f:
        f.write(title + "\n")
        for k in (3, 1, 2):
            f.write("YY MM DD HH " + " ".join(str(s[k]) for s in stations) + "\n")
        f.write("YY MM DD HH " + " ".join(s[0] for s in stations) + "\n")
        for doy, month, day in days_1995():
            items = []
            for i, s in enumerate(stations, start=1):
                v = values(doy, month, day, i, s[3])
                items.append("-9999" if v is None else "%.*f" % (digits, v))
            f.write("1995 %d %d 24 %s\n" % (month, day, " ".join(items)))


def write_regression(path, stations, values):
    """One line per day: the least-squares line of values over altitude.

    The text form begins with the letters "jr", any character and "mo";
    then every line holds year, month, day, hour and a1 b1 h1 a2 b2 h2 a3
    b3 c0 cx cy. The line holds for every altitude here: zone 1 lies below
    h1 = 0 and zone 3 above h2 = 5000, both with the same line, and c0 =
    -9999 (below -L) switches the trend plane off.
    """
    with open(path, "w", newline="\n") as f:
        f.write("jr mo dy hr  a1 b1 h1 a2 b2 h2 a3 b3 c0 cx cy"
                "  (temperature over altitude, daily 1995)\n")
        for doy, month, day in days_1995():
            points = []
            for i, s in enumerate(stations, start=1):
                v = values(doy, month, day, i, s[3])
                if v is not None:
                    points.append((s[3], round(v, 1)))
            n = len(points)
            sz = sum(z for z, _ in points)
            sy = sum(y for _, y in points)
            szz = sum(z * z for z, _ in points)
            szy = sum(z * y for z, y in points)
            b = (n * szy - sz * sy) / (n * szz - sz * sz)
            a = (sy - b * sz) / n
            line = "%.4f %.7f 0 %.4f %.7f 5000 %.4f %.7f -9999 0 0" % (a, b, a, b, a, b)
            f.write("1995 %d %d 24 %s\n" % (month, day, line))


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    mesh = mesh_points()

    def gap_august(month, day, i):
        return i == 2 and month == 8 and day in (10, 11)

    def temp(doy, month, day, i, alt):
        return None if gap_august(month, day, i) else temperature(doy, alt, i)

    def rain(doy, month, day, i, alt):
        return None if (i == 5 and month == 3 and day <= 7) else precipitation(doy, alt, i)

    def rh(doy, month, day, i, alt):
        return None if gap_august(month, day, i) else humidity(doy, alt, i)

    def vapor(doy, month, day, i, alt):
        if gap_august(month, day, i):
            return None
        return humidity(doy, alt, i) * saturation_vapor_pressure(temperature(doy, alt, i))

    def sun(doy, month, day, i, alt):
        return sunshine(doy, i)

    def radiation(doy, month, day, i, alt):
        return extraterrestrial(doy) * (0.25 + 0.5 * sunshine(doy, i)) * (1 + 0.00002 * (alt - 350))

    def wind_speed(doy, month, day, i, alt):
        return wind(doy, alt, i)

    files = [
        ("temperature.dat", "air temperature (degC), daily means 1995, climate stations",
         STATIONS, temp, 1),
        ("precipitation.dat", "precipitation (mm per day) 1995, climate stations",
         STATIONS, rain, 1),
        ("air_humidity.dat", "relative air humidity (fraction), daily means 1995, climate stations",
         STATIONS, rh, 2),
        ("vapor_pressure.dat", "vapour pressure (hPa), daily means 1995, climate stations",
         STATIONS, vapor, 1),
        ("wind_speed.dat", "wind speed (m/s), daily means 1995, regular mesh of 4 x 3 points 2 km apart",
         mesh, wind_speed, 1),
        ("global_radiation.dat",
         "global radiation (Wh/m2 per day) 1995, regular mesh of 4 x 3 points 2 km apart",
         mesh, radiation, 0),
        ("sunshine_duration.dat",
         "relative sunshine duration (fraction) 1995, regular mesh of 4 x 3 points 2 km apart",
         mesh, sun, 2),
    ]
    for name, title, stations, values, digits in files:
        write(os.path.join(out, name), title, stations, values, digits)
    write_regression(os.path.join(out, "temperature.reg"), STATIONS, temp)


if __name__ == "__main__":
    main()
