// Whole Run and the run summary: the tick of a day-long run, the peer drawing the same points,
// statistics of a range, the summary's growth and memory, a unit switch, and Open Data of long
// logs.
#include "long_run.h"

#include "board/run_outline.h"
#include "core/csv_text.h"
#include "figure.h"
#include "usb_d/utils.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <fstream>
#include <map>
#include <random>

namespace {

// The benchmark functions reach the window through this pointer. It does not own the window and is
// null until register_long_run_benchmarks sets it.
AppBench *long_app = nullptr;

// A day of rows of `shape`, 0.1 s apart, in ohms; made once per shape.
// A day of the shape's counts, one reading every 0.1 s.
const std::vector<QList<qint64>> &dayCounts(SignalShape shape)
{
    // Kept for the life of the process. Adding another shape does not move the entries of a
    // std::map, so references handed out earlier stay valid.
    static std::map<SignalShape, std::vector<QList<qint64>>> days;
    std::vector<QList<qint64>> &counts = days[shape];
    if (counts.empty())
        counts = shape_counts(shape, day_rows);
    return counts;
}

// The same day as rows in ohms.
const std::deque<SampleRow> &dayOf(SignalShape shape)
{
    // Built from dayCounts, so the rows hold the same readings as the counts that fill the live
    // run, and the benchmarks on rows and on the window work on one signal.
    static std::map<SignalShape, std::deque<SampleRow>> days;
    std::deque<SampleRow> &rows = days[shape];
    if (rows.empty()) {
        const std::vector<QList<qint64>> &counts = dayCounts(shape);
        for (std::size_t i = 0; i < counts.size(); ++i) {
            const QList<double> v = usb_d::convert_adc_count(counts[i]);
            rows.push_back({qint64(i) * 100'000, double(i) * 0.1, {v[0], v[1], v[2], v[3]}});
        }
    }
    return rows;
}

// Filling the day and setting the range back lie outside the timed loop; only the tick and its
// immediate redraw are measured.
void wholeRunTick(benchmark::State &state, bool split, SignalShape shape)
{
    AppBench &app = *long_app;
    app.fillWholeRun(split, shape, dayCounts(shape));
    for (auto _ : state) {
        app.tick();
        app.demo->fig->replot(QCustomPlot::rpImmediateRefresh);
    }
    app.finishRun();
    // The same window serves the benchmarks that follow, so it must not be left showing the whole
    // run.
    app.demo->cont_x_range.set(1);
    app.demo->cont_range();
}

// A unit switch of a stopped day-long run, back and forth: the read-outs aside, what the
// switch does once the board's calibration is in: every row converted into the summary, the
// figure drawn again.
void unitSwitch(benchmark::State &state)
{
    AppBench &app = *long_app;
    UsbDemo &d = *app.demo;
    app.fillWholeRun(false, SignalShape::Jitter, dayCounts(SignalShape::Jitter));
    app.finishRun();
    for (auto _ : state) {
        // Each pass switches to the unit not in use, so every iteration has a real conversion to
        // do.
        if (d.ohms.get())
            UsbDemo::swap_checkbuttons(d.celsius, {&d.ohms});
        else
            UsbDemo::swap_checkbuttons(d.ohms, {&d.celsius});
        d.convert_all();
        d.fig->replot(QCustomPlot::rpImmediateRefresh);
    }
    // Ends in ohms whichever unit the last pass left, since later benchmarks share the window.
    UsbDemo::swap_checkbuttons(d.ohms, {&d.celsius});
    d.convert_all();
    d.cont_x_range.set(1);
    d.cont_range();
}

// Ranges of every length over a day, the same for the summary and for the scan.
std::vector<std::pair<qsizetype, qsizetype>> dayRanges()
{
    // The fixed seed yields the same ranges at each call, which is what makes the summary and the
    // scan comparable.
    std::mt19937 random(7);
    std::uniform_int_distribution<qsizetype> row(0, day_rows - 1);
    std::vector<std::pair<qsizetype, qsizetype>> ranges;
    for (int i = 0; i < 1000; ++i) {
        const qsizetype a = row(random), b = row(random);
        // Ranges are half open and never empty: 700 and 20 become [20, 701), and a row drawn
        // twice, 5 and 5, becomes [5, 6). The end is at most day_rows.
        ranges.emplace_back(std::min(a, b), std::max(a, b) + 1);
    }
    return ranges;
}

// Built once, at the first call. Callers fetch it before their timed loop, so that building it is
// not counted as part of a query.
const RunSummary &daySummary()
{
    static const RunSummary summary = [] {
        RunSummary built;
        const ShownRows rows(dayOf(SignalShape::Jitter));
        for (qsizetype r = 0; r < rows.size(); ++r)
            built.append(rows(r));
        return built;
    }();
    return summary;
}

void BM_StatsFromSummary(benchmark::State &state)
{
    const RunSummary &summary = daySummary();
    const ShownRows rows(dayOf(SignalShape::Jitter));
    const auto ranges = dayRanges();
    std::size_t i = 0;
    for (auto _ : state) {
        // The index wraps after the 1000 ranges, so any number of iterations stays within the
        // list.
        const auto [a, b] = ranges[i++ % ranges.size()];
        benchmark::DoNotOptimize(summary.stats(a, b, rows));
    }
}

// The baseline for the summary: it adds every value of the range one by one, over the same ranges
// in the same order as BM_StatsFromSummary.
void BM_StatsByScan(benchmark::State &state)
{
    const std::deque<SampleRow> &day = dayOf(SignalShape::Jitter);
    const auto ranges = dayRanges();
    std::size_t i = 0;
    for (auto _ : state) {
        const auto [a, b] = ranges[i++ % ranges.size()];
        RunSummary::Stats stats;
        for (qsizetype r = a; r < b; ++r)
            for (int c = 0; c < RunSummary::channels; ++c)
                stats[c].add(day[std::size_t(r)].values[std::size_t(c)]);
        // Nothing reads the statistics, so without this the compiler could drop the scan that is
        // being timed.
        benchmark::DoNotOptimize(stats);
    }
}

void BM_SummaryAppend(benchmark::State &state)
{
    const std::deque<SampleRow> &day = dayOf(SignalShape::Jitter);
    for (auto _ : state) {
        // A new summary for each pass, so that every pass includes the growth from empty to a full
        // day.
        RunSummary summary;
        for (const SampleRow &row : day)
            summary.append(row.values);
        benchmark::DoNotOptimize(summary.rows());
    }
    // Counts rows rather than passes, because the table turns this rate into nanoseconds per row.
    state.SetItemsProcessed(state.iterations() * day_rows);
}

// The same points drawn once by plain matplotlib: its median over a few draws, in ms.
std::optional<double> peerWholeRunMs(SignalShape shape, const QSize &size)
{
    // The points go through a temporary file to the script, whose whole standard output must be
    // one number. A failed write, a timeout, a non-zero exit or other output gives no value, which
    // the table prints as not run.
    const QString points =
        QDir::temp().filePath(QStringLiteral("velmara-bench-day-%1.csv").arg(shape_key(shape)));
    if (!write_shape_points(points, shape_counts(shape, day_rows)))
        return std::nullopt;
    QProcess process;
    process.start(QStringLiteral("/usr/bin/python3"),
                  {QStringLiteral(VELMARA_BENCH_DIR) + QStringLiteral("/peer_tick.py"),
                   QStringLiteral("whole"), QString::number(size.width()),
                   QString::number(size.height()), points, QString::number(day_rows)});
    const bool finished = process.waitForFinished(600000);
    // Removed before the outcome is looked at, so the file also goes when the script failed.
    QFile::remove(points);
    if (!finished || process.exitCode() != 0) {
        QTextStream(stderr) << "peer_tick.py whole: " << process.readAllStandardError();
        return std::nullopt;
    }
    bool ok = false;
    const double ms = process.readAllStandardOutput().trimmed().toDouble(&ok);
    return ok ? std::optional<double>(ms) : std::nullopt;
}

// A log of `rows` rows 0.1 s apart: the day's jitter over and over.
bool writeLongLog(const QString &path, qint64 rows)
{
    // Builds the text in memory and writes it in large pieces; a short write at any point makes
    // the whole log count as failed.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const std::deque<SampleRow> &day = dayOf(SignalShape::Jitter);
    std::string text = csv_row(log_header(DEFAULT_NAMES, QStringLiteral("ohms"))).toStdString();
    const qint64 start = local_time_now_us();
    for (qint64 i = 0; i < rows; ++i) {
        // A copy, because the time stamps are replaced: row 864,000 repeats the readings of row 0
        // but carries 86,400 s elapsed, so time keeps rising across the repeats.
        SampleRow row = day[std::size_t(i % day_rows)];
        row.local_time_us = start + i * 100'000;
        row.elapsed = double(i) * 0.1;
        append_sample_row(text, row);
        // Writing out beyond 4 MiB keeps memory bounded even for ten million rows; the call after
        // the loop writes what remains.
        if (text.size() > (std::size_t(4) << 20)) {
            if (file.write(text.data(), qint64(text.size())) != qint64(text.size()))
                return false;
            text.clear();
        }
    }
    return file.write(text.data(), qint64(text.size())) == qint64(text.size());
}

// A figure of -1 means not measured. The table therefore asks for a first frame of at least 0, as
// -1 alone would pass every upper limit.
struct OpenFigures
{
    double first_frame_ms = -1, stall_ms = -1, peak_mb = -1;
};

// Opens the log in a new process of this same program. Peak memory is a high-water mark of a whole
// process, and this one already holds days of rows, so measuring here would report those too.
OpenFigures openInFreshWindow(qint64 rows)
{
    const QString path =
        QDir::temp().filePath(QStringLiteral("velmara-bench-long-%1.csv").arg(rows));
    OpenFigures figures;
    if (!writeLongLog(path, rows))
        return figures;
    QProcess process;
    process.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--open-long-run"), path});
    const bool finished = process.waitForFinished(600000);
    QFile::remove(path);
    // The window's own lines (the board it found) come first; the figures are the last line.
    const QList<QByteArray> numbers =
        process.readAllStandardOutput().trimmed().split('\n').last().split(' ');
    // All three figures are taken or none: a crash, a timeout or an incomplete last line leaves
    // them at -1 and passes on what the process said.
    if (finished && process.exitCode() == 0 && numbers.size() == 3)
        figures = {numbers[0].toDouble(), numbers[1].toDouble(), numbers[2].toDouble()};
    else
        QTextStream(stderr) << "--open-long-run: " << process.readAllStandardError();
    return figures;
}

// Reads the kernel's high-water mark of resident memory, given in kB: 204,800 becomes 200 MB.
// Returns -1 where the file or the line does not exist.
double peakResidentMb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    // The number starts after the six characters of the label; stod skips the blanks before it and
    // stops at the unit.
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return -1;
}

// The name is the key both for registering a benchmark and for finding its median in the table,
// and the word split in it selects the layout. An entry added here gets both a benchmark and a
// table row.
const DrawingFigure whole_tick_figures[] = {
    {"whole-tick/single",
     "Whole Run tick, 864,000 rows × 4, single, no marker, with replot",
     {2, 2, 2}},
    {"whole-tick/split",
     "Whole Run tick, 864,000 rows × 4, split, no marker, with replot",
     {2, 2, 2}},
};

} // namespace

// Has to be called before the benchmarks run, and the window must outlive them, as only its
// address is kept.
void register_long_run_benchmarks(AppBench &app)
{
    long_app = &app;
    for (const DrawingFigure &figure : whole_tick_figures) {
        const bool split = QByteArray(figure.name).contains("split");
        for (const SignalShape shape : all_signal_shapes)
            benchmark::RegisterBenchmark(drawingName(figure.name, shape).c_str(), wholeRunTick,
                                         split, shape)
                ->Unit(benchmark::kMillisecond)
                ->ReportAggregatesOnly()
                ->Repetitions(5);
    }
    // Four switches a repetition make two in each direction, so neither unit weighs more in the
    // mean.
    benchmark::RegisterBenchmark("unit-switch/whole-run", unitSwitch)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(4)
        ->Repetitions(3)
        ->ReportAggregatesOnly();
    benchmark::RegisterBenchmark("stats/summary", BM_StatsFromSummary)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(3)
        ->ReportAggregatesOnly();
    benchmark::RegisterBenchmark("stats/scan", BM_StatsByScan)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(3)
        ->ReportAggregatesOnly();
    benchmark::RegisterBenchmark("summary/append", BM_SummaryAppend)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3)
        ->Repetitions(3)
        ->ReportAggregatesOnly();
}

// Runs after the benchmarks, whose medians it looks up by name in milliseconds. It also does work
// of its own, which can take minutes: the matplotlib drawings and the opening of two long logs in
// fresh processes.
void print_long_run_tables(QTextStream &out, const Collector &collector, AppBench &app,
                           double bytes_per_row)
{
    const auto &ms = collector.median_ms;
    out << "\n| Whole Run, on each signal |";
    for (const SignalShape shape : all_signal_shapes)
        out << " " << shape_heading(shape) << " |";
    // The rule has six columns: the label, one for each of three signals, the target and the
    // verdict. Another number of signals would need it changed.
    out << " target | met |\n|---|---|---|---|---|---|\n";
    for (const DrawingFigure &figure : whole_tick_figures)
        drawingRow(out, figure, ms);
    // Beside the Continuous Range tick of 1,200 rows measured in this same run.
    for (const auto &[whole, continuous, label] :
         {std::tuple{"whole-tick/single", "tick/single/none", "single"},
          std::tuple{"whole-tick/split", "tick/split/none", "split"}}) {
        out << "| Whole Run tick over the Continuous Range tick at 1,200 rows, " << label;
        bool met = true;
        for (const SignalShape shape : all_signal_shapes) {
            const auto a = lookUp(ms, drawingName(whole, shape).c_str());
            const auto b = lookUp(ms, drawingName(continuous, shape).c_str());
            // A missing figure fails the row, so that a filtered run cannot show a target as met.
            if (!a || !b) {
                out << " | not run";
                met = false;
                continue;
            }
            out << QStringLiteral(" | %1 / %2: %3x")
                       .arg(msText(*a), msText(*b))
                       .arg(*a / *b, 0, 'f', 2);
            // Every signal has to hold the limit. With a Continuous Range tick of 1.3 ms the bound
            // is 1.56 ms, so 1.5 passes and 1.6 turns the whole row to NO.
            met = met && *a <= 1.2 * *b;
        }
        out << " | <= 1.2x | " << (met ? "yes" : "NO") << " |\n";
    }
    out << "| the same 864,000 points × 4 drawn once by plain matplotlib";
    bool peerMet = false;
    for (const SignalShape shape : all_signal_shapes) {
        const auto ours = lookUp(ms, drawingName("whole-tick/single", shape).c_str());
        // The slow drawing by the peer is started only when there is a figure of ours to set
        // beside it.
        const auto peer = ours ? peerWholeRunMs(shape, app.demo->fig->size()) : std::nullopt;
        if (!ours || !peer) {
            out << " | not run";
            continue;
        }
        // Only the jittering signal decides the verdict; the other ratios are printed for
        // information. If jitter was not run, the answer stays NO.
        if (shape == SignalShape::Jitter)
            peerMet = *peer / *ours >= 100;
        out << QStringLiteral(" | matplotlib %1, ours %2: %3x")
                   .arg(msText(*peer), msText(*ours))
                   .arg(*peer / *ours, 0, 'f', 0);
        // Flushed after each signal, because the next drawing may keep the output waiting for
        // minutes.
        out.flush();
    }
    out << " | >= 100x on ±3 counts of jitter | " << (peerMet ? "yes" : "NO") << " |\n";

    out << "\n| run summary | result | target | met |\n|---|---|---|---|\n";
    // Medians arrive in milliseconds, so 0.05 is printed as 50.00 µs, which is also the limit
    // tested below.
    const auto us = [](double v) { return QStringLiteral("%1 µs median").arg(v * 1e3, 0, 'f', 2); };
    const std::optional<double> scan = lookUp(ms, "stats/scan");
    benchmarkRow(
        out, "statistics of a random range of 864,000 rows, from the summary",
        lookUp(ms, "stats/summary"),
        [&](double v) {
            return us(v) +
                   (scan ? QStringLiteral("; a plain scan of the same rows %1").arg(us(*scan))
                         : QString());
        },
        "<= 50 µs", [](double v) { return v <= 0.05; });
    // The rate is rows per second and is inverted for display and test alike: 20,000,000 rows per
    // second are 50 ns per row.
    benchmarkRow(
        out, "appending a row to the summary", lookUp(collector.items_per_second, "summary/append"),
        [](double v) { return QStringLiteral("%1 ns per row").arg(1e9 / v, 0, 'f', 1); }, "<= 1 µs",
        [](double v) { return 1e9 / v <= 1000; });
    row(out, "memory per row, rows and summary",
        QStringLiteral("%1 bytes").arg(bytes_per_row, 0, 'f', 1), "<= 64 bytes",
        bytes_per_row <= 64);
    benchmarkRow(
        out, "unit switch of 864,000 rows, with the redraw", lookUp(ms, "unit-switch/whole-run"),
        [](double v) { return QStringLiteral("%1 ms median").arg(v, 0, 'f', 1); }, "<= 150 ms",
        [](double v) { return v <= 150; });
    out.flush();
    for (const auto &[rows, label, limit] :
         {std::tuple{qint64(day_rows), "864,000", 500.0},
          std::tuple{qint64(10'000'000), "10,000,000", 6000.0}}) {
        const OpenFigures open = openInFreshWindow(rows);
        // All the limits must hold together, and a run that failed shows -1 and is not met.
        row(out,
            QStringLiteral("Open Data of a %1-row log to the first frame of the whole run")
                .arg(label),
            QStringLiteral("%1 ms; longest GUI stall %2 ms; peak memory %3 MB")
                .arg(open.first_frame_ms, 0, 'f', 0)
                .arg(open.stall_ms, 0, 'f', 1)
                .arg(open.peak_mb, 0, 'f', 0),
            QStringLiteral("<= %1 ms, stall <= 50 ms, <= 800 MB").arg(limit),
            open.first_frame_ms >= 0 && open.first_frame_ms <= limit && open.stall_ms <= 50 &&
                open.peak_mb <= 800);
        out.flush();
    }
}

// The other end of openInFreshWindow: it runs in the fresh process, and a return of 1 makes the
// parent discard the figures.
int open_long_run(BenchApplication &app, AppBench &bench, const QString &path)
{
    UsbDemo &d = *bench.demo;
    bool opened = false;
    bool drawn = false;
    QObject::connect(&d, &UsbDemo::dataOpened, &d, [&](bool ok) { opened = ok; });
    // Replots before the data has opened do not count, so the time ends at the first frame that
    // can show the log. If opening fails, this never turns true and the wait runs out.
    QObject::connect(d.fig, &QCustomPlot::afterReplot, &d, [&] { drawn = drawn || opened; });
    double stall_ns = 0;
    app.on_event = [&](QObject *, QEvent::Type, int depth, qint64 begin, qint64 end) {
        // Only outermost events count, as each contains the nested ones; the longest of them is
        // the longest time away from the event loop.
        if (depth == 0)
            stall_ns = std::max(stall_ns, double(end - begin));
    };
    QElapsedTimer timer;
    timer.start();
    if (!d.open_data(path))
        return 1;
    if (!wait_until([&] { return drawn; }, 600000))
        return 1;
    const double first_frame = double(timer.nsecsElapsed()) / 1e6;
    app.on_event = nullptr;
    // The order and the blanks are what the parent parses: first frame in ms, longest stall in ms,
    // peak in MB, as the last line printed.
    QTextStream(stdout) << first_frame << ' ' << stall_ns / 1e6 << ' ' << peakResidentMb() << '\n';
    return 0;
}

// Divides the growth in resident memory by the rows, with both containers still alive at the
// second reading. Resident memory grows by whole pages, so the count should be large, and it must
// not be zero.
double bytes_per_row_with_summary(int rows)
{
    std::deque<SampleRow> output;
    RunSummary summary;
    const long before = residentBytes();
    for (int i = 0; i < rows; ++i) {
        const SampleRow row{i, i * 0.1, {1.0 + i, 2.0, 3.0, 4.0}};
        output.push_back(row);
        summary.append(row.values);
    }
    return double(residentBytes() - before) / rows;
}
