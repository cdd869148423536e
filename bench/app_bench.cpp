// The benchmarks' application and a real window with a simulated board.
#include "app_bench.h"

#include "core/csv_text.h"
#include "figure.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSignalBlocker>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>

// Runs a real UsbDemo against a simulated board, so that benchmarks can feed it known readings and
// drive its ticks themselves. After construction, fillRun or fillWholeRun starts a run, waits for
// one reading from the board and hands over the rest through take, which calls collectdata
// directly. tick needs that first reading to count time from, and the rows and position that
// fillRun sets. BenchApplication times events by wrapping notify.
BenchApplication::BenchApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
    clock.start();
}

bool BenchApplication::notify(QObject *receiver, QEvent *event)
{
    // Events of other threads pass through untimed, which also keeps depth_ to one thread and free
    // of locking.
    if (!on_event || QThread::currentThread() != thread())
        return QApplication::notify(receiver, event);
    const QEvent::Type type = event->type(); // the event may be gone once handled
    const qint64 begin = clock.nsecsElapsed();
    // An event sent while another is handled re-enters here: the outer one has depth 0, the inner
    // 1, and the inner is reported first.
    const int depth = depth_++;
    const bool handled = QApplication::notify(receiver, event);
    --depth_;
    on_event(receiver, type, depth, begin, clock.nsecsElapsed());
    return handled;
}

AppBench::AppBench(sim::BoardConfig config, const std::function<void(UsbDemo::Options &)> &adjust)
    : board(std::move(config))
{
    // The board is started before its device path is read, and that path is the one port the
    // program is offered.
    board.start();
    UsbDemo::Options options;
    options.screen_size = QSize(1920, 1080);
    const QString device = board.devicePath();
    options.port_list = [device] { return QStringList{device}; };
    settings = std::make_shared<QSettings>(
        settings_dir.filePath(QStringLiteral("velmara-bench.ini")), QSettings::IniFormat);
    options.settings = settings;
    // Applied last, so a benchmark can override any of the options set above, and before UsbDemo
    // is built from them.
    if (adjust)
        adjust(options);
    demo = std::make_unique<UsbDemo>(&window, options);
    window.showNormal();
    window.resize(1920, 1080);
    QApplication::processEvents();
}

void AppBench::start()
{
    demo->beg_dat_col();
    // Sleeps until an event arrives instead of spinning; there is no time limit.
    while (demo->board_busy())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void AppBench::stop()
{
    demo->stop_data();
    while (demo->board_busy())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void AppBench::fillRun(bool split, const QString &marker, SignalShape shape, bool logged)
{
    // The buffer's rows, then fresh rows for the ticks, which go round them.
    shape_rows_ = shape_counts(shape, MAX_GRAPH + 2400);
    next_row_ = 0;
    UsbDemo &d = *demo;
    d.split.set(split);
    d.curve_marker = marker;
    d.auto_save.set(logged);
    if (logged)
        d.sav_directory.set(settings_dir.path());
    d.rate.set(QStringLiteral("0.1"));
    start();
    // The run's first reading comes from the board thread; after it, no more board reads (a
    // late one would land among the rows below): the benchmark drives the ticks itself.
    wait_until([&] { return !d.output().empty(); }, 15000);
    d.stop_sampling();
    QApplication::processEvents();
    while (d.t.size() < MAX_GRAPH)
        tick();
    QApplication::processEvents();
}

void AppBench::fillWholeRun(bool split, SignalShape shape, const std::vector<QList<qint64>> &counts)
{
    fillRun(split, QStringLiteral("None"), shape);
    UsbDemo &d = *demo;
    d.whole_x_range.set(1);
    d.whole_range();
    // The run records the day as it would have, with the window looking away until the end.
    Run &run = d.last_run();
    {
        const QSignalBlocker quiet(&run);
        const double last = d.output().back().elapsed;
        for (std::size_t i = 0; i < counts.size(); ++i)
            take(counts[i], last + 0.1 * double(i + 1));
    }
    // The blocker's scope has ended, so this one row reaches the window with the whole recorded
    // run behind it.
    tick();
    QApplication::processEvents();
}

void AppBench::take(const QList<qint64> &counts, double elapsed)
{
    Run &run = demo->last_run();
    demo->collectdata({run.id(),
                       {TickReading::Kind::Counts, counts},
                       elapsed,
                       utc_now_us(),
                       elapsed,
                       run.periods().periods()});
}

void AppBench::tick()
{
    // The first MAX_GRAPH rows are used once; after that the 2400 that follow them repeat. With
    // MAX_GRAPH at 1200, index 3600 goes back to 1200.
    if (next_row_ == shape_rows_.size())
        next_row_ = MAX_GRAPH;
    take(shape_rows_[next_row_++], demo->output().back().elapsed + 0.1);
}

void AppBench::finishRun()
{
    stop();
    QApplication::processEvents();
}

bool wait_until(const std::function<bool()> &done, int timeout_ms)
{
    if (done())
        return true;
    QElapsedTimer waited;
    waited.start();
    QEventLoop loop;
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || waited.hasExpired(timeout_ms))
            loop.quit();
    });
    poll.start();
    loop.exec();
    // Asked once more, since the loop also ends on the timeout.
    return done();
}

double quantile(std::vector<double> values, double q)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // Nearest rank, counted from 1: the median of 5 values is ceil(2.5) = 3, the third smallest. A
    // q of 0 gives rank 0, which the clamp raises to 1.
    const auto rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(values.size())));
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}
