// velmara-bench: the figures of bench/README.md in one table.
#include "app_bench.h"
#include "cadence.h"
#include "core/csv_text.h"
#include "core/data_files.h"
#include "core/display_buffer.h"
#include "figure.h"
#include "gui_stall.h"
#include "start_latency.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTextStream>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <tuple>
#include <unistd.h>

namespace {

AppBench *bench_app = nullptr;

void tickAtFullBuffer(benchmark::State &state, bool split, const char *marker)
{
    AppBench &app = *bench_app;
    app.fillRun(split, QString::fromLatin1(marker));
    for (auto _ : state) {
        app.demo->record_reading({512, 500, 520, 530}, app.demo->t.last() + 0.1, utc_now_us());
        app.demo->fig->replot(QCustomPlot::rpImmediateRefresh);
    }
    app.finishRun();
}

void BM_TickSingleNoMarker(benchmark::State &s)
{
    tickAtFullBuffer(s, false, "None");
}
void BM_TickSingleCircles(benchmark::State &s)
{
    tickAtFullBuffer(s, false, "o");
}
void BM_TickSplitNoMarker(benchmark::State &s)
{
    tickAtFullBuffer(s, true, "None");
}
void BM_TickSplitCircles(benchmark::State &s)
{
    tickAtFullBuffer(s, true, "o");
}

// The same tick in plain matplotlib at the figure's size: its median in ms, or nothing.
std::optional<double> peerTickMs(bool stacked)
{
    QProcess process;
    // The interpreter the distribution's matplotlib is installed for.
    process.start(QStringLiteral("/usr/bin/python3"),
                  {QStringLiteral(VELMARA_BENCH_DIR) + QStringLiteral("/peer_tick.py"),
                   stacked ? QStringLiteral("stacked") : QStringLiteral("single"),
                   QString::number(bench_app->demo->fig->width()),
                   QString::number(bench_app->demo->fig->height())});
    if (!process.waitForFinished(300000) || process.exitCode() != 0) {
        QTextStream(stderr) << "peer_tick.py: " << process.readAllStandardError();
        return std::nullopt;
    }
    bool ok = false;
    const double ms = process.readAllStandardOutput().trimmed().toDouble(&ok);
    return ok ? std::optional<double>(ms) : std::nullopt;
}

void BM_RedrawSplit(benchmark::State &state)
{
    AppBench &app = *bench_app;
    app.fillRun(true, QStringLiteral("None"));
    app.finishRun();
    for (auto _ : state) {
        app.demo->split_curves();
        app.demo->fig->replot(QCustomPlot::rpImmediateRefresh);
    }
}

void BM_ConvertAll(benchmark::State &state)
{
    QList<QList<double>> columns(4, QList<double>(MAX_GRAPH, 150.0));
    const usb_d::CalibrationPairs pairs = usb_d::parse_calibration(
        QStringList{"0.385", "100.0", "0.39", "101.5", "0.38", "99.2", "0.4", "100.7"});
    for (auto _ : state)
        benchmark::DoNotOptimize(convert_display_columns(columns, {1, 2, 3, 4}, pairs, true));
}

std::deque<SampleRow> millionRows()
{
    std::deque<SampleRow> rows;
    const qint64 start = local_time_now_us();
    for (int i = 0; i < 1'000'000; ++i)
        rows.push_back({start + i * 100'000LL + (i * 7919LL) % 1000,
                        i * 0.1000123,
                        {150.65421484824967 + i * 1e-6, 152.10259772683455, 149.6886262625264,
                         148.48164053037235 - i * 1e-7}});
    return rows;
}

void BM_SaveDataAs(benchmark::State &state)
{
    static const std::deque<SampleRow> rows = millionRows();
    const QString path = QDir::temp().filePath(QStringLiteral("velmara-bench-export.csv"));
    const QStringList header = export_header({"PTS 1", "PTS 2", "PTS 3", "PTS 4"}, "ohms");
    for (auto _ : state)
        benchmark::DoNotOptimize(write_export(path, header, rows));
    QFile::remove(path);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(rows.size()));
}

// A file of 1,000,000 rows as Save Data As writes it, for the time of one benchmark.
struct MillionRowFile
{
    MillionRowFile()
    {
        static const std::deque<SampleRow> rows = millionRows();
        write_export(path, export_header({"PTS 1", "PTS 2", "PTS 3", "PTS 4"}, "ohms"), rows);
    }
    ~MillionRowFile() { QFile::remove(path); }
    MillionRowFile(const MillionRowFile &) = delete;
    MillionRowFile &operator=(const MillionRowFile &) = delete;
    const QString path = QDir::temp().filePath(QStringLiteral("velmara-bench-open.csv"));
};

void BM_OpenDataParse(benchmark::State &state)
{
    const MillionRowFile file;
    for (auto _ : state)
        benchmark::DoNotOptimize(read_data_file(file.path));
    state.SetItemsProcessed(state.iterations() * 1'000'000);
}

void BM_OpenDataAndDraw(benchmark::State &state)
{
    const MillionRowFile file;
    UsbDemo &demo = *bench_app->demo;
    for (auto _ : state) {
        demo.open_data(file.path);
        demo.fig->replot(QCustomPlot::rpImmediateRefresh);
    }
}

struct Collector : benchmark::ConsoleReporter
{
    std::map<std::string, double> median_ms;
    std::map<std::string, double> items_per_second;
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.aggregate_name != "median")
                continue;
            const std::string name = run.run_name.function_name;
            median_ms[name] = run.GetAdjustedRealTime() * 1e3 /
                              benchmark::GetTimeUnitMultiplier(run.time_unit) * 1.0;
            const auto items = run.counters.find("items_per_second");
            if (items != run.counters.end())
                items_per_second[name] = items->second;
        }
    }
};

long residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

double bytesPerRow()
{
    std::deque<SampleRow> rows;
    const long before = residentBytes();
    for (int i = 0; i < 1'000'000; ++i)
        rows.push_back({i, i * 0.1, {1.0, 2.0, 3.0, 4.0}});
    const long after = residentBytes();
    return static_cast<double>(after - before) / 1e6;
}

// Process start to the first painted frame, as the median of a few starts.
double startupMs(const QString &probe)
{
    QList<double> times;
    for (int i = 0; i < 7; ++i) {
        QElapsedTimer timer;
        QProcess process;
        timer.start();
        process.start(probe, {});
        if (!process.waitForFinished(30000))
            return -1;
        // The figure is the one line that is a number; the discovery report may come before or
        // after it.
        double painted = -1;
        for (const QByteArray &line : process.readAllStandardOutput().split('\n')) {
            bool number = false;
            const double value = line.trimmed().toDouble(&number);
            if (number)
                painted = value;
        }
        if (painted <= 0)
            return -1;
        times << painted;
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void row(QTextStream &out, const QString &figure, const QString &result, const QString &target,
         bool met)
{
    out << "| " << figure << " | " << result << " | " << target << " | " << (met ? "yes" : "NO")
        << " |\n";
}

// A row for a benchmark's figure; one the run skipped (a filter) says so and is never met.
void benchmarkRow(QTextStream &out, const QString &figure, std::optional<double> value,
                  const std::function<QString(double)> &result, const QString &target,
                  const std::function<bool(double)> &met)
{
    if (!value) {
        out << "| " << figure << " | not run | " << target << " | - |\n";
        return;
    }
    row(out, figure, result(*value), target, met(*value));
}

std::optional<double> lookUp(const std::map<std::string, double> &figures, const char *name)
{
    const auto found = figures.find(name);
    return found == figures.end() ? std::nullopt : std::optional<double>(found->second);
}

} // namespace

BENCHMARK(BM_TickSingleNoMarker)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK(BM_TickSingleCircles)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK(BM_TickSplitNoMarker)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK(BM_TickSplitCircles)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK(BM_RedrawSplit)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(BM_ConvertAll)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(BM_SaveDataAs)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(3)
    ->ReportAggregatesOnly();
BENCHMARK(BM_OpenDataParse)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(3)
    ->ReportAggregatesOnly();
BENCHMARK(BM_OpenDataAndDraw)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly();

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    BenchApplication app(argc, argv);
    bool withCadence = true;
    std::vector<char *> args(argv, argv + argc);
    args.erase(std::remove_if(args.begin() + 1, args.end(),
                              [&](char *a) {
                                  if (std::string(a) != "--no-cadence")
                                      return false;
                                  withCadence = false;
                                  return true;
                              }),
               args.end());
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());

    sim::BoardConfig config;
    config.counts = std::array<int, 4>{512, 500, 520, 530};
    AppBench appBench(config);
    bench_app = &appBench;
    // Measured first: memory the benchmarks free would take the new rows without growing.
    const double perRow = bytesPerRow();
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);

    QTextStream out(stdout);
    out << "\n| figure | result | target | met |\n|---|---|---|---|\n";
    const auto ms = [&](const char *name) { return lookUp(collector.median_ms, name); };
    const auto inMs = [](int decimals) {
        return [decimals](double v) {
            return QStringLiteral("%1 ms median").arg(v, 0, 'f', decimals);
        };
    };
    const auto rowsPerSecond = [](double v) {
        return QStringLiteral("%1 rows/s").arg(v, 0, 'f', 0);
    };
    const auto atMost = [](double limit) { return [limit](double v) { return v <= limit; }; };
    const char *ticks[][2] = {{"BM_TickSingleNoMarker", "single, no marker"},
                              {"BM_TickSingleCircles", "single, circles"},
                              {"BM_TickSplitNoMarker", "split, no marker"},
                              {"BM_TickSplitCircles", "split, circles"}};
    for (const auto &[name, label] : ticks)
        benchmarkRow(out, QStringLiteral("tick at full buffer, %1, with replot").arg(label),
                     ms(name), inMs(2), "median <= 3 ms", atMost(3.0));
    benchmarkRow(out, "redraw of the last run, split, full buffer", ms("BM_RedrawSplit"), inMs(2),
                 "median <= 5 ms", atMost(5.0));
    benchmarkRow(out, "convert_all of a full buffer", ms("BM_ConvertAll"), inMs(3), "<= 0.5 ms",
                 atMost(0.5));
    benchmarkRow(out, "Save Data As of 1,000,000 rows",
                 lookUp(collector.items_per_second, "BM_SaveDataAs"), rowsPerSecond,
                 ">= 2,500,000 rows/s", [](double v) { return v >= 2.5e6; });
    benchmarkRow(out, "Open Data, reading 1,000,000 rows",
                 lookUp(collector.items_per_second, "BM_OpenDataParse"), rowsPerSecond,
                 ">= 2,000,000 rows/s", [](double v) { return v >= 2e6; });
    benchmarkRow(out, "Open Data of 1,000,000 rows, read and drawn", ms("BM_OpenDataAndDraw"),
                 inMs(0), "median <= 1000 ms", atMost(1000.0));
    row(out, "memory per row held in output", QStringLiteral("%1 bytes").arg(perRow, 0, 'f', 1),
        "<= 64 bytes", perRow <= 64);
    const double startup = startupMs(QCoreApplication::applicationDirPath() +
                                     QStringLiteral("/velmara-startup-probe"));
    row(out, "start-up to first painted frame, no serial ports",
        QStringLiteral("%1 ms median of 7").arg(startup, 0, 'f', 0), "<= 300 ms",
        startup > 0 && startup <= 300);
    out.flush();

    for (const auto &[stacked, name, label] :
         {std::tuple{false, "BM_TickSingleNoMarker", "single"},
          std::tuple{true, "BM_TickSplitNoMarker", "stacked"}}) {
        const std::optional<double> ours = ms(name);
        const std::optional<double> peer = ours ? peerTickMs(stacked) : std::nullopt;
        const QString figure =
            QStringLiteral("tick beside a plain matplotlib tick, %1, no marker").arg(label);
        if (!ours || !peer) {
            out << "| " << figure << " | not run | >= 30x | - |\n";
            continue;
        }
        const double ratio = *peer / *ours;
        row(out, figure,
            QStringLiteral("ours %1 ms, matplotlib %2 ms median: %3x")
                .arg(*ours, 0, 'f', 2)
                .arg(*peer, 0, 'f', 1)
                .arg(ratio, 0, 'f', 1),
            ">= 30x", ratio >= 30);
        out.flush();
    }

    // A reply 48 ms after its command, as 46 bytes take at 9600 baud.
    const int exchangeMs = 48;
    const StartLatencyResult start = measure_start_latency(exchangeMs);
    const auto latency = [](double ms, qint64 bytes) {
        return ms < 0 ? QStringLiteral("no read")
                      : QStringLiteral("%1 ms, %2 bytes to the silent ports")
                            .arg(ms, 0, 'f', 0)
                            .arg(bytes);
    };
    row(out, "Start to first temperature read, four silent ports first, first Start",
        latency(start.first_ms, start.silent_bytes_first), "a read at all", start.first_ms >= 0);
    row(out, "Start to first temperature read, four silent ports first, second Start",
        latency(start.second_ms, start.silent_bytes_second),
        QStringLiteral("<= %1 ms, 0 bytes to the silent ports").arg(exchangeMs + 50),
        start.second_ms >= 0 && start.second_ms <= exchangeMs + 50 &&
            start.silent_bytes_second == 0);
    out.flush();

    const GuiStallResult stall = measure_gui_stall(app, 0.1, exchangeMs, 20.0);
    row(out,
        QStringLiteral("GUI stall per period at p = 0.1 s, board answering in 48 ms (%1 periods)")
            .arg(stall.periods),
        stall.started
            ? QStringLiteral("p99 %1 ms, max %2 ms apart from the plot; with it p99 %3 ms, "
                             "max %4 ms; replot %5 ms median, %6 ms max; its paint %7 ms "
                             "median, %8 ms max")
                  .arg(stall.p99_ms, 0, 'f', 2)
                  .arg(stall.max_ms, 0, 'f', 2)
                  .arg(stall.p99_with_plot_ms, 0, 'f', 2)
                  .arg(stall.max_with_plot_ms, 0, 'f', 2)
                  .arg(stall.replot_median_ms, 0, 'f', 2)
                  .arg(stall.replot_max_ms, 0, 'f', 2)
                  .arg(stall.paint_median_ms, 0, 'f', 2)
                  .arg(stall.paint_max_ms, 0, 'f', 2)
            : QStringLiteral("no run"),
        "p99 <= 5 ms apart from the plot", stall.started && stall.p99_ms <= 5);
    out.flush();

    if (withCadence) {
        for (const double period : {0.1, 0.25, 1.0}) {
            const CadenceResult c = measure_cadence(period, 30.0);
            row(out, QStringLiteral("cadence at p = %1 s (%2 ticks)").arg(period).arg(c.ticks),
                QStringLiteral("mean %1 ms (%2 %), worst %3 ms off, last tick %4 ms off due")
                    .arg(c.mean_s * 1e3, 0, 'f', 3)
                    .arg((c.mean_s - period) / period * 100, 0, 'f', 3)
                    .arg(c.worst_deviation_s * 1e3, 0, 'f', 2)
                    .arg(c.last_tick_offset_s * 1e3, 0, 'f', 2),
                "mean within 0.5 %, worst within 10 ms, last within one p",
                std::abs(c.mean_s - period) <= 0.005 * period && c.worst_deviation_s <= 0.010 &&
                    std::abs(c.last_tick_offset_s) <= period);
            out.flush();
        }
    }
    benchmark::Shutdown();
    return 0;
}
