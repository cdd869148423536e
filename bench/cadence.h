#pragma once

// The intervals between the temperature reads the simulated board receives during a real run
// of the application at sampling period `period`, lasting `seconds`.
struct CadenceResult
{
    int ticks = 0;
    double mean_s = 0;
    double worst_deviation_s = 0;  // largest |interval - period|
    double last_tick_offset_s = 0; // last read against first read + (ticks - 1) periods
};

CadenceResult measure_cadence(double period, double seconds);
