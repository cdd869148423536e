#pragma once

class BenchApplication;

// How long the GUI thread is busy without returning to its event loop during a real run
// against a simulated board whose every reply comes `reply_delay_ms` after its command, at
// sampling period `period`, for `seconds`. Each period counts with its longest event; the
// figures are over the periods.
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
};

GuiStallResult measure_gui_stall(BenchApplication &application, double period, int reply_delay_ms,
                                 double seconds);
