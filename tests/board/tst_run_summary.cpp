// The run summary against a direct scan of the same rows.
#include "board/run_summary.h"

#include <QRandomGenerator>
#include <QTest>

#include <vector>

namespace {

using Values = RunSummary::Values;

// Rows of slow drift with noise and rare one-row spikes, the shape an overnight run has.
std::vector<Values> runRows(qsizetype count, quint32 seed)
{
    // A fixed seed yields the same rows on each run, so a failure reported for a stretch can be
    // repeated.
    QRandomGenerator random(seed);
    std::vector<Values> rows(static_cast<std::size_t>(count));
    for (qsizetype r = 0; r < count; ++r) {
        for (int c = 0; c < RunSummary::channels; ++c) {
            // Channels start 40 apart, near 100, 140, 180 and so on, so values mixed up between
            // channels show. The drift adds 1 per 1000 rows, so the mean depends on which rows are
            // counted.
            double value = 100.0 + 40.0 * c + 0.001 * double(r) + random.bounded(1.0);
            // About one value in 500 jumps by 80 either way. Such an extreme sits in a single row,
            // so a stretch that drops or adds one row at its edge can be caught.
            if (random.bounded(500) == 0)
                value += random.bounded(2) ? 80.0 : -80.0;
            rows[std::size_t(r)][c] = value;
        }
    }
    return rows;
}

RunSummary summaryOf(const std::vector<Values> &rows)
{
    RunSummary summary;
    for (const Values &row : rows)
        summary.append(row);
    return summary;
}

// Two passes in long double: the reference the summary must meet.
struct Scan
{
    double min, max, mean, stddev;
};

// The stretch runs from first up to but not including last, and must hold at least one row: row
// first is read before the loop, and the sums are divided by last - first.
Scan scan(const std::vector<Values> &rows, qsizetype first, qsizetype last, int c)
{
    long double sum = 0;
    double low = rows[std::size_t(first)][c];
    double high = low;
    for (qsizetype r = first; r < last; ++r) {
        const double v = rows[std::size_t(r)][c];
        sum += v;
        low = std::min(low, v);
        high = std::max(high, v);
    }
    const long double mean = sum / (last - first);
    long double squares = 0;
    for (qsizetype r = first; r < last; ++r) {
        const long double d = rows[std::size_t(r)][c] - mean;
        squares += d * d;
    }
    // Dividing by the number of rows, not one less, gives the deviation of the stretch itself; a
    // single row gives 0.
    return {low, high, double(mean), double(std::sqrt(squares / (last - first)))};
}

// Holds both stats() and extremes() to the scan, channel by channel. A failed QVERIFY2 returns
// only from this helper, so callers that loop have to ask currentTestFailed() to stop.
void compareWithScan(const RunSummary &summary, const std::vector<Values> &rows, qsizetype first,
                     qsizetype last)
{
    const auto source = [&](qsizetype r) { return rows[std::size_t(r)]; };
    const RunSummary::Stats stats = summary.stats(first, last, source);
    const RunSummary::Stats extremes = summary.extremes(first, last, source);
    for (int c = 0; c < RunSummary::channels; ++c) {
        const Scan expected = scan(rows, first, last, c);
        const QByteArray where = QByteArray("rows ") + QByteArray::number(first) + ".." +
                                 QByteArray::number(last) + " channel " + QByteArray::number(c);
        QVERIFY2(stats[c].count == last - first, where);
        // Minimum and maximum are values taken from the rows, not computed, so they must match
        // exactly. Mean, deviation and sum get a relative tolerance for rounding.
        QVERIFY2(stats[c].min == expected.min && stats[c].max == expected.max, where);
        QVERIFY2(extremes[c].min == expected.min && extremes[c].max == expected.max, where);
        QVERIFY2(extremes[c].count == last - first, where);
        QVERIFY2(std::abs(stats[c].mean - expected.mean) <= 1e-12 * std::abs(expected.mean), where);
        // The tolerance scales with the expected deviation, so for a single row it is 0 and the
        // summary must give exactly 0.
        QVERIFY2(std::abs(stats[c].stddev() - expected.stddev) <= 1e-9 * expected.stddev,
                 where + " sigma " + QByteArray::number(stats[c].stddev(), 'g', 17) + " vs " +
                     QByteArray::number(expected.stddev, 'g', 17));
        const double n = double(last - first);
        QVERIFY2(std::abs(stats[c].sum() - expected.mean * n) <=
                     1e-12 * std::abs(expected.mean * n),
                 where);
    }
}

} // namespace

// Builds a summary by appending rows one at a time, then asks it about stretches chosen at block
// edges, at random and while the run grows, each checked against the direct scan.
class TestRunSummary : public QObject
{
    Q_OBJECT
private slots:
    void stretchesEqualADirectScan_data();
    void stretchesEqualADirectScan();
    void randomStretchesEqualADirectScan();
    void aGrowingRunAnswersAtEveryLength();
    void memoryStaysSmallBesideTheRows();
};

void TestRunSummary::stretchesEqualADirectScan_data()
{
    const qsizetype b = RunSummary::block_rows;
    // Blocks 0 to 39 are whole, and rows 40 * b to 40 * b + 6 form the partial one.
    const qsizetype n = 40 * b + 7; // a partial block at the end
    QTest::addColumn<qsizetype>("first");
    QTest::addColumn<qsizetype>("last");
    QTest::newRow("the whole run") << qsizetype(0) << n;
    QTest::newRow("the first row") << qsizetype(0) << qsizetype(1);
    QTest::newRow("a single row in a block") << b + 5 << b + 6;
    QTest::newRow("the latest row") << n - 1 << n;
    // Five rows, 40 * b + 1 to 40 * b + 5: both the first and the last row of the partial block
    // are left out.
    QTest::newRow("inside the latest partial block") << 40 * b + 1 << n - 1;
    QTest::newRow("one whole block") << 3 * b << 4 * b;
    // Blocks 3 to 35, that is 33 of them, so neither the start nor the count is even.
    QTest::newRow("block edge to block edge, odd blocks") << 3 * b << 36 * b;
    // Two rows from two different blocks, with no whole block between them.
    QTest::newRow("one row either side of a block edge") << 8 * b - 1 << 8 * b + 1;
    // Block 1 loses its first row and block 38 its last, with whole blocks between.
    QTest::newRow("cut blocks at both ends") << b + 1 << 39 * b - 1;
    QTest::newRow("whole blocks up to the partial one") << 2 * b << n;
    QTest::newRow("from inside a block to the latest row") << 17 * b + 3 << n;
}

void TestRunSummary::stretchesEqualADirectScan()
{
    QFETCH(qsizetype, first);
    QFETCH(qsizetype, last);
    // The length must equal n in the data function, or the rows' bounds would no longer fit the
    // run.
    const std::vector<Values> rows = runRows(40 * RunSummary::block_rows + 7, 7);
    compareWithScan(summaryOf(rows), rows, first, last);
}

void TestRunSummary::randomStretchesEqualADirectScan()
{
    const std::vector<Values> rows = runRows(100003, 11);
    const RunSummary summary = summaryOf(rows);
    QCOMPARE(summary.rows(), qsizetype(rows.size()));
    QRandomGenerator random(3);
    for (int i = 0; i < 400; ++i) {
        const qsizetype a = random.bounded(qint64(rows.size()));
        // Short stretches as often as long ones: many end inside one block.
        const qsizetype length =
            i % 2 ? random.bounded(qint64(rows.size()) - a) + 1
                  : random.bounded(std::min<qint64>(70, qint64(rows.size()) - a)) + 1;
        compareWithScan(summary, rows, a, a + length);
        if (QTest::currentTestFailed())
            return;
    }
}

void TestRunSummary::aGrowingRunAnswersAtEveryLength()
{
    // Every length from empty through several levels: each new row is answered at once.
    const std::vector<Values> rows = runRows(9 * RunSummary::block_rows + 3, 5);
    RunSummary summary;
    const auto source = [&](qsizetype r) { return rows[std::size_t(r)]; };
    // The source could supply ten rows, but none has been appended, so the count is 0.
    QCOMPARE(summary.stats(0, 10, source)[0].count, qint64(0));
    for (qsizetype n = 1; n <= qsizetype(rows.size()); ++n) {
        summary.append(rows[std::size_t(n - 1)]);
        compareWithScan(summary, rows, 0, n);
        // The later half moves its start as the run grows, so stretches begin at many places
        // within blocks; at n = 1 it is the whole run.
        compareWithScan(summary, rows, n / 2, n);
        if (QTest::currentTestFailed())
            return;
    }
    summary.clear();
    QCOMPARE(summary.rows(), qsizetype(0));
    // After clear() a row the source still holds is no longer counted.
    QCOMPARE(summary.stats(0, 1, source)[0].count, qint64(0));
}

void TestRunSummary::memoryStaysSmallBesideTheRows()
{
    // A row in memory is about 50 bytes; the summary adds at most a tenth of that.
    RunSummary summary;
    const Values row{1.0, 2.0, 3.0, 4.0};
    for (int i = 0; i < 100000; ++i)
        summary.append(row);
    QVERIFY2(double(summary.memory_bytes()) / 100000 <= 10.0,
             QByteArray::number(double(summary.memory_bytes()) / 100000));
}

QTEST_GUILESS_MAIN(TestRunSummary)
#include "tst_run_summary.moc"
