#pragma once

#include "gui_stall.h"

#include <QString>
#include <QTextStream>

class BenchApplication;

// A window watching a recording at 0.1 s through a local mosquitto that the benchmark starts on a
// free port, for `seconds`: from each row's own timestamp (the recording's wall clock when the
// board answered) to the end of the first drawing of the figure that holds it, and the GUI
// thread's stalls meanwhile.
struct WatchedBoardResult
{
    QString problem;      // set when it was not measured
    long long logged = 0; // rows the recording logged while the window watched
    long long shown = 0;  // of those, rows the window showed
    double latency_p50_ms = 0;
    double latency_p99_ms = 0;
    double latency_max_ms = 0;
    GuiStallResult stall;
};
WatchedBoardResult measure_watched_board(BenchApplication &application, double seconds);

// Its row of the benchmark's table.
void print_watch_rows(QTextStream &out, BenchApplication &application);
