#pragma once

class AppBench;

struct MarkersOpenResult
{
    double with_ms = 0;    // median Open Data of the run with its markers file, drawn
    double without_ms = 0; // median of the same run with no markers file
    int markers = 0;       // markers shown after the open
};

// Open Data of a day at 1 s (86,400 rows of the jittering signal) with 10,000 markers beside it,
// against the same rows without markers, in alternating rounds, each to its first replot.
MarkersOpenResult measure_markers_open(AppBench &app);
