#pragma once

#include <QtGlobal>

#include <vector>

// A run at 0.1 s with "Resume When the Board Returns" on, against the simulated board behind a
// stable link, each reply `reply_delay_ms` after its command: the board is unplugged, left away
// for a few looks, and plugged in again, `returns` times. The auto-save log in a folder of its
// own.
struct BoardReturnResult
{
    std::vector<double> latency_ms; // plug-in to the first temperature read after it, per return
    qint64 rows = 0;                // in memory at Stop
    qint64 log_rows = 0;            // in the log at Stop
    qint64 good_reads = 0;          // temperature reads the board answered whole
};

BoardReturnResult measure_board_return(int reply_delay_ms, int returns);
