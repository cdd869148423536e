#pragma once

#include "sim/firmware_model.h"

class BenchApplication;
class QCustomPlot;

// How long the GUI thread is busy without returning to its event loop during a real run
// against a simulated board `board` (its reply delay included), at sampling period `period`,
// for `seconds`, once the display buffer is full when `full_buffer` is set. Each period counts
// with its longest event; the figures are over the periods.
struct GuiStallResult
{
    int periods = 0;
    double p99_ms = 0; // apart from drawing the figure
    double max_ms = 0;
    double p99_with_plot_ms = 0;
    double max_with_plot_ms = 0;
    double replot_median_ms = 0; // laying out and drawing the figure into its buffers
    double replot_max_ms = 0;
    double paint_median_ms = 0; // putting those buffers on the window
    double paint_max_ms = 0;
    bool started = false; // whether the run's first reading arrived at all
    int buffer_rows = 0;  // rows in the display buffer when the measurement began
};

GuiStallResult measure_gui_stall(BenchApplication &application, const sim::BoardConfig &board,
                                 double period, double seconds, bool full_buffer);
// The same figures for whatever the GUI thread does for the next `seconds`, with `fig` the
// figure whose drawing is told apart; `started` and `buffer_rows` are left to the caller.
GuiStallResult time_gui_stalls(BenchApplication &application, QCustomPlot &fig, double period,
                               double seconds);
