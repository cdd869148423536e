// A whole run's curves at the plot's resolution, and the statistics of a view, against the rows.
#include "board/run_outline.h"

#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <map>

namespace {

// A run of `count` rows about 0.1 s apart with jitter in the stamps, noise and one-row spikes.
std::deque<SampleRow> runRows(qsizetype count, quint32 seed)
{
    QRandomGenerator random(seed);
    std::deque<SampleRow> rows;
    double t = 0.017;
    for (qsizetype r = 0; r < count; ++r) {
        SampleRow row;
        row.elapsed = t;
        t += 0.1 + random.bounded(0.002);
        for (std::size_t c = 0; c < 4; ++c) {
            // The last channel holds still, as a settled sensor's counts do, but for its spikes.
            row.values[c] = 140.0 + 5.0 * double(c) + (c < 3 ? random.bounded(2.0) : 0.0);
            if (random.bounded(300) == 0)
                row.values[c] += random.bounded(2) ? 60.0 : -60.0;
        }
        rows.push_back(row);
    }
    return rows;
}

RunSummary summaryOf(const ShownRows &rows)
{
    RunSummary summary;
    for (qsizetype r = 0; r < rows.size(); ++r)
        summary.append(rows(r));
    return summary;
}

int columnOf(double t, double lo, double hi, int columns)
{
    return int(std::floor((t - lo) / (hi - lo) * columns));
}

} // namespace

class TestRunOutline : public QObject
{
    Q_OBJECT
private slots:
    void everyColumnKeepsItsExtremes_data();
    void everyColumnKeepsItsExtremes();
    void aShortViewDrawsTheRowsThemselves();
    void aViewKeptAsRowsArriveDrawsAsAFreshOne_data();
    void aViewKeptAsRowsArriveDrawsAsAFreshOne();
    void convertedRowsAreTheUnitSwitchOfEachRow();
    void viewStatisticsCountTheRowsInView();
};

void TestRunOutline::everyColumnKeepsItsExtremes_data()
{
    QTest::addColumn<qsizetype>("rows");
    QTest::addColumn<double>("from"); // the view as fractions of the run
    QTest::addColumn<double>("to");
    QTest::addColumn<int>("columns");
    QTest::newRow("the whole run") << qsizetype(200000) << 0.0 << 1.0 << 1487;
    QTest::newRow("a stretch in the middle") << qsizetype(200000) << 0.31 << 0.4377 << 913;
    QTest::newRow("about three rows per column") << qsizetype(50000) << 0.5 << 0.53 << 500;
    QTest::newRow("past the end of the run") << qsizetype(60000) << 0.9 << 1.3 << 640;
    QTest::newRow("a view that cuts blocks everywhere")
        << qsizetype(100001) << 0.123456 << 0.97 << 1999;
}

void TestRunOutline::everyColumnKeepsItsExtremes()
{
    QFETCH(qsizetype, rows);
    QFETCH(double, from);
    QFETCH(double, to);
    QFETCH(int, columns);
    const std::deque<SampleRow> run = runRows(rows, quint32(rows));
    const ShownRows shown(run);
    const RunSummary summary = summaryOf(shown);
    const double span = run.back().elapsed - run.front().elapsed;
    const double lo = run.front().elapsed + from * span;
    const double hi = run.front().elapsed + to * span;

    const Outline drawn = outline(summary, shown, lo, hi, columns);
    QVERIFY(!drawn.exact);
    for (int c = 0; c < 4; ++c) {
        QVERIFY(drawn.keys[c].size() <= 2 * columns + 2);
        // Each column's true extremes from the rows, and what was drawn there.
        std::map<int, std::pair<double, double>> truth, points;
        for (const SampleRow &row : run) {
            if (row.elapsed < lo || row.elapsed > hi)
                continue;
            const int column = std::min(columnOf(row.elapsed, lo, hi, columns), columns - 1);
            auto [it, fresh] = truth.try_emplace(column, row.values[c], row.values[c]);
            it->second = {std::min(it->second.first, row.values[c]),
                          std::max(it->second.second, row.values[c])};
        }
        for (qsizetype i = 0; i < drawn.keys[c].size(); ++i) {
            if (drawn.keys[c][i] < lo || drawn.keys[c][i] > hi)
                continue; // the rows beyond the edges
            const int column = columnOf(drawn.keys[c][i], lo, hi, columns);
            const double v = drawn.values[c][i];
            auto [it, fresh] = points.try_emplace(column, v, v);
            it->second = {std::min(it->second.first, v), std::max(it->second.second, v)};
        }
        QCOMPARE(points.size(), truth.size());
        qsizetype inView = 0;
        for (const auto &[column, extremes] : truth) {
            QVERIFY2(points.count(column), QByteArray::number(column));
            QCOMPARE(points[column], extremes);
            // Two points per column, one where the column is flat (the still channel mostly).
            inView += extremes.first == extremes.second ? 1 : 2;
        }
        QCOMPARE(std::count_if(drawn.keys[c].cbegin(), drawn.keys[c].cend(),
                               [&](double key) { return key >= lo && key <= hi; }),
                 inView);
    }
}

void TestRunOutline::aShortViewDrawsTheRowsThemselves()
{
    const std::deque<SampleRow> run = runRows(5000, 9);
    const ShownRows shown(run);
    const RunSummary summary = summaryOf(shown);
    // Rows 1000 to 1999 in view at 500 columns: two per column, drawn as they are, with the row
    // before and the row after carrying the line to the edges.
    const double lo = run[1000].elapsed;
    const double hi = run[1999].elapsed;
    const Outline drawn = outline(summary, shown, lo, hi, 500);
    QVERIFY(drawn.exact);
    for (int c = 0; c < 4; ++c) {
        QCOMPARE(drawn.keys[c].size(), 1002);
        for (qsizetype i = 0; i < drawn.keys[c].size(); ++i) {
            const SampleRow &row = run[std::size_t(999 + i)];
            QCOMPARE(drawn.keys[c][i], row.elapsed);
            QCOMPARE(drawn.values[c][i], row.values[std::size_t(c)]);
        }
    }
    // One row more and the view is outlined instead.
    QVERIFY(!outline(summary, shown, lo, run[2000].elapsed, 500).exact);
}

void TestRunOutline::aViewKeptAsRowsArriveDrawsAsAFreshOne_data()
{
    // Where the view's right edge lies at each update.
    QTest::addColumn<QString>("edge");
    QTest::newRow("on the latest row") << "latest";
    QTest::newRow("a minute past the latest row") << "ahead";
    // A view the user has put down: its left edge stays, the run fills its empty columns.
    QTest::newRow("put down ahead of the run") << "still";
}

void TestRunOutline::aViewKeptAsRowsArriveDrawsAsAFreshOne()
{
    QFETCH(QString, edge);
    // Rows arrive one at a time, none, or dozens at once (a slow tick).
    const std::deque<SampleRow> all = runRows(26000, 12);
    std::deque<SampleRow> run(all.cbegin(), all.cbegin() + 20000);
    const ShownRows shown(run);
    RunSummary summary = summaryOf(shown);
    OutlineCache cache;
    const double lo = run.front().elapsed;
    for (int tick = 0; tick < 400; ++tick) {
        const int arriving = tick % 7 == 0 ? 0 : tick % 13 == 0 ? 40 : 1;
        for (int i = 0; i < arriving; ++i) {
            run.push_back(all[run.size()]);
            summary.append(shown(shown.size() - 1));
        }
        const double hi = edge == QLatin1String("latest")  ? run.back().elapsed
                          : edge == QLatin1String("ahead") ? run.back().elapsed + 60.0
                                                           : all.back().elapsed;
        QCOMPARE(cache.update(summary, shown, lo, hi, 700, 1), arriving > 0 || tick == 0);
        const Outline fresh = outline(summary, shown, lo, hi, 700);
        QVERIFY(!fresh.exact);
        for (int c = 0; c < 4; ++c) {
            QCOMPARE(cache.outline().keys[c], fresh.keys[c]);
            QCOMPARE(cache.outline().values[c], fresh.values[c]);
        }
    }

    // A view the run has passed stays as it is while rows arrive beyond its edge.
    const double hi = run[run.size() - 2].elapsed;
    QVERIFY(cache.update(summary, shown, lo, hi, 700, 1));
    QVERIFY(!cache.update(summary, shown, lo, hi, 700, 1));
    run.push_back(all[run.size()]);
    summary.append(shown(shown.size() - 1));
    QVERIFY(!cache.update(summary, shown, lo, hi, 700, 1));
    // The same rows summarised again (a unit switch) are drawn again.
    QVERIFY(cache.update(summary, shown, lo, hi, 700, 2));
}

void TestRunOutline::convertedRowsAreTheUnitSwitchOfEachRow()
{
    const std::deque<SampleRow> run = runRows(3000, 4);
    const usb_d::CalibrationPairs pairs = usb_d::parse_calibration(
        QStringList{"0.385", "100.0", "0.39", "101.5", "0.38", "99.2", "0.4", "100.7"});
    const ShownRows celsius(run, ShownRows::Conversion{pairs, true});
    const RunSummary summary = summaryOf(celsius);
    const RunSummary::Stats stats = summary.stats(0, celsius.size(), celsius);
    for (int c = 0; c < 4; ++c) {
        double low = INFINITY, high = -INFINITY;
        for (const SampleRow &row : run) {
            const double t =
                usb_d::resistance_to_temperature(row.values[std::size_t(c)], pairs, c + 1);
            low = std::min(low, t);
            high = std::max(high, t);
        }
        QCOMPARE(stats[c].min, low);
        QCOMPARE(stats[c].max, high);
    }
}

void TestRunOutline::viewStatisticsCountTheRowsInView()
{
    const std::deque<SampleRow> run = runRows(20000, 8);
    const ShownRows shown(run);
    const RunSummary summary = summaryOf(shown);
    const double lo = run[4321].elapsed - 0.01; // between rows 4320 and 4321
    const double hi = run[15000].elapsed;       // a row on the edge counts
    const RunSummary::Stats stats = view_stats(summary, shown, lo, hi);
    QCOMPARE(stats[2].count, qint64(15000 - 4321 + 1));
    double low = INFINITY;
    for (qsizetype r = 4321; r <= 15000; ++r)
        low = std::min(low, run[std::size_t(r)].values[2]);
    QCOMPARE(stats[2].min, low);
    QCOMPARE(view_stats(summary, shown, hi + 1000, hi + 2000)[0].count, qint64(0));
}

QTEST_GUILESS_MAIN(TestRunOutline)
#include "tst_run_outline.moc"
