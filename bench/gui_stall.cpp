// How long the GUI thread stays busy during a real run.
#include "gui_stall.h"

#include "app_bench.h"
#include "figure.h"

#include <QEventLoop>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

namespace {

// Both ends are readings of one clock, the application's, which is what lets replots, paints and
// events be intersected with each other.
struct Span
{
    qint64 begin_ns;
    qint64 end_ns;
    double ms() const { return static_cast<double>(end_ns - begin_ns) / 1e6; }
};

// The time of `spans` that falls inside `window`.
qint64 overlap(const std::vector<Span> &spans, Span window)
{
    qint64 sum = 0;
    // The difference is negative when the two do not meet, hence the floor at zero. A span from 10
    // to 30 against a window from 20 to 50 counts 30 - 20 = 10.
    for (const Span &s : spans)
        sum += std::max<qint64>(0, std::min(s.end_ns, window.end_ns) -
                                       std::max(s.begin_ns, window.begin_ns));
    return sum;
}

std::vector<double> inMs(const std::vector<Span> &spans)
{
    std::vector<double> ms;
    for (const Span &s : spans)
        ms.push_back(s.ms());
    return ms;
}

} // namespace

// Starts a real run, waits for its first reading and, if asked, for a full buffer, and only then
// hands over to time_gui_stalls, so that connecting and filling stay out of the figures.
GuiStallResult measure_gui_stall(BenchApplication &application, const sim::BoardConfig &board,
                                 double period, double seconds, bool full_buffer)
{
    AppBench app(board);
    UsbDemo &d = *app.demo;
    d.auto_save.set(0);
    d.rate.set(QString::number(period));

    GuiStallResult result;
    d.sav_start_button->click();
    // The run begins when the board thread has found the board, however long Start took.
    result.started = wait_until([&] { return app.board.temperatureReads() > 0; }, 15000);
    // A full buffer takes max_graph periods of the real run to fill, if the window keeps up.
    if (result.started && full_buffer)
        wait_until([&] { return d.t.size() >= d.max_graph; },
                   static_cast<int>(d.max_graph * period * 1000) + 15000);
    // Taken before the timing, because the run keeps adding rows; time_gui_stalls returns a fresh
    // result, into which this count is copied afterwards.
    result.buffer_rows = static_cast<int>(d.t.size());
    if (!result.started) {
        d.stop_data();
        return result;
    }

    GuiStallResult timed = time_gui_stalls(application, *d.fig, period, seconds);
    d.sav_stop_button->click();
    timed.started = true;
    timed.buffer_rows = result.buffer_rows;
    return timed;
}

// Collects spans while an event loop runs for the given time, and works out the figures only after
// it has ended, so that the sorting and subtracting do not disturb what is measured.
GuiStallResult time_gui_stalls(BenchApplication &application, QCustomPlot &fig, double period,
                               double seconds)
{
    GuiStallResult result;
    const QElapsedTimer &clock = application.clock;
    std::vector<Span> replots, paints, events;
    qint64 replot_began = 0;
    const auto before = QObject::connect(&fig, &QCustomPlot::beforeReplot, &fig,
                                         [&] { replot_began = clock.nsecsElapsed(); });
    const auto after = QObject::connect(&fig, &QCustomPlot::afterReplot, &fig, [&] {
        replots.push_back({replot_began, clock.nsecsElapsed()});
    });
    // Paints of the figure are taken at any depth, since they may be delivered inside another
    // event. Busy time is taken from depth 0 only: an outermost event already contains its nested
    // ones, which would otherwise count twice.
    application.on_event = [&](QObject *receiver, QEvent::Type type, int depth, qint64 begin,
                               qint64 end) {
        if (receiver == &fig && type == QEvent::Paint)
            paints.push_back({begin, end});
        if (depth == 0)
            events.push_back({begin, end});
    };
    const qint64 first_ns = clock.nsecsElapsed();
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), Qt::PreciseTimer, &loop,
                       &QEventLoop::quit);
    loop.exec();
    // The handlers refer to locals of this function, so all three are detached before it returns.
    application.on_event = nullptr;
    QObject::disconnect(before);
    QObject::disconnect(after);

    const auto period_ns = static_cast<qint64>(period * 1e9);
    std::map<qint64, std::pair<qint64, qint64>> worst; // period: apart from the plot, with it
    for (const Span &event : events) {
        const qint64 busy = event.end_ns - event.begin_ns;
        // An event of 12 ms holding a 5 ms replot and a 3 ms paint leaves 4 ms. The floor matters
        // where a replot and a paint overlap, as their shared time is then subtracted twice.
        const qint64 apart =
            std::max<qint64>(0, busy - overlap(replots, event) - overlap(paints, event));
        // An event belongs to the period in which it began, even if it runs into the next: at 0.1
        // s, one beginning 250 ms in goes to index 2. A new entry starts at zero, and its two
        // maxima may come from different events.
        auto &[worst_apart, worst_with] = worst[(event.begin_ns - first_ns) / period_ns];
        worst_apart = std::max(worst_apart, apart);
        worst_with = std::max(worst_with, busy);
    }
    std::vector<double> apart_ms, with_ms;
    for (const auto &[index, w] : worst) {
        apart_ms.push_back(static_cast<double>(w.first) / 1e6);
        with_ms.push_back(static_cast<double>(w.second) / 1e6);
    }
    // Periods in which no outermost event began have no entry, so they are neither counted here
    // nor part of the quantiles.
    result.periods = static_cast<int>(worst.size());
    result.p99_ms = quantile(apart_ms, 0.99);
    result.max_ms = quantile(apart_ms, 1.0);
    result.p99_with_plot_ms = quantile(with_ms, 0.99);
    result.max_with_plot_ms = quantile(with_ms, 1.0);
    result.replot_median_ms = quantile(inMs(replots), 0.5);
    result.replot_max_ms = quantile(inMs(replots), 1.0);
    result.paint_median_ms = quantile(inMs(paints), 0.5);
    result.paint_max_ms = quantile(inMs(paints), 1.0);
    return result;
}
