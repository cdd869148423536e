#!/usr/bin/env python3
"""The same tick in plain matplotlib, for velmara-bench to compare against.

A full display buffer (the first BUFFER rows of POINTS_CSV, 4 curves) drawn offscreen on the Agg
canvas at the given pixel size; each tick appends the file's next row to every curve and drops
the oldest (set_data), moves the limits and draws. The file holds the points the window's tick
benchmark draws, one "time,v1,v2,v3,v4" row per reading. Prints the median tick in milliseconds.

With "whole", every row of the file (a day's run) is drawn in one axes, as the window's Whole Run
shows it, and the median of three draws of the whole figure is printed instead.

Usage: peer_tick.py single|stacked|whole WIDTH_PX HEIGHT_PX POINTS_CSV BUFFER
"""
import statistics
import sys
import time

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

CURVES = 4
DPI = 100


def whole(points, width, height):
    fig, ax = plt.subplots(figsize=(width / DPI, height / DPI), dpi=DPI)
    for c in range(CURVES):
        ax.plot(points[:, 0], points[:, 1 + c], linewidth=1.5, label=f"PTS {c + 1}")
    ax.set_xlabel("Time (s)")
    ax.set_ylabel("Resistance (\u03a9)")
    ax.grid(True)
    ax.legend(loc="upper left")
    spent = []
    for _ in range(3):
        start = time.perf_counter()
        fig.canvas.draw()
        spent.append((time.perf_counter() - start) * 1e3)
    print(f"{statistics.median(spent):.3f}")


def main():
    layout, width, height = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    points = np.loadtxt(sys.argv[4], delimiter=",", ndmin=2)
    if layout == "whole":
        whole(points, width, height)
        return
    buffer = int(sys.argv[5])
    ticks = len(points) - buffer
    rows = CURVES if layout == "stacked" else 1
    fig, axes = plt.subplots(rows, 1, sharex=True, squeeze=False,
                             figsize=(width / DPI, height / DPI), dpi=DPI)
    axes = [a for row in axes for a in row]
    times = points[:buffer, 0]
    values = [points[:buffer, 1 + c] for c in range(CURVES)]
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
        row = points[buffer + i]
        times = np.append(times[1:], row[0])
        for c, line in enumerate(lines):
            values[c] = np.append(values[c][1:], row[1 + c])
            line.set_data(times, values[c])
        for ax in axes:
            ax.relim()
            ax.autoscale_view()
        fig.canvas.draw()
        spent.append((time.perf_counter() - start) * 1e3)
    print(f"{statistics.median(spent[ticks // 10:]):.3f}")


if __name__ == "__main__":
    main()
