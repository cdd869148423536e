// velmara-bench: the figures of bench/README.md in one table.
#include "app_bench.h"
#include "bench_table.h"
#include "board_return.h"
#include "broker_publish.h"
#include "cadence.h"
#include "compare_tick.h"
#include "core/csv_text.h"
#include "core/data_files.h"
#include "core/display_buffer.h"
#include "core/limits.h"
#include "dialogs.h"
#include "figure.h"
#include "gui_stall.h"
#include "limits_tick.h"
#include "long_run.h"
#include "markers_open.h"
#include "signal_shapes.h"
#include "start_latency.h"
#include "usb_d/utils.h"
#include "watch_board.h"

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

// Measures the program's drawing, file handling, memory, start-up and live runs, and prints each
// result beside its target as Markdown tables. main builds one AppBench and points bench_app at
// it, since the registered benchmark functions receive only a State and their fixed arguments.
// Google Benchmark results go into a Collector, and the tables look them up by name, so a name
// used at registration must match the one used in main. The other figures come from functions
// called directly between the table rows. Memory is measured before the benchmarks, and the long
// live runs come last.
AppBench *bench_app = nullptr;

// The figure's own file chooser answers with one path.
class SaveTo : public Dialogs
{
public:
    explicit SaveTo(QString path)
        : path_(std::move(path))
    {}
    // The other questions are answered with an empty path, an invalid colour or no text, so none
    // of these overrides opens a dialog that would hold up a benchmark.
    QString chooseDirectory(QWidget *, const QString &) override { return {}; }
    QString chooseSaveFile(QWidget *, const QString &, const QString &, const QStringList &,
                           const QString &) override
    {
        return path_;
    }
    QString chooseOpenFile(QWidget *, const QString &, const QString &,
                           const QStringList &) override
    {
        return {};
    }
    QColor chooseColor(QWidget *, const QString &) override { return {}; }
    std::optional<QString> askText(QWidget *, const QString &, const QString &) override
    {
        return std::nullopt;
    }

private:
    QString path_;
};

// Shared by SaveTo, which answers the save chooser with it, and saveFigure, which removes the file
// once its saves are done.
const QString figure_path = QDir::temp().filePath(QStringLiteral("velmara-bench-figure.png"));

// Times one reading recorded and drawn while the display buffer is full. Filling and stopping the
// run stay outside the timed loop, and both happen again for each repetition because the library
// calls the function anew.
void tickAtFullBuffer(benchmark::State &state, bool split, const char *marker, SignalShape shape)
{
    AppBench &app = *bench_app;
    app.fillRun(split, QString::fromLatin1(marker), shape);
    for (auto _ : state) {
        app.tick();
        // Draws within the call. A queued replot would return at once and leave the drawing to the
        // event loop, outside the measured time.
        app.demo->fig->replot(QCustomPlot::rpImmediateRefresh);
    }
    app.finishRun();
}

// The same tick in plain matplotlib at the figure's size, drawing the points of `shape`: its
// median in ms, or nothing.
std::optional<double> peerTickMs(bool stacked, SignalShape shape)
{
    const int ticks = 200;
    const QString points =
        QDir::temp().filePath(QStringLiteral("velmara-bench-peer-%1.csv").arg(shape_key(shape)));
    // The points go through a file so that the script draws the same signal: MAX_GRAPH rows to
    // fill its plot, then one for each of the 200 ticks.
    if (!write_shape_points(points, shape_counts(shape, MAX_GRAPH + ticks)))
        return std::nullopt;
    QProcess process;
    // The interpreter the distribution's matplotlib is installed for.
    process.start(QStringLiteral("/usr/bin/python3"),
                  {QStringLiteral(VELMARA_BENCH_DIR) + QStringLiteral("/peer_tick.py"),
                   stacked ? QStringLiteral("stacked") : QStringLiteral("single"),
                   QString::number(bench_app->demo->fig->width()),
                   QString::number(bench_app->demo->fig->height()), points,
                   QString::number(MAX_GRAPH)});
    // Waits up to five minutes. The points file is removed before the outcome is looked at, so a
    // failed script leaves none behind.
    const bool finished = process.waitForFinished(300000);
    QFile::remove(points);
    if (!finished || process.exitCode() != 0) {
        QTextStream(stderr) << "peer_tick.py: " << process.readAllStandardError();
        return std::nullopt;
    }
    bool ok = false;
    // The script's whole standard output has to be one number; anything else counts as no result,
    // not as 0 ms.
    const double ms = process.readAllStandardOutput().trimmed().toDouble(&ok);
    return ok ? std::optional<double>(ms) : std::nullopt;
}

void redrawSplit(benchmark::State &state, SignalShape shape)
{
    AppBench &app = *bench_app;
    app.fillRun(true, QStringLiteral("None"), shape);
    // The run is stopped first, so the loop times rebuilding and drawing the curves with no new
    // rows arriving between iterations.
    app.finishRun();
    for (auto _ : state) {
        app.demo->split_curves();
        app.demo->fig->replot(QCustomPlot::rpImmediateRefresh);
    }
}

// The figure's size in a maximised window on a full-HD screen: a saved figure has the size of
// the figure on screen.
constexpr QSize saved_figure_size(1609, 1014);

// Save Figure As of a stopped run with a full buffer, single layout, through the program's own
// command (watermarks, vector markers, the antialiased file).
void saveFigure(benchmark::State &state, SignalShape shape)
{
    AppBench &app = *bench_app;
    app.fillRun(false, QStringLiteral("None"), shape);
    app.finishRun();
    const QSize normal = app.window.size();
    // Whatever surrounds the figure keeps its size, so the window grows by what the figure lacks.
    // A figure of 1500 × 900 would need 109 more in width and 114 more in height to reach 1609 ×
    // 1014.
    app.window.resize(normal + saved_figure_size - app.demo->fig->size());
    QApplication::processEvents();
    for (auto _ : state) {
        app.demo->save_figure();
        // The clean-up is kept out of the measured time; without it each later save would start
        // from a figure with more watermarks on it than the one before.
        state.PauseTiming();
        // Each save leaves its watermarks on the figure; a rebuild takes them off.
        app.demo->split_curves();
        state.ResumeTiming();
    }
    // The window is shared with the benchmarks that follow, so its size is put back and the events
    // of the resize are handled here.
    app.window.resize(normal);
    QApplication::processEvents();
    QFile::remove(figure_path);
}

void BM_ConvertAll(benchmark::State &state)
{
    // Four columns of MAX_GRAPH equal values. DoNotOptimize below keeps the compiler from dropping
    // a conversion whose result nobody reads.
    QList<QList<double>> columns(4, QList<double>(MAX_GRAPH, 150.0));
    const usb_d::CalibrationPairs pairs = usb_d::parse_calibration(
        QStringList{"0.385", "100.0", "0.39", "101.5", "0.38", "99.2", "0.4", "100.7"});
    for (auto _ : state)
        benchmark::DoNotOptimize(convert_display_columns(columns, {1, 2, 3, 4}, pairs, true));
}

// One row's limits checked on four channels, the second in alarm all along (each row is checked
// for its clear), the others inside theirs, on the jittering signal in ohms.
void BM_LimitCheck(benchmark::State &state)
{
    // Built on the first call and kept, because the library calls this function several times and
    // 10,000 rows need not be converted for each.
    static const std::vector<SampleRow> rows = [] {
        std::vector<SampleRow> built;
        const std::vector<QList<qint64>> counts = shape_counts(SignalShape::Jitter, 10'000);
        for (std::size_t i = 0; i < counts.size(); ++i) {
            const QList<double> v = usb_d::convert_adc_count(counts[i]);
            built.push_back({qint64(i) * 100'000, double(i) * 0.1, {v[0], v[1], v[2], v[3]}});
        }
        return built;
    }();
    Limits limits;
    limits.hysteresis = 0.5;
    limits.delay = 3;
    for (std::size_t c = 0; c < 4; ++c) {
        // The limits are set around each channel's own first value: a first reading of 150 ohms
        // gives a band of 130 to 170, which leaves room for the jitter.
        const double first = rows.front().values[c];
        limits.channels[c] = {true, first - 20, first + 20};
    }
    // The second channel loses its low limit and gets a high one 20 below its first value. A first
    // reading of 150 stands 20 over a limit of 130, so with jitter it stays in alarm.
    limits.channels[1].low.reset();
    limits.channels[1].high = rows.front().values[1] - 20;
    LimitChecker checker;
    checker.set_limits(limits);
    // Runs on across iterations and wraps at the end of the rows, so successive checks see
    // successive readings.
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(checker.check(rows[i++ % rows.size()]));
}

std::deque<SampleRow> millionRows()
{
    std::deque<SampleRow> rows;
    const qint64 start = local_time_now_us();
    // Time stamps are 0.1 s apart plus an offset of 0 to 999 µs: row 1 gets 7919 % 1000 = 919, row
    // 2 gets 838. The LL suffixes matter, as the last row's products run to about 8 and 100
    // thousand million, beyond a 32-bit int.
    for (int i = 0; i < 1'000'000; ++i)
        rows.push_back({start + i * 100'000LL + (i * 7919LL) % 1000,
                        i * 0.1000123,
                        {150.65421484824967 + i * 1e-6, 152.10259772683455, 149.6886262625264,
                         148.48164053037235 - i * 1e-7}});
    return rows;
}

void BM_SaveDataAs(benchmark::State &state)
{
    // Kept between calls, so that building a million rows is paid for once and never falls inside
    // the timed loop.
    static const std::deque<SampleRow> rows = millionRows();
    const QString path = QDir::temp().filePath(QStringLiteral("velmara-bench-export.csv"));
    const QStringList header = export_header({"PTS 1", "PTS 2", "PTS 3", "PTS 4"}, "ohms");
    for (auto _ : state)
        benchmark::DoNotOptimize(write_export(path, header, rows));
    // Every iteration writes the same path, so one removal at the end is enough.
    QFile::remove(path);
    // Lets the library work out rows per second, the figure main looks up in items_per_second.
    // Three iterations count as 3,000,000 rows.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(rows.size()));
}

// 1,000,000 rows of `shape`, 0.1 s apart, in ohms.
std::deque<SampleRow> millionRows(SignalShape shape)
{
    std::deque<SampleRow> rows;
    const qint64 start = local_time_now_us();
    // The counts for the whole signal are made first and then converted row by row, as in
    // BM_LimitCheck, so the file holds ohms and not raw counts.
    const std::vector<QList<qint64>> counts = shape_counts(shape, 1'000'000);
    for (std::size_t i = 0; i < counts.size(); ++i) {
        const QList<double> v = usb_d::convert_adc_count(counts[i]);
        rows.push_back({start + static_cast<qint64>(i) * 100'000LL,
                        static_cast<double>(i) * 0.1,
                        {v[0], v[1], v[2], v[3]}});
    }
    return rows;
}

// A file of 1,000,000 rows as Save Data As writes it, for the time of one benchmark.
struct MillionRowFile
{
    // path has its initialiser in the class, so it is set before this body runs although it is
    // declared further down. The rows are only needed during the write; a temporary may be passed.
    explicit MillionRowFile(const std::deque<SampleRow> &rows)
    {
        write_export(path, export_header({"PTS 1", "PTS 2", "PTS 3", "PTS 4"}, "ohms"), rows);
    }
    ~MillionRowFile() { QFile::remove(path); }
    // Not copyable: a copy would remove the same file when it went out of scope, while the first
    // object still stood for it.
    MillionRowFile(const MillionRowFile &) = delete;
    MillionRowFile &operator=(const MillionRowFile &) = delete;
    const QString path = QDir::temp().filePath(QStringLiteral("velmara-bench-open.csv"));
};

void BM_OpenDataParse(benchmark::State &state)
{
    static const std::deque<SampleRow> rows = millionRows();
    // Written before the timed loop and removed when the function returns, so the benchmark covers
    // reading alone.
    const MillionRowFile file(rows);
    for (auto _ : state)
        benchmark::DoNotOptimize(read_data_file(file.path));
    state.SetItemsProcessed(state.iterations() * 1'000'000);
}

// Times Open Data as a user sees it, from the call to the drawn figure. The file is made from a
// temporary deque that is gone before timing starts, so the program's copy of the rows does not
// share memory with it.
void openDataAndDraw(benchmark::State &state, SignalShape shape)
{
    const MillionRowFile file(millionRows(shape));
    UsbDemo &demo = *bench_app->demo;
    bool opened = false;
    // dataOpened is the sign that the rows are in. The lambda holds a reference to the local flag,
    // which is why the connection is cut before the function returns.
    const QMetaObject::Connection done =
        QObject::connect(&demo, &UsbDemo::dataOpened, [&opened] { opened = true; });
    for (auto _ : state) {
        // Cleared before each call; left true from the previous iteration, it would end the wait
        // at once and time the drawing of the old rows.
        opened = false;
        // The file is read on a thread of its own; the figure is drawn once it is in.
        if (!demo.open_data(file.path) || !wait_until([&opened] { return opened; }, 600000))
            state.SkipWithError("Open Data did not finish");
        demo.fig->replot(QCustomPlot::rpImmediateRefresh);
    }
    QObject::disconnect(done);
}

// Compares the process's resident memory before and after holding a million rows, which includes
// what the deque itself adds. Growth of 50,000,000 bytes gives 50.0 per row.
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
        // A probe that has not ended within 30 s gives up the whole figure. The -1 returned then
        // fails main's startup > 0 check, so it can't pass as a fast start.
        if (!process.waitForFinished(30000))
            return -1;
        // The figure is the one line that is a number; the discovery report may come before or
        // after it.
        double painted = -1;
        // Lines that don't parse as a number are passed over. If several do, the last one counts.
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
    // Seven sorted times put the median at index 3, with three starts on either side of it.
    return times[times.size() / 2];
}

const DrawingFigure tick_figures[] = {
    {"tick/single/none", "tick at full buffer, single, no marker, with replot", {3, 4, 10}},
    {"tick/single/circles", "tick at full buffer, single, circles, with replot", {3, 4, 10}},
    {"tick/split/none", "tick at full buffer, split, no marker, with replot", {3, 6, 10}},
    {"tick/split/circles", "tick at full buffer, split, circles, with replot", {3, 6, 10}},
};
const DrawingFigure redraw_figure{
    "redraw/split", "redraw of the last run, split, full buffer", {5, 40, 40}};
// A PNG of white noise barely compresses: its encoding alone takes most of that row.
const DrawingFigure save_figure_figure{
    "save-figure", "Save Figure As, PNG, single, full buffer, antialiased", {150, 150, 500}};
const DrawingFigure open_figure{
    "open-data", "Open Data of 1,000,000 rows, read and drawn", {1000, 1000, 1000}};

void registerDrawingBenchmarks()
{
    // Reports the aggregates over the repetitions instead of each run; the tables read the median
    // from those.
    const auto ms = [](benchmark::internal::Benchmark *b) {
        return b->Unit(benchmark::kMillisecond)->ReportAggregatesOnly();
    };
    for (const DrawingFigure &figure : tick_figures) {
        // The layout and marker are read from the figure's name, so the table of figures stays the
        // one place to edit: "tick/split/circles" gives split axes with marker "o".
        const bool split = QByteArray(figure.name).contains("split");
        const char *marker = QByteArray(figure.name).contains("circles") ? "o" : "None";
        for (const SignalShape shape : all_signal_shapes)
            ms(benchmark::RegisterBenchmark(drawingName(figure.name, shape).c_str(),
                                            tickAtFullBuffer, split, marker, shape))
                ->Repetitions(5);
    }
    for (const SignalShape shape : all_signal_shapes)
        ms(benchmark::RegisterBenchmark(drawingName(redraw_figure.name, shape).c_str(), redrawSplit,
                                        shape))
            ->Repetitions(5);
    // Iterations are fixed at five for each of three repetitions, instead of letting the library
    // choose a count: 15 saves per signal.
    for (const SignalShape shape : all_signal_shapes)
        ms(benchmark::RegisterBenchmark(drawingName(save_figure_figure.name, shape).c_str(),
                                        saveFigure, shape))
            ->Iterations(5)
            ->Repetitions(3);
    for (const SignalShape shape : all_signal_shapes)
        ms(benchmark::RegisterBenchmark(drawingName(open_figure.name, shape).c_str(),
                                        openDataAndDraw, shape))
            ->Iterations(1)
            ->Repetitions(3);
}

// Puts a stall measurement into one cell of the table. Without a run the other fields mean
// nothing, so the text says so before any of them is formatted.
QString stallText(const GuiStallResult &stall)
{
    if (!stall.started)
        return QStringLiteral("no run");
    // arg() fills the lowest placeholder left, whatever its place in the text. The row count is
    // passed last, so it takes %9 although it is printed first.
    return QStringLiteral("%9 rows in the buffer: p99 %1 ms, max %2 ms apart from the plot; "
                          "with it p99 %3 ms, max %4 ms; replot %5 ms median, %6 ms max; its "
                          "paint %7 ms median, %8 ms max")
        .arg(stall.p99_ms, 0, 'f', 2)
        .arg(stall.max_ms, 0, 'f', 2)
        .arg(stall.p99_with_plot_ms, 0, 'f', 2)
        .arg(stall.max_with_plot_ms, 0, 'f', 2)
        .arg(stall.replot_median_ms, 0, 'f', 2)
        .arg(stall.replot_max_ms, 0, 'f', 2)
        .arg(stall.paint_median_ms, 0, 'f', 2)
        .arg(stall.paint_max_ms, 0, 'f', 2)
        .arg(stall.buffer_rows);
}

} // namespace

// main looks these four up under their function names, so renaming one means changing its lookup
// too.
BENCHMARK(BM_ConvertAll)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(BM_LimitCheck)->Unit(benchmark::kNanosecond)->Repetitions(5)->ReportAggregatesOnly();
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

// Takes its own flags out of the arguments, handles the modes that run alone, then runs the
// registered benchmarks and prints the tables. Missed targets show in the "met" column and not in
// the exit code, which is 0 at the end either way.
int main(int argc, char *argv[])
{
    // Has to be set before the application is constructed, since Qt picks its platform plugin
    // there. A platform already named in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    BenchApplication app(argc, argv);
    bool withCadence = true;
    bool withRuns = true;
    bool withBroker = true;
    bool brokerOnly = false;
    bool watchOnly = false;
    QString openLongRun;
    // Copied after the application is built, because QApplication removes the options it
    // recognises from argc and argv.
    std::vector<char *> args(argv, argv + argc);
    // --open-long-run PATH: that alone, in a fresh window; the benchmark runs itself so.
    const auto openFlag = std::find_if(args.begin() + 1, args.end(), [](const char *a) {
        return std::string(a) == "--open-long-run";
    });
    // The flag counts only with a path after it. Both entries are then erased, so the path is not
    // taken for an argument of the benchmark library.
    if (openFlag != args.end() && openFlag + 1 != args.end()) {
        openLongRun = QString::fromLocal8Bit(openFlag[1]);
        args.erase(openFlag, openFlag + 2);
    }
    // The lambda returns true for the flags to drop, and the rest go on to the library. --no-runs
    // also switches off the cadence figures and, since the broker and watch rows are printed
    // inside the runs' block, those as well.
    args.erase(std::remove_if(args.begin() + 1, args.end(),
                              [&](char *a) {
                                  const std::string arg(a);
                                  if (arg == "--no-cadence")
                                      withCadence = false;
                                  else if (arg == "--no-runs")
                                      withRuns = withCadence = false;
                                  else if (arg == "--no-broker")
                                      withBroker = false;
                                  else if (arg == "--broker-only")
                                      brokerOnly = true;
                                  else if (arg == "--watch-only")
                                      watchOnly = true;
                                  else
                                      return false;
                                  return true;
                              }),
               args.end());
    // The library expects an argument count it can change, so it gets one that matches the reduced
    // list and not the original argc.
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    // Leaves before the shared window is built. --broker-only prints the watch rows too, while
    // --watch-only prints those alone.
    if (brokerOnly || watchOnly) {
        QTextStream out(stdout);
        out << "\n| figure | result | target | met |\n|---|---|---|---|\n";
        if (brokerOnly)
            print_broker_rows(out);
        print_watch_rows(out, app);
        benchmark::Shutdown();
        return 0;
    }

    sim::BoardConfig config;
    config.counts = std::array<int, 4>{512, 500, 520, 530};
    // SaveTo goes in through the options, so save_figure runs through the program's own command
    // and still gets its path without anyone answering.
    AppBench appBench(config, [](UsbDemo::Options &options) {
        options.dialogs = std::make_shared<SaveTo>(figure_path);
    });
    // Returns before bench_app is set and before the memory figures, so the window has done
    // nothing else when it opens the file.
    if (!openLongRun.isEmpty())
        return open_long_run(app, appBench, openLongRun);
    // Set before any benchmark runs, as the drawing functions and peerTickMs dereference it
    // unchecked. appBench lives until main returns, so the pointer stays good throughout.
    bench_app = &appBench;
    // Measured first: memory the benchmarks free would take the new rows without growing.
    const double perRow = bytesPerRow();
    const double perRowWithSummary = bytes_per_row_with_summary(1'000'000);
    registerDrawingBenchmarks();
    register_long_run_benchmarks(appBench);
    // Passed as the reporter, so the results end up in its maps and can be placed in the tables
    // below.
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);

    QTextStream out(stdout);
    out << "\n| drawing, on each signal |";
    for (const SignalShape shape : all_signal_shapes)
        out << " " << shape_heading(shape) << " |";
    // The separator has six columns: the name, three signals, target and met. The header grows
    // with all_signal_shapes but this line does not, so a further shape needs another column here.
    out << " target | met |\n|---|---|---|---|---|---|\n";
    for (const DrawingFigure &figure : tick_figures)
        drawingRow(out, figure, collector.median_ms);
    drawingRow(out, redraw_figure, collector.median_ms);
    drawingRow(out, save_figure_figure, collector.median_ms,
               QStringLiteral(" at %1 × %2")
                   .arg(saved_figure_size.width())
                   .arg(saved_figure_size.height()));
    drawingRow(out, open_figure, collector.median_ms);
    // Flushed as sections finish, so the rows already measured are visible during the slower ones.
    out.flush();

    for (const auto &[stacked, figure] :
         {std::pair{false, "tick/single/none"}, std::pair{true, "tick/split/none"}}) {
        out << "| tick beside a plain matplotlib tick of the same points, "
            << (stacked ? "stacked" : "single") << ", no marker";
        // The target is on the signal a real board gives.
        bool met = false;
        for (const SignalShape shape : all_signal_shapes) {
            const std::optional<double> ours =
                lookUp(collector.median_ms, drawingName(figure, shape).c_str());
            // The matplotlib script is started only if our own tick was measured. A benchmark
            // filter that leaves it out also saves that wait, and the cell reads "not run".
            const std::optional<double> peer = ours ? peerTickMs(stacked, shape) : std::nullopt;
            if (!ours || !peer) {
                out << " | not run";
                continue;
            }
            // How many times longer matplotlib takes: 60 ms against 2 ms is 30x, which just meets
            // the target. Signals other than the jittering one are printed but don't decide it,
            // and with that one missing the row ends in NO.
            const double ratio = *peer / *ours;
            if (shape == SignalShape::Jitter)
                met = ratio >= 30;
            out << QStringLiteral(" | ours %1, matplotlib %2: %3x")
                       .arg(msText(*ours), msText(*peer))
                       .arg(ratio, 0, 'f', 1);
            out.flush();
        }
        out << " | >= 30x on ±3 counts of jitter | " << (met ? "yes" : "NO") << " |\n";
        out.flush();
    }
    print_long_run_tables(out, collector, appBench, perRowWithSummary);

    out << "\n| figure | result | target | met |\n|---|---|---|---|\n";
    // Gives an empty optional for a benchmark that a filter left out, so benchmarkRow is handed
    // the lack of a result and not a zero.
    const auto ms = [&](const char *name) { return lookUp(collector.median_ms, name); };
    const auto rowsPerSecond = [](double v) {
        return QStringLiteral("%1 rows/s").arg(v, 0, 'f', 0);
    };
    benchmarkRow(
        out, "convert_all of a full buffer", ms("BM_ConvertAll"),
        [](double v) { return QStringLiteral("%1 ms median").arg(v, 0, 'f', 3); }, "<= 0.5 ms",
        [](double v) { return v <= 0.5; });
    // Medians are held in milliseconds although this benchmark reports nanoseconds, hence the
    // factor of 1000 for µs: 0.0004 ms is shown as 0.400 µs and meets the target.
    benchmarkRow(
        out, "evaluating the limits of four channels for one row, one in alarm, jittering values",
        ms("BM_LimitCheck"),
        [](double v) { return QStringLiteral("%1 µs median").arg(v * 1e3, 0, 'f', 3); }, "<= 1 µs",
        [](double v) { return v * 1e3 <= 1; });
    // A rate, so the test is turned round from the time figures: the target is met at or above
    // 2,500,000, which is 0.4 s for the million rows.
    benchmarkRow(out, "Save Data As of 1,000,000 rows",
                 lookUp(collector.items_per_second, "BM_SaveDataAs"), rowsPerSecond,
                 ">= 2,500,000 rows/s", [](double v) { return v >= 2.5e6; });
    benchmarkRow(out, "Open Data, reading 1,000,000 rows",
                 lookUp(collector.items_per_second, "BM_OpenDataParse"), rowsPerSecond,
                 ">= 2,000,000 rows/s", [](double v) { return v >= 2e6; });
    row(out, "memory per row held in output", QStringLiteral("%1 bytes").arg(perRow, 0, 'f', 1),
        "<= 64 bytes", perRow <= 64);
    const LimitsTickResult limitsTick = measure_limits_tick(appBench);
    // The share in the text is the ratio less one: 2.1 ms with limits against 2.0 ms without
    // prints 5.0 %, inside the 10 % allowed.
    row(out,
        "tick at full buffer, single, ±3 counts of jitter, four limits drawn and PTS 1 in alarm",
        QStringLiteral("%1 median, without limits %2: %3 %")
            .arg(msText(limitsTick.with_ms), msText(limitsTick.without_ms))
            .arg((limitsTick.with_ms / limitsTick.without_ms - 1) * 100, 0, 'f', 1),
        "within 10 % of the tick without limits",
        limitsTick.with_ms <= 1.1 * limitsTick.without_ms);
    row(out, "tick whose row raises or clears an alarm: events file, status line, read-out",
        QStringLiteral("%1 median, other ticks of the run %2")
            .arg(msText(limitsTick.event_ms), msText(limitsTick.plain_ms)),
        "in the same tick, <= 10 ms", limitsTick.event_ms <= 10);
    const MarkersOpenResult markersOpen = measure_markers_open(appBench);
    // Judged by the difference between the two openings, so the cost of the run itself drops out.
    // The marker count and a positive time without markers are required as well, or a failed
    // opening could look quick.
    row(out, "Open Data of a day at 1 s with 10,000 markers, read and drawn",
        QStringLiteral("%1 median, %2 markers; without markers %3: %4 more")
            .arg(msText(markersOpen.with_ms))
            .arg(markersOpen.markers)
            .arg(msText(markersOpen.without_ms),
                 msText(markersOpen.with_ms - markersOpen.without_ms)),
        "<= 100 ms beyond the run itself",
        markersOpen.markers == 10'000 && markersOpen.without_ms > 0 &&
            markersOpen.with_ms - markersOpen.without_ms <= 100);
    const CompareTickResult compareTick = measure_compare_tick(appBench);
    // A ratio and not a time in ms, which ties the target to the tick without a comparison on the
    // same machine: 3 ms against 2 ms is 1.5x and just passes.
    row(out,
        "Whole Run tick, single, ±3 counts of jitter, 864,000 rows, a saved day of 864,000 rows "
        "compared beside it",
        QStringLiteral("%1 median, without it %2: %3x; Compare With read and drawn in %4")
            .arg(msText(compareTick.with_ms), msText(compareTick.without_ms))
            .arg(compareTick.with_ms / compareTick.without_ms, 0, 'f', 2)
            .arg(msText(compareTick.read_ms)),
        "<= 1.5x the tick without it", compareTick.with_ms <= 1.5 * compareTick.without_ms);
    out.flush();
    // The probe is a separate program expected beside this one. It is timed in a process of its
    // own, because the window here has long been up.
    const double startup = startupMs(QCoreApplication::applicationDirPath() +
                                     QStringLiteral("/velmara-startup-probe"));
    row(out, "start-up to first painted frame, no serial ports",
        QStringLiteral("%1 ms median of 7").arg(startup, 0, 'f', 0), "<= 300 ms",
        startup > 0 && startup <= 300);
    out.flush();

    if (withRuns) {
        // A reply 48 ms after its command, as 46 bytes take at 9600 baud.
        const int exchangeMs = 48;
        const StartLatencyResult start = measure_start_latency(exchangeMs);
        // A negative time stands for no read and is put into words, so that -1 doesn't appear as a
        // latency.
        const auto latency = [](double ms, qint64 bytes) {
            return ms < 0 ? QStringLiteral("no read")
                          : QStringLiteral("%1 ms, %2 bytes to the silent ports")
                                .arg(ms, 0, 'f', 0)
                                .arg(bytes);
        };
        // The first Start has no time limit, only that a read came at all. The second must be
        // quick and must send nothing to the silent ports.
        row(out, "Start to first temperature read, four silent ports first, first Start",
            latency(start.first_ms, start.silent_bytes_first), "a read at all",
            start.first_ms >= 0);
        row(out, "Start to first temperature read, four silent ports first, second Start",
            latency(start.second_ms, start.silent_bytes_second),
            "<= 200 ms, 0 bytes to the silent ports",
            start.second_ms >= 0 && start.second_ms <= 200 && start.silent_bytes_second == 0);
        out.flush();

        const int returns = 5;
        const BoardReturnResult back = measure_board_return(exchangeMs, returns);
        // max_element on an empty list returns its end, which must not be dereferenced; -1 takes
        // its place and is shown as "no read".
        const double slowest = back.latency_ms.empty() ? -1
                                                       : *std::max_element(back.latency_ms.cbegin(),
                                                                           back.latency_ms.cend());
        // Every return has to be accounted for: four quick ones out of five still miss the target,
        // since the count must equal returns.
        row(out,
            QStringLiteral("board back after a glitch to its first read, board answering in "
                           "48 ms (%1 returns)")
                .arg(back.latency_ms.size()),
            slowest < 0 ? QStringLiteral("no read")
                        : QStringLiteral("median %1 ms, slowest %2 ms")
                              .arg(quantile(back.latency_ms, 0.5), 0, 'f', 0)
                              .arg(slowest, 0, 'f', 0),
            "<= 1300 ms", int(back.latency_ms.size()) == returns && slowest <= 1300);
        // The three counts must agree, so a reading that is lost or recorded twice shows up as a
        // difference. An empty run, where all three would be 0, does not pass.
        row(out, "rows of that run: answered reads, in memory, in the log",
            QStringLiteral("%1 reads, %2 rows in memory, %3 in the log")
                .arg(back.good_reads)
                .arg(back.rows)
                .arg(back.log_rows),
            "each read once in both",
            back.rows > 0 && back.rows == back.good_reads && back.log_rows == back.rows);
        out.flush();

        // A copy of the shared window's config, so the four counts stay the same and only the
        // reply delay is added.
        sim::BoardConfig constant = config;
        constant.faults.reply_delay_ms = exchangeMs;
        const GuiStallResult stall = measure_gui_stall(app, constant, 0.1, 20.0, false);
        row(out,
            QStringLiteral("GUI stall per period at p = 0.1 s, board answering in 48 ms, "
                           "constant counts (%1 periods)")
                .arg(stall.periods),
            stallText(stall), "p99 <= 5 ms apart from the plot",
            stall.started && stall.p99_ms <= 5);
        out.flush();

        // The simulated board's own curves with a real converter's jitter, once the run has
        // filled the display buffer.
        sim::BoardConfig jittering;
        jittering.jitter_counts = 3;
        jittering.faults.reply_delay_ms = exchangeMs;
        const GuiStallResult real = measure_gui_stall(app, jittering, 0.1, 20.0, true);
        // Here the plot is part of the limit. The row also asks for a full buffer, since a run
        // that ended early would have drawn shorter curves and passed too easily.
        row(out,
            QStringLiteral("GUI stall per period at p = 0.1 s, board answering in 48 ms, "
                           "±3 counts of jitter, full buffer (%1 periods)")
                .arg(real.periods),
            stallText(real), "p99 <= 8 ms with the plot",
            real.started && real.buffer_rows >= MAX_GRAPH && real.p99_with_plot_ms <= 8);
        out.flush();

        if (withBroker) {
            print_broker_rows(out);
            print_watch_rows(out, app);
        }
    }

    if (withCadence) {
        for (const double period : {0.1, 0.25, 1.0}) {
            // Each period is measured for 30 s, time enough for about 300 ticks at 0.1 s but only
            // about 30 at 1 s.
            const CadenceResult c = measure_cadence(period, 30.0);
            // The mean and the last tick are judged relative to the period, the worst tick
            // absolutely. At 0.25 s the mean may be off by 1.25 ms and the last tick by 250 ms,
            // while no tick may stray more than 10 ms.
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
