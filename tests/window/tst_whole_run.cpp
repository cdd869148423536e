// Whole Run: a long run drawn whole from its summary, live and after it, through redraws, unit
// switches, Save Figure As and Open Data; and the statistics table of what is in view.
#include "common/app_fixture.h"
#include "common/figure_ink.h"
#include "core/csv_text.h"
#include "core/data_files.h"
#include "custom_toolbar.h"
#include "sim/fake_board.h"
#include "statistics_table.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QHeaderView>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTimer>
#include <QToolButton>

#include <map>

#include <thread>

namespace {

const QString boardPort = QStringLiteral("ttyFAKE0");

// The board's slow sensor curves with ±3 counts of jitter.
sim::BoardConfig jittering()
{
    sim::BoardConfig config;
    config.jitter_counts = 3;
    return config;
}

// The same with each channel's curve about 4 Ω above the one before, so that in one axes no
// curve covers another.
sim::BoardConfig jitteringApart()
{
    sim::BoardConfig config = jittering();
    config.calibration = {"0.385", "100.0", "0.39", "104.0", "0.38", "108.0", "0.4", "112.0"};
    return config;
}

// The window on a fake board whose clock moves on to each reading's due time: a run of hours
// takes seconds.
struct FastRun
{
    explicit FastRun(const sim::BoardConfig &config = jittering())
    {
        ports.add(boardPort, config);
        sim::ManualClock &clock = ports.clock();
        UsbDemo::Options options;
        options.screen_size = QSize(1920, 1080);
        options.settings = std::make_shared<QSettings>(dir.filePath(QStringLiteral("settings.ini")),
                                                       QSettings::IniFormat);
        options.port_list = [names = ports.names()] { return names; };
        options.device_factory = ports.factory();
        options.steady_clock = [&clock] { return clock.nowSeconds(); };
        options.wall_clock_us = [&clock] { return 1'765'000'000'000'000LL + clock.nowMs() * 1000; };
        // The board keeps at most a few thousand readings ahead of the window, which is much
        // slower per reading under a sanitizer: a queue without bound would starve the window.
        options.arm_timer = [this, &clock](QTimer &timer, double wait) {
            clock.advance(std::lround(wait * 1000));
            timer.start(++armed - recorded > lead ? 1 : 0);
        };
        ports.forbidThread(std::this_thread::get_id());
        demo = std::make_unique<UsbDemo>(&window, options);
        settle(*demo);
        demo->auto_save.set(0);
        demo->rate.set(QStringLiteral("0.1"));
    }

    // Until `rows` are recorded, in short turns of the event loop (the readings never stop
    // coming, so one long turn would not return before its deadline).
    bool waitForRows(std::size_t rows, int timeout_ms)
    {
        QDeadlineTimer deadline(timeout_ms);
        while ((recorded = qint64(demo->output().size())) < qint64(rows)) {
            if (deadline.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return true;
    }

    sim::FakePorts ports;
    QTemporaryDir dir;
    QMainWindow window;
    std::unique_ptr<UsbDemo> demo;
    std::atomic<qint64> armed{0};    // readings the board thread has scheduled
    std::atomic<qint64> recorded{0}; // rows the window had recorded when last looked at
    std::atomic<qint64> lead{2000};  // readings ahead of those, at most, before the board slows
};

std::pair<double, double> drawnExtremes(const QCPGraph *graph)
{
    double low = INFINITY, high = -INFINITY;
    const QCPRange x = graph->keyAxis()->range();
    for (auto it = graph->data()->constBegin(); it != graph->data()->constEnd(); ++it) {
        if (it->key < x.lower || it->key > x.upper)
            continue; // the rows beyond the edges that carry the line on
        low = std::min(low, it->value);
        high = std::max(high, it->value);
    }
    return {low, high};
}

// The extremes of channel k's rows in [lo, hi], each row passed through `shown`.
std::pair<double, double> rowExtremes(const UsbDemo &d, int k, double lo, double hi,
                                      const std::function<double(double)> &shown = {})
{
    double low = INFINITY, high = -INFINITY;
    for (const SampleRow &row : d.output()) {
        if (row.elapsed < lo || row.elapsed > hi)
            continue;
        const double v = shown ? shown(row.values[std::size_t(k - 1)]) : row.values[k - 1];
        low = std::min(low, v);
        high = std::max(high, v);
    }
    return {low, high};
}

// The channel (1 to 4) whose name a curve carries.
int channelOf(const UsbDemo &d, const QCPGraph *graph)
{
    const QList<QLineEdit *> names = d.name_entries();
    for (qsizetype i = 0; i < names.size(); ++i)
        if (names[i]->text() == graph->name())
            return int(i) + 1;
    qFatal("a curve without a channel");
}

// Every curve spans the whole run and shows the extremes of its channel's rows.
QString wholeRunShown(const UsbDemo &d, const std::function<double(int, double)> &shown = {})
{
    if (d.fig->graphCount() == 0)
        return QStringLiteral("no curves");
    for (int i = 0; i < d.fig->graphCount(); ++i) {
        const QCPGraph *graph = d.fig->graph(i);
        const int k = channelOf(d, graph);
        const QCPRange x = graph->keyAxis()->range();
        if (x.lower != d.output().front().elapsed || x.upper != d.output().back().elapsed)
            return QStringLiteral("%1: X from %2 to %3")
                .arg(graph->name())
                .arg(x.lower)
                .arg(x.upper);
        const auto expected =
            rowExtremes(d, k, x.lower, x.upper,
                        shown ? std::function<double(double)>([&](double v) { return shown(k, v); })
                              : std::function<double(double)>());
        if (drawnExtremes(graph) != expected)
            return QStringLiteral("%1: drawn %2..%3, rows %4..%5")
                .arg(graph->name())
                .arg(drawnExtremes(graph).first, 0, 'g', 17)
                .arg(drawnExtremes(graph).second, 0, 'g', 17)
                .arg(expected.first, 0, 'g', 17)
                .arg(expected.second, 0, 'g', 17);
    }
    return {};
}

// An export of `count` rows 0.1 s apart: noise, a slow drift and one-row spikes.
void writeLongExport(const QString &path, int count)
{
    QRandomGenerator random(17);
    std::deque<SampleRow> rows;
    for (int i = 0; i < count; ++i) {
        SampleRow row{(20000LL * 86400 + i) * 1'000'000, 0.1 * i, {}};
        for (std::size_t c = 0; c < 4; ++c) {
            row.values[c] = 140.0 + 3.0 * double(c) + 1e-5 * i + random.bounded(1.0);
            if (random.bounded(5000) == 0)
                row.values[c] += random.bounded(2) ? 40.0 : -40.0;
        }
        rows.push_back(row);
    }
    if (!write_export(path, export_header(DEFAULT_NAMES, QStringLiteral("ohms")), rows).ok)
        qFatal("cannot write an export");
}

// A statistic as the table shows it: the read-outs' one decimal and two more.
QString shownStatistic(double v)
{
    return QString::number(v, 'f', 3);
}

// The statistics table's rows as the rows in each curve's X range give them.
QList<QStringList> expectedStatistics(const UsbDemo &d,
                                      const std::function<double(int, double)> &shown = {})
{
    QList<QStringList> table;
    for (int i = 0; i < d.fig->graphCount(); ++i) {
        const QCPGraph *graph = d.fig->graph(i);
        const int k = channelOf(d, graph);
        const QCPRange x = graph->keyAxis()->range();
        QList<double> values;
        for (const SampleRow &row : d.output())
            if (row.elapsed >= x.lower && row.elapsed <= x.upper)
                values << (shown ? shown(k, row.values[k - 1]) : row.values[k - 1]);
        long double sum = 0;
        for (const double v : values)
            sum += v;
        const long double mean = sum / values.size();
        long double squares = 0;
        for (const double v : values)
            squares += (v - mean) * (v - mean);
        const auto [low, high] = std::minmax_element(values.cbegin(), values.cend());
        table << QStringList{graph->name(),
                             shownStatistic(*low),
                             shownStatistic(*high),
                             shownStatistic(double(mean)),
                             shownStatistic(double(std::sqrt(squares / values.size()))),
                             shownStatistic(*high - *low),
                             QString::number(values.size())};
    }
    return table;
}

QList<QStringList> tableRows(const StatisticsTable *table)
{
    QList<QStringList> rows;
    for (int r = 0; r < table->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < table->columnCount(); ++c)
            cells << table->item(r, c)->text();
        rows << cells;
    }
    return rows;
}

QPoint inside(const QCPAxisRect *rect, double fx, double fy)
{
    const QRect r = rect->rect();
    return {r.left() + int(fx * r.width()), r.top() + int(fy * r.height())};
}

void drag(QWidget *canvas, QPoint from, QPoint to)
{
    QTest::mousePress(canvas, Qt::LeftButton, {}, from);
    QTest::mouseMove(canvas, (from + to) / 2);
    QTest::mouseMove(canvas, to);
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, to);
}

// Where a whole-run curve leaves rows of its channel undrawn: the pixel columns of its axes that
// hold rows timed from `from` on, in which its ink does not reach both the highest and the
// lowest of those rows. Empty when every such column is drawn.
QString columnsNotDrawn(const UsbDemo &d, QCPGraph *graph, double from, const QImage &with)
{
    const std::size_t k = std::size_t(channelOf(d, graph) - 1);
    const QCPAxis *time = graph->keyAxis();
    const QCPAxis *value = graph->valueAxis();
    std::map<int, std::pair<double, double>> columns; // pixel column: the rows' extremes
    for (const SampleRow &row : d.output()) {
        if (row.elapsed < std::max(from, time->range().lower) || row.elapsed >= time->range().upper)
            continue;
        const int x = int(std::floor(time->coordToPixel(row.elapsed)));
        const auto [it, fresh] = columns.try_emplace(x, row.values[k], row.values[k]);
        it->second = {std::min(it->second.first, row.values[k]),
                      std::max(it->second.second, row.values[k])};
    }
    const QImage without = drawn_without(d.fig, graph);
    const QRect area = time->axisRect()->rect();
    // A 1.5-pixel line: within a pixel column either way and two pixel rows of the value.
    const auto reaches = [&](int x, double v) {
        const int y =
            std::clamp(int(std::lround(value->coordToPixel(v))), area.top(), area.bottom());
        return has_ink(with, without, x - 1, y - 2, y + 2) ||
               has_ink(with, without, x, y - 2, y + 2) ||
               has_ink(with, without, x + 1, y - 2, y + 2);
    };
    QStringList missed;
    for (const auto &[x, extremes] : columns)
        if (!reaches(x, extremes.first) || !reaches(x, extremes.second))
            missed << QString::number(x);
    if (columns.empty())
        return graph->name() + QStringLiteral(": no rows in view");
    if (missed.isEmpty())
        return {};
    return QStringLiteral("%1: %2 of %3 columns not drawn, at x = %4")
        .arg(graph->name())
        .arg(missed.size())
        .arg(columns.size())
        .arg(missed.mid(0, 20).join(QStringLiteral(", ")));
}

// A whole-run axes that follows the run: from the first row to no more than a pixel column or
// two past the latest.
bool spansTheRun(const UsbDemo &d, const QCPAxisRect *rect)
{
    const QCPRange x = rect->axis(QCPAxis::atBottom)->range();
    const double first = d.output().front().elapsed, last = d.output().back().elapsed;
    return x.lower == first && x.upper >= last &&
           x.upper <= last + 2 * (last - first) / rect->width();
}

} // namespace

class TestWholeRun : public QObject
{
    Q_OBJECT
private slots:
    void longRunLiveFromItsFirstRow();
    void enteredAndLeftDuringARun();
    void stretchOfFewRowsDrawsTheRows();
    void aViewPutDownDrawsTheRowsThatArrive_data();
    void aViewPutDownDrawsTheRowsThatArrive();
    void eachAxesFollowsTheRunUntilItsViewIsChosen();
    void everyRedrawDrawsTheWholeRun_data();
    void everyRedrawDrawsTheWholeRun();
    void statisticsOfTheView();
    void statisticsTellSpreadsApart();
    void xAxisChoicesStayExclusive();
};

void TestWholeRun::longRunLiveFromItsFirstRow()
{
    FastRun app;
    UsbDemo &d = *app.demo;
    QVERIFY(show_window(app.window, QSize(1920, 1080)));
    d.whole_x_range_cb->click();
    QVERIFY(d.whole_x_range.get() && !d.cont_x_range.get() && !d.max_x_range.get());
    d.beg_dat_col();
    settle(d);
    QVERIFY(d.collecting);
    // Whole Run stays open during a run; started in it, the run has no other choice to go to.
    QVERIFY(d.whole_x_range_cb->isEnabled());
    QVERIFY(!d.cont_x_range_cb->isEnabled() && !d.max_x_range_cb->isEnabled());
    d.whole_x_range_cb->click();
    QVERIFY(d.whole_x_range.get() && !d.cont_x_range.get() && !d.max_x_range.get());

    // Over an hour of readings in seconds; the display buffer keeps its 1200 rows meanwhile.
    QVERIFY(app.waitForRows(40'000, 120'000));
    const auto x = [&d] { return d.sub_fig->axis(QCPAxis::atBottom)->range(); };
    // Live, from the first row to no more than a pixel column or two past the latest.
    QTRY_VERIFY(spansTheRun(d, d.sub_fig));
    QCOMPARE(d.t.size(), MAX_GRAPH);
    QCOMPARE(d.run_summary().rows(), qsizetype(d.output().size()));

    // A click in Zoom mode chooses no view: the axes go on following the run.
    d.toolbar->tool(QStringLiteral("Zoom"))->click();
    QCPAxisRect *rect = d.fig->axisRects().first();
    QTest::mouseClick(d.fig, Qt::LeftButton, {}, inside(rect, 0.5, 0.5));
    QVERIFY(d.following(rect));

    // A zoomed view stays where the user put it while the run goes on behind it.
    drag(d.fig, inside(rect, 0.3, 0.1), inside(rect, 0.5, 0.9));
    QVERIFY(!d.following(rect));
    const QCPRange zoomed = x();
    QVERIFY(zoomed.lower > d.output().front().elapsed);
    const std::size_t rows = d.output().size();
    QVERIFY(app.waitForRows(rows + 5000, 60'000));
    QCOMPARE(x(), zoomed);

    // Home follows the run again, from its first row.
    d.toolbar->tool(QStringLiteral("Home"))->click();
    QVERIFY(d.following(rect));
    QVERIFY(spansTheRun(d, d.sub_fig));
    // Back returns to the zoomed view, which stays put; Forward is Home again, which follows.
    d.toolbar->tool(QStringLiteral("Back"))->click();
    QCOMPARE(x(), zoomed);
    QVERIFY(!d.following(rect));
    d.toolbar->tool(QStringLiteral("Forward"))->click();
    QVERIFY(d.following(rect));
    QVERIFY(spansTheRun(d, d.sub_fig));
    QVERIFY(app.waitForRows(rows + 10000, 60'000));
    QTRY_VERIFY(spansTheRun(d, d.sub_fig));

    d.stop_data();
    settle(d);
    d.fig->replot();
    QCOMPARE(x().lower, d.output().front().elapsed);
    QCOMPARE(wholeRunShown(d), QString());
}

void TestWholeRun::enteredAndLeftDuringARun()
{
    FastRun app;
    UsbDemo &d = *app.demo;
    QVERIFY(show_window(app.window, QSize(1920, 1080)));
    d.max_x_range_cb->click();
    d.max_x_entry->setText(QStringLiteral("100"));
    app.lead = 5; // Whole Run is chosen long before the window fills
    d.beg_dat_col();
    settle(d);
    QVERIFY(d.collecting);
    QVERIFY(app.waitForRows(10, 60'000));
    QVERIFY(d.output().back().elapsed < 100.0); // the window is not full yet

    // In: every curve from the run's first row to its latest, drawn at once.
    d.whole_x_range_cb->click();
    QVERIFY(d.whole_x_range.get() && !d.cont_x_range.get() && !d.max_x_range.get());
    QVERIFY(!d.max_x_entry->isEnabled() && !d.max_x_range_cb->isEnabled());
    // From the first row's pixel column to the latest row's.
    const auto drawsTheRun = [&d]() -> QString {
        const double column =
            d.sub_fig->axis(QCPAxis::atBottom)->range().size() / d.sub_fig->width();
        for (int i = 0; i < d.fig->graphCount(); ++i) {
            const QCPGraphDataContainer &data = *d.fig->graph(i)->data();
            if (data.isEmpty() || data.constBegin()->key - d.output().front().elapsed > column ||
                d.output().back().elapsed - (data.constEnd() - 1)->key > column)
                return d.fig->graph(i)->name();
        }
        return d.fig->graphCount() == 4 ? QString() : QStringLiteral("no curves");
    };
    QCOMPARE(drawsTheRun(), QString());
    QCOMPARE(d.sub_fig->axis(QCPAxis::atBottom)->range().lower, d.output().front().elapsed);

    // The run goes on past its rolling window while the whole run is shown.
    app.lead = 2000;
    QVERIFY(app.waitForRows(3000, 60'000));
    d.fig->replot();
    QCOMPARE(drawsTheRun(), QString());

    // Out: back to Rolling Window, whose buffer has rolled at 100 s all along.
    d.whole_x_range_cb->click();
    QVERIFY(!d.whole_x_range.get() && d.max_x_range.get() && !d.cont_x_range.get());
    const qsizetype first = d.disp_time.first() == 0.0 ? 1 : 0;
    QVERIFY2(d.disp_time.last() - d.disp_time[first] < 100.05,
             qPrintable(QString::number(d.disp_time.last() - d.disp_time[first])));
    for (int i = 0; i < d.fig->graphCount(); ++i) {
        const QCPGraphDataContainer &data = *d.fig->graph(i)->data();
        QCOMPARE(data.size(), d.disp_time.size() - first);
        QCOMPARE(data.constBegin()->key, d.disp_time[first]);
    }
    QVERIFY(d.sub_fig->axis(QCPAxis::atBottom)->range().lower > d.output().front().elapsed);

    d.stop_data();
    settle(d);
    QVERIFY(d.max_x_range.get() && d.max_x_entry->isEnabled());
}

void TestWholeRun::stretchOfFewRowsDrawsTheRows()
{
    AppFixture app;
    UsbDemo &d = *app.demo;
    QVERIFY(show_window(app.window, QSize(1920, 1080)));
    const QString path = app.settingsDir.filePath(QStringLiteral("long.csv"));
    writeLongExport(path, 200'000);
    QVERIFY(open_and_wait(d, path));
    QCOMPARE(d.fig->graphCount(), 4);

    // 400 rows across the axes' width: each row is drawn as it is.
    QCPAxisRect *rect = d.sub_fig;
    QVERIFY(rect->width() > 800);
    rect->axis(QCPAxis::atBottom)->setRange(d.output()[1000].elapsed, d.output()[1399].elapsed);
    d.fig->replot();
    const QCPGraph *first = d.fig->graph(0);
    QCOMPARE(first->data()->size(), 402); // with the row beyond each edge
    auto point = first->data()->constBegin();
    for (std::size_t r = 999; r <= 1400; ++r, ++point) {
        QCOMPARE(point->key, d.output()[r].elapsed);
        QCOMPARE(point->value, d.output()[r].values[0]);
    }

    // Home: the whole run again.
    d.toolbar->tool(QStringLiteral("Home"))->click();
    QCOMPARE(wholeRunShown(d), QString());
    QVERIFY(d.fig->graph(0)->data()->size() <= 2 * rect->width() + 2);
}

void TestWholeRun::aViewPutDownDrawsTheRowsThatArrive_data()
{
    QTest::addColumn<bool>("split");
    QTest::newRow("single") << false;
    QTest::newRow("split") << true;
}

void TestWholeRun::aViewPutDownDrawsTheRowsThatArrive()
{
    QFETCH(bool, split);
    FastRun app(jitteringApart());
    UsbDemo &d = *app.demo;
    QVERIFY(show_window(app.window, QSize(1280, 720)));
    d.whole_x_range_cb->click();
    if (split)
        d.split_cb->click();
    d.beg_dat_col();
    settle(d);
    QVERIFY(d.collecting);
    QVERIFY(app.waitForRows(5000, 60'000));

    // The first axes panned 300 pixels to the left, to times the run has not reached yet, while
    // every pixel column holds several rows: the curves are drawn from the columns' extremes.
    QCPAxisRect *panned = d.fig->axisRects().first();
    QVERIFY(qsizetype(d.output().size()) > 2 * panned->width());
    d.toolbar->tool(QStringLiteral("Pan"))->click();
    const QPoint grip = inside(panned, 0.7, 0.5);
    drag(d.fig, grip, grip - QPoint(300, 0));
    QVERIFY(!d.following(panned));
    const double pannedAt = d.output().back().elapsed;
    const QCPRange view = panned->axis(QCPAxis::atBottom)->range();
    QVERIFY(view.upper > pannedAt + 60.0);

    // The view stays put, and the rows that arrive inside it are drawn where they belong.
    QVERIFY(app.waitForRows(d.output().size() + 5000, 60'000));
    d.fig->replot();
    QCOMPARE(panned->axis(QCPAxis::atBottom)->range(), view);
    const QImage with = drawn_figure(d.fig);
    for (int g = 0; g < d.fig->graphCount(); ++g)
        QCOMPARE(columnsNotDrawn(d, d.fig->graph(g), pannedAt, with), QString());
}

void TestWholeRun::eachAxesFollowsTheRunUntilItsViewIsChosen()
{
    FastRun app;
    UsbDemo &d = *app.demo;
    QVERIFY(show_window(app.window, QSize(1280, 720)));
    d.whole_x_range_cb->click();
    d.split_cb->click();
    d.beg_dat_col();
    settle(d);
    QVERIFY(d.collecting);
    QVERIFY(app.waitForRows(3000, 60'000));
    const QList<QCPAxisRect *> axes = d.fig->axisRects();
    QCOMPARE(axes.size(), 4);
    const auto othersFollow = [&](const QCPAxisRect *chosen) {
        for (const QCPAxisRect *rect : axes)
            if (rect != chosen && !(d.following(rect) && spansTheRun(d, rect)))
                return false;
        return true;
    };

    // PTS 2 zoomed: it stays where the user put it, the other three follow the run.
    QCPAxisRect *second = d.sub_fig_dict.value(QStringLiteral("2"));
    d.toolbar->tool(QStringLiteral("Zoom"))->click();
    drag(d.fig, inside(second, 0.3, 0.1), inside(second, 0.5, 0.9));
    QVERIFY(!d.following(second));
    const QCPRange zoomed = second->axis(QCPAxis::atBottom)->range();
    QVERIFY(app.waitForRows(d.output().size() + 5000, 60'000));
    QTRY_VERIFY(othersFollow(second));
    QCOMPARE(second->axis(QCPAxis::atBottom)->range(), zoomed);

    // A click on another axes, the run having moved on since the zoom, chooses no view.
    QTest::mouseClick(d.fig, Qt::LeftButton, {}, inside(axes[2], 0.5, 0.5));
    QVERIFY(app.waitForRows(d.output().size() + 500, 60'000));
    QTRY_VERIFY(othersFollow(second));

    // Home: all four follow again.
    d.toolbar->tool(QStringLiteral("Home"))->click();
    QVERIFY(app.waitForRows(d.output().size() + 500, 60'000));
    QTRY_VERIFY(othersFollow(nullptr));
}

void TestWholeRun::everyRedrawDrawsTheWholeRun_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("opened") << "none";
    QTest::newRow("marker and style") << "marker";
    QTest::newRow("colour") << "colour";
    QTest::newRow("split layout") << "split";
    QTest::newRow("custom Y range and back") << "y range";
    QTest::newRow("unit switch to degrees") << "celsius";
    QTest::newRow("unit switch there and back") << "celsius and back";
    QTest::newRow("Save Figure As") << "save figure";
}

void TestWholeRun::everyRedrawDrawsTheWholeRun()
{
    QFETCH(QString, change);
    AppFixture app;
    UsbDemo &d = *app.demo;
    QVERIFY(show_window(app.window, QSize(1600, 900)));
    const QString path = app.settingsDir.filePath(QStringLiteral("long.csv"));
    writeLongExport(path, 60'000);
    QVERIFY(open_and_wait(d, path));
    std::function<double(int, double)> shown;
    if (change == QLatin1String("marker")) {
        d.marker_combo->setCurrentText(QStringLiteral("Triangle"));
        d.style_combo->setCurrentText(QStringLiteral("Dashdot"));
    } else if (change == QLatin1String("colour")) {
        app.dialogs->colors.enqueue(QColor(Qt::green));
        d.pix2_color_cb->click();
    } else if (change == QLatin1String("split")) {
        d.split_cb->click();
        QCOMPARE(d.fig->axisRects().size(), 4);
    } else if (change == QLatin1String("y range")) {
        d.max_y_range_cb->click();
        d.auto_y_range_cb->click();
    } else if (change.startsWith(QLatin1String("celsius"))) {
        d.celsius_cb->click();
        settle(d);
        QVERIFY(d.celsius.get());
        const usb_d::CalibrationPairs pairs = usb_d::parse_calibration(d.calibration_vals);
        shown = [pairs](int k, double v) { return usb_d::resistance_to_temperature(v, pairs, k); };
        if (change.endsWith(QLatin1String("back"))) {
            d.ohms_cb->click();
            settle(d);
            shown = {};
        }
    } else if (change == QLatin1String("save figure")) {
        const QString figure = app.settingsDir.filePath(QStringLiteral("figure.png"));
        app.dialogs->saveFiles.enqueue(figure);
        d.save_figure();
        QVERIFY(QFileInfo(figure).size() > 0);
    }
    QVERIFY(popup_titles(app.window).isEmpty());
    d.fig->replot();
    if (!shown)
        QCOMPARE(wholeRunShown(d), QString());
    else
        QCOMPARE(wholeRunShown(d, shown), QString());
}

void TestWholeRun::statisticsOfTheView()
{
    AppFixture app;
    UsbDemo &d = *app.demo;
    QVERIFY(show_window(app.window, QSize(1600, 900)));
    QAction *entry = d.menu_entry(STATISTICS_ENTRY);
    QVERIFY(entry->isCheckable());
    QVERIFY(!entry->isChecked() && !d.statistics_table->isVisible()); // off at first start
    entry->trigger();
    QVERIFY(d.statistics_table->isVisible());

    const QString path = app.settingsDir.filePath(QStringLiteral("long.csv"));
    writeLongExport(path, 50'000);
    d.pix_3_set->click(); // three channels in view
    QVERIFY(open_and_wait(d, path));
    QCOMPARE(d.statistics_table->rowCount(), 3);
    QCOMPARE(tableRows(d.statistics_table), expectedStatistics(d));
    QCOMPARE(d.statistics_table->horizontalHeaderItem(1)->text(),
             QStringLiteral("Min (") + OHM + ')');

    QCPAxisRect *rect = d.sub_fig;
    d.toolbar->tool(QStringLiteral("Zoom"))->click();
    drag(d.fig, inside(rect, 0.2, 0.05), inside(rect, 0.45, 0.95));
    QVERIFY(tableRows(d.statistics_table).first().last().toInt() < 30'000);
    QCOMPARE(tableRows(d.statistics_table), expectedStatistics(d));
    d.toolbar->tool(QStringLiteral("Pan"))->click();
    drag(d.fig, inside(rect, 0.5, 0.5), inside(rect, 0.8, 0.5));
    QCOMPARE(tableRows(d.statistics_table), expectedStatistics(d));
    d.toolbar->tool(QStringLiteral("Home"))->click();
    QCOMPARE(tableRows(d.statistics_table).first().last(), QStringLiteral("50000"));
    QCOMPARE(tableRows(d.statistics_table), expectedStatistics(d));

    // In degrees: the table converts with the rows.
    d.celsius_cb->click();
    settle(d);
    const usb_d::CalibrationPairs pairs = usb_d::parse_calibration(d.calibration_vals);
    QCOMPARE(tableRows(d.statistics_table), expectedStatistics(d, [pairs](int k, double v) {
                 return usb_d::resistance_to_temperature(v, pairs, k);
             }));
    QCOMPARE(d.statistics_table->horizontalHeaderItem(4)->text(),
             QStringLiteral("Std Dev (") + DEGREE + ')');

    // Split: each channel's row follows its own axes.
    d.split_cb->click();
    QCPAxisRect *second = d.sub_fig_dict.value(QStringLiteral("2"));
    second->axis(QCPAxis::atBottom)->setRange(100.0, 200.0);
    d.fig->replot();
    d.update_statistics();
    QCOMPARE(tableRows(d.statistics_table)[1].last(), QStringLiteral("1001"));
    QCOMPARE(tableRows(d.statistics_table)[0].last(), QStringLiteral("50000"));

    // Ctrl+C: the selection as tab-separated lines under its headings.
    d.statistics_table->setFocus();
    d.statistics_table->selectRow(1);
    QTest::keyClick(d.statistics_table, Qt::Key_C, Qt::ControlModifier);
    const QStringList lines = QApplication::clipboard()->text().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 3); // headings, the row, and the last line end
    QCOMPARE(lines[0].split(QLatin1Char('\t')).first(), QStringLiteral("Channel"));
    // Each number copied in full, which the table shows rounded.
    const QStringList copied = lines[1].split(QLatin1Char('\t'));
    const QStringList shown = tableRows(d.statistics_table)[1];
    QCOMPARE(copied.size(), shown.size());
    QCOMPARE(copied.first(), shown.first());
    QCOMPARE(copied.last(), shown.last());
    for (qsizetype c = 1; c + 1 < copied.size(); ++c)
        QCOMPARE(shownStatistic(parse_number(copied[c].toStdString()).value_or(NAN)), shown[c]);

    // Remembered: the next start shows the table again.
    UsbDemo::Options options;
    options.screen_size = QSize(1920, 1080);
    options.settings = std::make_shared<QSettings>(
        app.settingsDir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    options.port_list = [] { return QStringList(); };
    QMainWindow window;
    UsbDemo again(&window, options);
    settle(again);
    QVERIFY(again.menu_entry(STATISTICS_ENTRY)->isChecked());
}

void TestWholeRun::statisticsTellSpreadsApart()
{
    // Two channels whose spreads, 0.31 and 0.35, read alike with one decimal.
    AppFixture app({fixed_counts()}, QSize(1280, 720));
    UsbDemo &d = *app.demo;
    QVERIFY(show_window(app.window, QSize(1280, 720)));
    d.menu_entry(STATISTICS_ENTRY)->trigger();
    d.split_cb->click();
    const double spreads[] = {0.31, 0.35};
    std::deque<SampleRow> rows;
    for (int i = 0; i < 1000; ++i) {
        const double side = i % 2 ? 1.0 : -1.0;
        rows.push_back({(20000LL * 86400 + i) * 1'000'000,
                        0.1 * i,
                        {100.0 + side * spreads[0], 100.0 + side * spreads[1], 120.25, 130.5}});
    }
    const QString path = app.settingsDir.filePath(QStringLiteral("spreads.csv"));
    QVERIFY(write_export(path, export_header(DEFAULT_NAMES, QStringLiteral("ohms")), rows).ok);
    QVERIFY(open_and_wait(d, path));
    const QList<QStringList> expected{
        {"PTS 1", "99.690", "100.310", "100.000", "0.310", "0.620", "1000"},
        {"PTS 2", "99.650", "100.350", "100.000", "0.350", "0.700", "1000"},
        {"PTS 3", "120.250", "120.250", "120.250", "0.000", "0.000", "1000"},
        {"PTS 4", "130.500", "130.500", "130.500", "0.000", "0.000", "1000"}};
    QCOMPARE(tableRows(d.statistics_table), expected);

    // The copy holds the full values: the extremes as the file has them, the rest unrounded.
    QTest::keyClick(d.statistics_table, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(d.statistics_table, Qt::Key_C, Qt::ControlModifier);
    const QStringList lines = QApplication::clipboard()->text().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 6); // headings, four rows, and the last line end
    QCOMPARE(lines[0], QStringLiteral("Channel\tMin (%1)\tMax (%1)\tMean (%1)\tStd Dev (%1)\t"
                                      "Peak-to-Peak (%1)\tRows")
                           .arg(OHM));
    for (int k = 0; k < 2; ++k) {
        const QStringList cells = lines[k + 1].split(QLatin1Char('\t'));
        const auto full = [](double v) { return QString::fromStdString(format_number(v)); };
        const double low = 100.0 - spreads[k], high = 100.0 + spreads[k];
        QCOMPARE(cells[0], DEFAULT_NAMES[k]);
        QCOMPARE(cells[1], full(low));
        QCOMPARE(cells[2], full(high));
        QCOMPARE(cells[5], full(high - low));
        QCOMPARE(cells[6], QStringLiteral("1000"));
        QVERIFY(std::abs(parse_number(cells[3].toStdString()).value_or(0) - 100.0) < 1e-9);
        QVERIFY(std::abs(parse_number(cells[4].toStdString()).value_or(0) - spreads[k]) < 1e-9);
        QCOMPARE(shownStatistic(parse_number(cells[4].toStdString()).value_or(0)), expected[k][4]);
    }

    // As tall as the headings and the rows need, at 1280 x 720 with four axes above it: every
    // row in sight, none taller than its text needs, nothing below the last; one row fewer, one
    // row less tall.
    const auto fitsItsRows = [&](int count) {
        StatisticsTable *table = d.statistics_table;
        const QAbstractItemView *view = table;
        int rowsHeight = 0;
        for (int r = 0; r < table->rowCount(); ++r) {
            if (table->rowHeight(r) > view->sizeHintForRow(r))
                return false;
            rowsHeight += table->rowHeight(r);
        }
        return table->rowCount() == count && table->viewport()->height() == rowsHeight;
    };
    QVERIFY(fitsItsRows(4));
    const int fourRows = d.statistics_table->height();
    click_box(d.pix_4_set);
    settle(d);
    QVERIFY(fitsItsRows(3));
    QCOMPARE(d.statistics_table->height(), fourRows - d.statistics_table->rowHeight(0));
}

void TestWholeRun::xAxisChoicesStayExclusive()
{
    AppFixture app;
    UsbDemo &d = *app.demo;
    d.whole_x_range_cb->click();
    QVERIFY(d.whole_x_range.get() && !d.cont_x_range.get() && !d.max_x_range.get());
    d.whole_x_range_cb->click(); // the chosen box stays chosen
    QVERIFY(d.whole_x_range.get() && !d.cont_x_range.get());
    d.max_x_range_cb->click();
    QVERIFY(!d.whole_x_range.get() && d.max_x_range.get());
    QCOMPARE(d.max_x_entry->isReadOnly(), false);
    d.whole_x_range_cb->click();
    QVERIFY(d.max_x_entry->isReadOnly());
    d.cont_x_range_cb->click();
    QVERIFY(!d.whole_x_range.get() && d.cont_x_range.get() && !d.max_x_range.get());
    d.whole_x_range_cb->click();
    d.menu_entry(DEFAULT_ENTRY)->trigger();
    settle(d);
    QVERIFY(!d.whole_x_range.get() && d.cont_x_range.get());
}

QTEST_MAIN(TestWholeRun)
#include "tst_whole_run.moc"
