#pragma once

#include <QtGlobal>

// Start press to the first temperature read the board receives, with four silent serial ports
// listed before the board, whose every reply comes `reply_delay_ms` after its command: a first
// Start with nothing remembered, then a second Start after a Stop. Settings of its own.
struct StartLatencyResult
{
    double first_ms = -1; // -1: no temperature read arrived
    double second_ms = -1;
    qint64 silent_bytes_first = 0; // sent to the silent ports during each Start
    qint64 silent_bytes_second = 0;
};

StartLatencyResult measure_start_latency(int reply_delay_ms);
