// What limits and alarms add to a tick.
#include "limits_tick.h"

#include "app_bench.h"
#include "core/limits.h"
#include "figure.h"
#include "limit_alarms.h"

#include <qcustomplot.h>

namespace {

double tickMs(AppBench &app, const std::function<void()> &tick)
{
    QElapsedTimer timer;
    timer.start();
    tick();
    app.demo->fig->replot(QCustomPlot::rpImmediateRefresh);
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

LimitsTickResult measure_limits_tick(AppBench &app)
{
    LimitsTickResult result;
    UsbDemo &d = *app.demo;
    app.fillRun(false, QStringLiteral("None"), SignalShape::Jitter);
    // A band of ±5 Ω around each channel's latest value, both lines in view; PTS 1's band lies
    // below its values, so that it is in alarm on every row.
    Limits limits;
    const SampleRow latest = d.output().back();
    for (std::size_t c = 0; c < 4; ++c)
        limits.channels[c] = {true, latest.values[c] - 5, latest.values[c] + 5};
    limits.channels[0] = {true, latest.values[0] - 10, latest.values[0] - 5};
    std::vector<double> without;
    std::vector<double> with;
    for (int block = 0; block < 20; ++block) {
        for (const bool on : {false, true}) {
            d.limit_alarms->set_limits(on ? limits : Limits{});
            for (int i = 0; i < 50; ++i)
                (on ? with : without).push_back(tickMs(app, [&] { app.tick(); }));
        }
    }
    d.limit_alarms->set_limits(Limits{});
    app.finishRun();
    result.without_ms = quantile(without, 0.5);
    result.with_ms = quantile(with, 0.5);

    // A logged run whose PTS 1 goes beyond its high limit on every other row.
    app.fillRun(false, QStringLiteral("None"), SignalShape::Constant, true);
    Limits high;
    high.channels[0] = {true, std::nullopt, 155.0};
    d.limit_alarms->set_limits(high);
    std::vector<double> plain;
    std::vector<double> event;
    for (int i = 0; i < 1000; ++i) {
        const bool beyond = i % 4 == 1;
        const bool back = i % 4 == 2;
        const QList<qint64> counts{beyond ? 450 : 512, 500, 520, 530};
        (beyond || back ? event : plain).push_back(tickMs(app, [&] {
            app.take(counts, d.output().back().elapsed + 0.1);
        }));
    }
    d.limit_alarms->set_limits(Limits{});
    app.finishRun();
    result.plain_ms = quantile(plain, 0.5);
    result.event_ms = quantile(event, 0.5);
    return result;
}
