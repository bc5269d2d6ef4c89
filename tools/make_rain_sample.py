#!/usr/bin/env python3
"""Writes the manual's example of annual maximum rainfall (docs/manual/examples/雨量样本.csv).

The numbers are made up, not measured: each year's normal score at a duration is
a common storm severity plus a part that moves smoothly from the short to the
long durations (so that neighbouring durations go together, 5 and 180 minutes
much less), turned into a Pearson type III intensity by the Wilson-Hilferty
approximation of the gamma quantile.
The mean intensity of each duration follows i = 10.5/(t+9)^0.70 mm/min, Cv grows
from 0.36 at 5 min to 0.46 at 180 min, Cs = 3.5 Cv. A depth never falls as the
duration grows. Standard library only, fixed seed: the file is the same on every run.
"""
import math
import random
import sys
from statistics import NormalDist

DURATIONS = [5, 10, 15, 20, 30, 45, 60, 90, 120, 150, 180]
YEARS = range(1981, 2021)
SHARED = 0.55  # the share of each year's variance common to all durations


def pearson3(mean, cv, cs, z):
    """x with standard normal score z, Wilson-Hilferty for the gamma quantile."""
    k = cs / 6
    phi = (2 / cs) * (1 + k * z - k * k) ** 3 - 2 / cs
    return mean * (1 + cv * phi)


def main(path):
    rng = random.Random(20240526)
    normal = NormalDist()
    rows = []
    for year in YEARS:
        common = normal.inv_cdf(rng.random())
        short = normal.inv_cdf(rng.random())
        long = normal.inv_cdf(rng.random())
        depths = []
        for t in DURATIONS:
            x = math.log(t / 5) / math.log(36)
            own = ((1 - x) * short + x * long) / math.sqrt((1 - x) ** 2 + x**2)
            z = math.sqrt(SHARED) * common + math.sqrt(1 - SHARED) * own
            mean = 10.5 / (t + 9) ** 0.70
            cv = 0.36 + 0.10 * math.log(t / 5) / math.log(36)
            i = max(0.02, pearson3(mean, cv, 3.5 * cv, z))
            depth = round(i * t, 1)
            if depths and depth < depths[-1]:
                depth = depths[-1]
            depths.append(depth)
        rows.append((year, depths))
    with open(path, "w", encoding="utf-8", newline="\n") as out:
        out.write("# 示例数据：按已知的分布随机生成，不是实测资料\n")
        out.write("# 单位：mm\n")
        out.write("年份," + ",".join(str(t) for t in DURATIONS) + "\n")
        for year, depths in rows:
            out.write(str(year) + "," + ",".join(f"{d:.1f}" for d in depths) + "\n")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "docs/manual/examples/雨量样本.csv")
