// What a saved run compared beside a live Whole Run adds to its tick.
#include "compare_tick.h"

#include "app_bench.h"
#include "comparison.h"
#include "core/csv_text.h"
#include "core/data_files.h"
#include "figure.h"
#include "long_run.h"
#include "usb_d/utils.h"

#include <QDir>
#include <QFile>
#include <qcustomplot.h>

namespace {

// The immediate refresh draws inside the call, so the time taken includes the drawing; a queued
// replot would fall outside the timer.
double tickMs(AppBench &app)
{
    QElapsedTimer timer;
    timer.start();
    app.tick();
    app.demo->fig->replot(QCustomPlot::rpImmediateRefresh);
    return double(timer.nsecsElapsed()) / 1e6;
}

// Yesterday's day of the signal, saved as an export; its path, or nothing when it cannot be
// written.
QString writeDay(const std::vector<QList<qint64>> &counts)
{
    std::deque<SampleRow> rows;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        const QList<double> v = usb_d::convert_adc_count(counts[i]);
        // Both times count from zero in steps of 0.1 s: row 10 gets 1,000,000 µs and 1.0 s
        // elapsed.
        rows.push_back({qint64(i) * 100'000, double(i) * 0.1, {v[0], v[1], v[2], v[3]}});
    }
    const QString path = QDir::temp().filePath(QStringLiteral("velmara-bench-compared-day.csv"));
    return write_export(path, export_header(DEFAULT_NAMES, QStringLiteral("ohms")), rows).ok
               ? path
               : QString();
}

} // namespace

CompareTickResult measure_compare_tick(AppBench &app)
{
    CompareTickResult result;
    UsbDemo &d = *app.demo;
    const std::vector<QList<qint64>> day = shape_counts(SignalShape::Jitter, day_rows);
    const QString saved = writeDay(day);
    // Without the saved file there is nothing to compare, and the result goes back with all its
    // figures at zero.
    if (saved.isEmpty())
        return result;
    app.fillWholeRun(false, SignalShape::Jitter, day);
    std::vector<double> without;
    std::vector<double> with;
    std::vector<double> reads;
    for (int block = 0; block < 6; ++block) {
        // Blocks 0, 2 and 4 run without the comparison and 1, 3 and 5 with it, so each side gets
        // 900 ticks and a slow change in the machine or the growing run touches both.
        const bool on = block % 2 == 1;
        if (on) {
            QElapsedTimer timer;
            timer.start();
            bool compared = false;
            // The handler holds a reference to a flag local to this block, so it has to be
            // disconnected before the block ends; a later comparison would otherwise write to a
            // variable that is gone.
            const QMetaObject::Connection told = QObject::connect(
                d.comparison, &Comparison::compared, [&compared] { compared = true; });
            d.comparison->compare_with(saved);
            wait_until([&compared] { return compared; }, 60000);
            QObject::disconnect(told);
            d.fig->replot(QCustomPlot::rpImmediateRefresh);
            reads.push_back(double(timer.nsecsElapsed()) / 1e6);
        } else {
            d.comparison->remove();
        }
        for (int i = 0; i < 300; ++i)
            (on ? with : without).push_back(tickMs(app));
    }
    // The window belongs to the caller and outlives this measurement, so the comparison is
    // removed, the run finished and the range set to 1 again.
    d.comparison->remove();
    app.finishRun();
    d.cont_x_range.set(1);
    d.cont_range();
    QFile::remove(saved);
    result.without_ms = quantile(without, 0.5);
    result.with_ms = quantile(with, 0.5);
    result.read_ms = quantile(reads, 0.5);
    return result;
}
