#pragma once

#include <QString>

#include <optional>

// The timing of a run at sampling period p seconds.
struct RunTiming
{
    double period = 0.25;    // p, within 0.1 to 300
    double tick_delay = 0.0; // d = 0.0203 p + 0.0642, the modelled cost of one tick
    int max_graph = 1200;    // display-buffer rows covering about MAX_X seconds
};

RunTiming run_timing(double period);

// The sampling period from the rate text: empty gives 0.25, out-of-range values are limited to
// 0.1 to 300. `rewritten` receives the text the entry must show when it changes. Nothing for a
// text that gives no number (".", "-", nan).
std::optional<double> sampling_period(const QString &rate_text, QString *rewritten);

// Seconds on the system's steady clock, which never steps: a run's elapsed times count on it.
double steady_seconds();

// The ticks of a run fall on a fixed grid: tick k is due at origin + k p. After a tick that
// ends at `now`, the next is the first slot still ahead, so late ticks never pile up.
struct TickSchedule
{
    double origin = 0.0;
    double period = 1.0;
    long long last_index = 0;

    // Index and due time of the tick that follows one ending at `now` (seconds, same clock).
    std::pair<long long, double> next_after(double now) const;
};
