// The cadence of a real run: intervals between the reads the board receives.
#include "cadence.h"

#include "app_bench.h"

#include <QEventLoop>
#include <QTimer>

#include <cmath>

// The board's own time stamps are used, so an interval covers everything between two arrivals, not
// only the application's timer. With fewer than two reads there is no interval and only the tick
// count is filled in.
CadenceResult measure_cadence(double period, double seconds)
{
    sim::BoardConfig config;
    config.counts = std::array<int, 4>{512, 500, 520, 530};
    AppBench app(config);
    UsbDemo &d = *app.demo;
    d.auto_save.set(0);
    d.rate.set(QString::number(period));
    // Commands received before the start are dropped, so the first read counted belongs to this
    // run.
    app.board.clearReceived();
    app.start();
    // A real event loop: QTest::qWait would add its own 10 ms sleeps to every wait.
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), Qt::PreciseTimer, &loop,
                       &QEventLoop::quit);
    loop.exec();
    app.stop();

    QList<double> reads;
    for (const sim::ReceivedCommand &command : app.board.receivedCommands())
        if (command.text == QLatin1String("GET ALL TEMPERATURE MEASUREMENT"))
            reads << command.time_s;
    CadenceResult result;
    result.ticks = static_cast<int>(reads.size());
    if (reads.size() < 2)
        return result;
    double sum = 0;
    for (qsizetype i = 1; i < reads.size(); ++i) {
        const double interval = reads[i] - reads[i - 1];
        sum += interval;
        result.worst_deviation_s = std::max(result.worst_deviation_s, std::abs(interval - period));
    }
    result.mean_s = sum / static_cast<double>(reads.size() - 1);
    // This shows drift that adds up, which single deviations hide: 11 reads at 0.1 s from 2.00 to
    // 3.02 give 3.02 - (2.00 + 10 * 0.1) = 0.02 s.
    result.last_tick_offset_s =
        reads.last() - (reads.first() + static_cast<double>(reads.size() - 1) * period);
    return result;
}
