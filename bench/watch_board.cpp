// How late a watched board's rows reach the screen, and what watching costs the GUI thread.
#include "watch_board.h"

#include "app_bench.h"
#include "bench_table.h"
#include "common/mqtt_broker.h"
#include "core/broker_address.h"
#include "core/csv_text.h"
#include "core/data_files.h"
#include "figure.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <vector>

namespace {

// Measures a window that watches a recording through a local broker: the delay from each row's
// timestamp to its drawing, and the stalls of the GUI thread. The order matters: broker, recording
// process, its log file, the window, some first rows, and only then the timing. Afterwards the
// recording is ended and its log read, to count the rows the window should have shown.
// print_watch_rows runs the measurement and turns its result into one table row.
constexpr double PERIOD_S = 0.1;

} // namespace

// An early return leaves the counts at zero; print_watch_rows looks at `problem` before it uses
// any figure.
WatchedBoardResult measure_watched_board(BenchApplication &application, double seconds)
{
    WatchedBoardResult result;
    if (!MqttBroker::available()) {
        result.problem = QStringLiteral("mosquitto is not installed");
        return result;
    }
    MqttBroker broker;
    if (!broker.start(&result.problem))
        return result;

    // The recording in a process of its own, as on the lab's other computer.
    QTemporaryDir home, logs;
    // Declared after the broker and the directories, so it is destroyed before them: on an early
    // return the process is killed before its directories are removed.
    QProcess recording;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The recording must not inherit the benchmark's display or platform choice. Its home and
    // configuration directories are temporary, which keeps the user's own out of the run.
    for (const char *variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QLatin1String(variable));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    recording.setProcessEnvironment(env);
    recording.start(QCoreApplication::applicationDirPath() + QStringLiteral("/velmara-sensor-gui"),
                    {QStringLiteral("--record"), QStringLiteral("--simulate"),
                     QStringLiteral("--rate"), QString::number(PERIOD_S), QStringLiteral("--dir"),
                     logs.path(), QStringLiteral("--mqtt"), broker.url(QStringLiteral("/bench")),
                     QStringLiteral("--mqtt-board"), QStringLiteral("watched")});
    // Gives an empty path until the recording has created a CSV file, so it serves both to wait
    // for the start and to find the log at the end.
    const auto log = [&] {
        const QStringList files = QDir(logs.path()).entryList({QStringLiteral("*.csv")});
        return files.isEmpty() ? QString() : logs.filePath(files.first());
    };
    if (!wait_until([&] { return !log().isEmpty(); }, 15000)) {
        result.problem = QStringLiteral("the recording did not start");
        return result;
    }

    AppBench app({}, [](UsbDemo::Options &options) { options.watching = true; });
    UsbDemo &d = *app.demo;
    BrokerRequest request;
    // Joins the `/bench` path and the board name `watched` given to the recording above; the two
    // places must be changed together.
    request.url = broker.url(QStringLiteral("/bench/watched"));
    request.option = QStringLiteral("watch");
    const std::optional<WatchTarget> target = watch_target(request, &result.problem);
    if (!target || !d.watch_board(*target, &result.problem))
        return result;
    // 20 rows are about 2 s of data at this period, which keeps the connecting phase out of the
    // timing.
    if (!wait_until([&] { return d.output().size() >= 20; }, 15000)) {
        result.problem = QStringLiteral("no rows reached the window");
        return result;
    }

    // Each row counts once, at the end of the first drawing after it arrived.
    std::vector<double> latencies;
    // Rows already present are passed over, since their delay would include the start of the
    // window.
    std::size_t drawn = d.output().size();
    const std::size_t first = drawn;
    const auto after = QObject::connect(d.fig, &QCustomPlot::afterReplot, d.fig, [&] {
        const double now_ms = static_cast<double>(utc_now_us()) / 1e3;
        // `drawn` carries over between drawings: rows that arrived together share one end time,
        // and a redraw without new rows adds nothing. Both times are in UTC milliseconds, so a row
        // stamped at 1,000 ms and drawn by 1,012 ms counts 12 ms.
        for (; drawn < d.output().size(); ++drawn)
            latencies.push_back(
                now_ms -
                static_cast<double>(utc_us_from_local(d.output()[drawn].local_time_us)) / 1e3);
    });
    result.stall = time_gui_stalls(application, *d.fig, PERIOD_S, seconds);
    result.stall.started = true;
    // The lambda refers to locals of this function and must not run once the figures are being
    // evaluated.
    QObject::disconnect(after);
    const qint64 first_shown = d.output()[first].local_time_us;
    // The last row a drawing has covered. Rows that arrived later lie outside the bounds, so they
    // are not counted as logged either.
    const qint64 last_shown = d.output()[drawn - 1].local_time_us;
    d.stop_data();
    recording.terminate();
    // The log is read only after this wait, which gives the recording up to 15 s to end.
    recording.waitForFinished(15000);

    // A published row's time is the log's cut to the millisecond.
    const DataFileRead read = read_data_file(log());
    for (const SampleRow &row : read.contents.rows) {
        // Both sides are cut to milliseconds. A last row logged at 1,234,567 µs but shown as
        // 1,234,000 would otherwise lie past the upper bound and be left out.
        const qint64 ms = row.local_time_us / 1000;
        if (ms >= first_shown / 1000 && ms <= last_shown / 1000)
            ++result.logged;
    }
    result.shown = static_cast<long long>(latencies.size());
    result.latency_p50_ms = quantile(latencies, 0.5);
    result.latency_p99_ms = quantile(latencies, 0.99);
    result.latency_max_ms = quantile(latencies, 1.0);
    return result;
}

void print_watch_rows(QTextStream &out, BenchApplication &application)
{
    const double seconds = 30;
    const WatchedBoardResult w = measure_watched_board(application, seconds);
    const QString figure =
        QStringLiteral("a window watching a recording (--simulate, 0.1 s) through a local "
                       "broker, %1 s: from a row's timestamp to the row drawn; GUI stall per "
                       "period")
            .arg(seconds);
    // A measurement that did not run still gets its row, with the reason in place of the figures.
    if (!w.problem.isEmpty()) {
        out << "| " << figure << " | not run: " << w.problem << " | - | - |\n";
        return;
    }
    // The limits stand twice, as text for the reader and as the condition that decides the
    // verdict, so a change must be made in both.
    row(out, figure,
        QStringLiteral("%1 of %2 logged rows shown; p50 %3 ms, p99 %4 ms, max %5 ms; stall p99 "
                       "%6 ms apart from drawing, %7 ms with it (max %8 ms), %9 periods")
            .arg(w.shown)
            .arg(w.logged)
            .arg(w.latency_p50_ms, 0, 'f', 1)
            .arg(w.latency_p99_ms, 0, 'f', 1)
            .arg(w.latency_max_ms, 0, 'f', 1)
            .arg(w.stall.p99_ms, 0, 'f', 2)
            .arg(w.stall.p99_with_plot_ms, 0, 'f', 2)
            .arg(w.stall.max_with_plot_ms, 0, 'f', 1)
            .arg(w.stall.periods),
        "every row; p99 <= 50 ms; stall p99 <= 8 ms with the plot",
        w.shown == w.logged && w.latency_p99_ms <= 50 && w.stall.p99_with_plot_ms <= 8);
    out.flush();
}
