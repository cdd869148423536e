#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

// How a time axis writes its values: plain seconds, minutes and seconds (12:30), hours,
// minutes and seconds (5:12:30), or the time of day (14:05:00).
enum class TimeForm { Seconds, MinSec, HourMinSec, Clock };

// The form of an elapsed-time axis over lo..hi seconds: seconds up to 10 minutes of span,
// hours once the range reaches the first hour, minutes in between.
TimeForm time_form(double lo, double hi);

// The axis label of each form.
QString time_axis_label(TimeForm form);

// A tick step that falls on round times, and how many sub-ticks split it.
struct TimeStep
{
    double seconds = 1.0;
    int sub_ticks = 4;
};

// The round step nearest to `approx` seconds.
TimeStep time_step(double approx);

// Decimals that resolve `resolution` (a tick step, one pixel), none at a second or more.
int resolution_decimals(double resolution);

// `seconds` written in `form` to `resolution`; in the clock form `seconds` counts from local
// midnight and wraps at each day.
QString time_text(double seconds, TimeForm form, double resolution);

// Seconds since local midnight at elapsed 0 of a run whose row at `elapsed` was stamped
// `local_time_us` (microseconds since 1970 in local time).
double clock_origin(qint64 local_time_us, double elapsed);
