#!/usr/bin/env python3
"""The same tick in plain matplotlib, for velmara-bench to compare against.

A full display buffer (1200 points x 4 curves) drawn offscreen on the Agg canvas at the given
pixel size; each tick appends one point per curve and drops the oldest (set_data), moves the
limits and draws. Prints the median tick in milliseconds.

Usage: peer_tick.py single|stacked WIDTH_PX HEIGHT_PX [TICKS]
"""
import statistics
import sys
import time

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

POINTS = 1200
CURVES = 4
PERIOD = 0.1
DPI = 100


def main():
    layout, width, height = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    ticks = int(sys.argv[4]) if len(sys.argv) > 4 else 200
    rows = CURVES if layout == "stacked" else 1
    fig, axes = plt.subplots(rows, 1, sharex=True, squeeze=False,
                             figsize=(width / DPI, height / DPI), dpi=DPI)
    axes = [a for row in axes for a in row]
    times = np.arange(POINTS) * PERIOD
    rng = np.random.default_rng(2026)
    values = [150 + rng.standard_normal(POINTS) for _ in range(CURVES)]
    lines = []
    for c in range(CURVES):
        ax = axes[c] if rows > 1 else axes[0]
        (line,) = ax.plot(times, values[c], linewidth=1.5, label=f"PTS {c + 1}")
        lines.append(line)
    for ax in axes:
        ax.set_ylabel("Resistance (\u03a9)")
        ax.grid(True)
        ax.legend(loc="upper left")
    axes[-1].set_xlabel("Time (s)")
    fig.canvas.draw()

    spent = []
    for i in range(ticks):
        start = time.perf_counter()
        times = np.append(times[1:], times[-1] + PERIOD)
        for c, line in enumerate(lines):
            values[c] = np.append(values[c][1:], 150 + rng.standard_normal())
            line.set_data(times, values[c])
        for ax in axes:
            ax.relim()
            ax.autoscale_view()
        fig.canvas.draw()
        spent.append((time.perf_counter() - start) * 1e3)
    print(f"{statistics.median(spent[ticks // 10:]):.3f}")


if __name__ == "__main__":
    main()
