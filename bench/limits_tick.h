#pragma once

class AppBench;

struct LimitsTickResult
{
    double without_ms = 0; // median tick with no limit watched
    double with_ms = 0;    // median tick with four limits drawn and PTS 1 in alarm
    double plain_ms = 0;   // median tick of a logged run, limits watched, nothing raised or cleared
    double event_ms = 0;   // median tick whose row raises or clears PTS 1's alarm
};

// The tick at full buffer on the jittering signal, single layout, with and without limits, in
// alternating blocks of the same run; then, in a logged run, the ticks whose row raises or
// clears an alarm (events file appended, status line and read-out changed) beside the others.
LimitsTickResult measure_limits_tick(AppBench &app);
