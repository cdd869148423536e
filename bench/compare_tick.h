#pragma once

class AppBench;

struct CompareTickResult
{
    double without_ms = 0; // median Whole Run tick with nothing compared
    double with_ms = 0;    // median Whole Run tick with a day's saved run compared beside it
    double read_ms = 0;    // Compare With of the day's export, from the request to its curves
};

// A live Whole Run of a day (864,000 rows) of the jittering signal, single layout, ticking with
// and without a compared day (another 864,000 rows of the same signal, saved as an export) in
// alternating blocks of the same run.
CompareTickResult measure_compare_tick(AppBench &app);
