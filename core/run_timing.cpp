// A run's timing: the sampling period from the rate text, the display rows, the tick grid.
#include "run_timing.h"

#include "constants.h"
#include "screen_scale.h"
#include "usb_d/utils.h"

#include <algorithm>
#include <chrono>
#include <cmath>

RunTiming run_timing(double period)
{
    RunTiming timing;
    timing.period = period;
    timing.tick_delay = 0.0203 * period + 0.0642;
    // The reciprocal first, then the product, as the run has always computed it.
    const double rows = (MAX_X + timing.tick_delay) * (1.0 / period);
    timing.max_graph = std::min(round_half_even(rows), MAX_GRAPH);
    return timing;
}

std::optional<double> sampling_period(const QString &rate_text, QString *rewritten)
{
    if (rate_text.isEmpty()) {
        *rewritten = DEFAULT_RATE;
        return 0.25;
    }
    const std::optional<double> parsed = usb_d::parse_float(rate_text);
    if (!parsed || std::isnan(*parsed))
        return std::nullopt;
    double p = *parsed;
    rewritten->clear();
    if (p > 300) {
        p = 300;
        *rewritten = QStringLiteral("300");
    }
    if (p < 0.1) {
        p = 0.1;
        *rewritten = QStringLiteral("0.1");
    }
    return p;
}

std::pair<long long, double> TickSchedule::next_after(double now) const
{
    const long long passed = static_cast<long long>(std::floor((now - origin) / period));
    const long long index = std::max(last_index + 1, passed + 1);
    return {index, origin + static_cast<double>(index) * period};
}

double steady_seconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}
