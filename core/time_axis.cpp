/*
 * Chooses the spacing and the wording of a time axis, in functions that keep no state. time_form
 * picks a form from the visible range, time_axis_label names it, time_step rounds a wished
 * spacing, and time_text writes a time in the form with the decimals that resolution_decimals
 * derives. time_form does not return Clock, so a caller who wants the time of day has to choose
 * it; clock_origin gives the time of day at elapsed zero, to be added to elapsed seconds.
 */
#include "core/time_axis.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr double minute = 60.0;
constexpr double hour = 3600.0;
constexpr double day = 86400.0;

// Steps that divide a minute, an hour or a day, with sub-ticks on round times as well.
constexpr std::array<TimeStep, 19> round_steps{{{1, 4},
                                                {2, 1},
                                                {5, 4},
                                                {10, 1},
                                                {15, 2},
                                                {30, 2},
                                                {minute, 3},
                                                {2 * minute, 3},
                                                {5 * minute, 4},
                                                {10 * minute, 1},
                                                {15 * minute, 2},
                                                {30 * minute, 2},
                                                {hour, 3},
                                                {2 * hour, 3},
                                                {3 * hour, 2},
                                                {6 * hour, 5},
                                                {12 * hour, 3},
                                                {day, 3},
                                                {2 * day, 1}}};

// 1, 2 or 5 times a power of ten, the one nearest to `x` > 0.
TimeStep decimal_step(double x)
{
    // For 0.03 the power is 0.01 and the mantissa 3, which gives a step of 0.02.
    const double power = std::pow(10.0, std::floor(std::log10(x)));
    const double mantissa = x / power;
    // The limits are the geometric means of neighbouring steps (1 and 2, 2 and 5, 5 and 10), the
    // points halfway between them on a log scale.
    if (mantissa < std::sqrt(2.0))
        return {power, 4};
    if (mantissa < std::sqrt(10.0))
        return {2 * power, 1};
    if (mantissa < std::sqrt(50.0))
        return {5 * power, 4};
    return {10 * power, 4};
}

} // namespace

TimeForm time_form(double lo, double hi)
{
    // The span is tested first, so a view from 7000 to 7300 s stays in plain seconds. In a longer
    // one the end farther from zero decides: 0 to 1800 gives minutes, -4000 to 100 gives hours.
    if (hi - lo <= 10 * minute)
        return TimeForm::Seconds;
    return std::max(std::abs(lo), std::abs(hi)) >= hour ? TimeForm::HourMinSec : TimeForm::MinSec;
}

QString time_axis_label(TimeForm form)
{
    switch (form) {
    case TimeForm::Seconds:
        return QStringLiteral("Time (s)");
    case TimeForm::MinSec:
        return QStringLiteral("Time (min:s)");
    case TimeForm::HourMinSec:
        return QStringLiteral("Time (h:min:s)");
    case TimeForm::Clock:
        return QStringLiteral("Time of day (h:min:s)");
    }
    return {};
}

TimeStep time_step(double approx)
{
    // Written as a negated comparison so that NaN is caught along with zero and negative values.
    if (!(approx > 0) || !std::isfinite(approx))
        return {};
    // Below a second the tenths are round enough; beyond two days, whole days.
    if (approx < round_steps.front().seconds)
        return decimal_step(approx);
    // The decimal step is taken in days: 300000 s is about 3.47 days, which becomes 5 days, or
    // 432000 s.
    if (approx > round_steps.back().seconds) {
        const TimeStep days = decimal_step(approx / day);
        return {days.seconds * day, days.sub_ticks};
    }
    // The nearest on a log scale: a step twice too long is as far off as one half too long.
    const auto distance = [approx](const TimeStep &s) {
        // For 44 s this picks 60 (0.31 away) over 30 (0.38), though 30 is nearer in plain seconds.
        return std::abs(std::log(s.seconds / approx));
    };
    // On a tie min_element keeps the earlier entry, which is the shorter step.
    return *std::min_element(
        round_steps.cbegin(), round_steps.cend(),
        [&](const TimeStep &a, const TimeStep &b) { return distance(a) < distance(b); });
}

int resolution_decimals(double resolution)
{
    if (!(resolution > 0) || !std::isfinite(resolution))
        return 6;
    // A resolution of 0.05 gives 1.3, rounded up to 2 decimals; 10 gives -1, raised to 0.
    return std::clamp(static_cast<int>(std::ceil(-std::log10(resolution))), 0, 12);
}

QString time_text(double seconds, TimeForm form, double resolution)
{
    const int decimals = resolution_decimals(resolution);
    if (form == TimeForm::Seconds)
        return QString::number(seconds, 'f', decimals);

    // Rounded once, in units of the last decimal, so that 59.96 s to one decimal reads 1:00.0
    // and never 0:60.0. Six decimals keep a year of seconds inside 64 bits.
    const int shown = std::min(decimals, 6);
    const qint64 scale = qRound64(std::pow(10.0, shown));
    // 3725.25 s at two decimals is 372525 units: 3725 whole seconds and 25 left over, written
    // 1:02:05.25 in hours. The sign is dropped here and put back as text.
    qint64 units = qRound64(std::abs(seconds) * double(scale));
    // Asking for units above zero keeps the minus off a time that rounds to nothing: -0.04 at one
    // decimal reads 0:00.0.
    const bool negative = seconds < 0 && units > 0 && form != TimeForm::Clock;
    if (form == TimeForm::Clock) {
        // Wrapping after the rounding turns 86399.96 at one decimal into 00:00:00.0 and not
        // 24:00:00.0. The remainder of a negative time is negative, so a day is added below: -1 s
        // reads 23:59:59.
        units = qRound64(seconds * double(scale)) % (qint64(day) * scale);
        if (units < 0)
            units += qint64(day) * scale;
    }
    const qint64 whole = units / scale;
    const auto two = [](qint64 n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    QString text = negative ? QStringLiteral("-") : QString();
    if (form == TimeForm::MinSec)
        text += QString::number(whole / 60) + QLatin1Char(':') + two(whole % 60);
    else if (form == TimeForm::HourMinSec)
        text += QString::number(whole / 3600) + QLatin1Char(':') + two(whole / 60 % 60) +
                QLatin1Char(':') + two(whole % 60);
    else
        text += two(whole / 3600) + QLatin1Char(':') + two(whole / 60 % 60) + QLatin1Char(':') +
                two(whole % 60);
    // The fraction is padded to its full width, so 5 units at two decimals read .05.
    if (shown > 0)
        text +=
            QLatin1Char('.') + QStringLiteral("%1").arg(units % scale, shown, 10, QLatin1Char('0'));
    return text;
}

double clock_origin(qint64 local_time_us, double elapsed)
{
    // The day is taken off in whole microseconds, so the double below holds less than a day and
    // keeps its fine digits.
    const qint64 day_us = qint64(day) * 1'000'000;
    qint64 of_day = local_time_us % day_us;
    // A time before 1970 leaves a negative remainder.
    if (of_day < 0)
        of_day += day_us;
    // The run may have begun on an earlier day: 10 s after midnight with 30 s elapsed gives -20,
    // which becomes 86380, or 23:59:40. fmod takes off whole days when elapsed is longer than one.
    const double origin = std::fmod(double(of_day) / 1e6 - elapsed, day);
    return origin < 0 ? origin + day : origin;
}
