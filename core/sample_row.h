#pragma once

#include <QtGlobal>

#include <array>

// One reading of all four channels, kept compact: no strings per row.
struct SampleRow
{
    // Local wall-clock time of the tick, as microseconds since 1970-01-01T00:00 local time.
    qint64 local_time_us = 0;
    double elapsed = 0.0;
    std::array<double, 4> values{};
};
