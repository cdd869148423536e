// A saved run beside the shown one: its shift, its unit and its colour.
#include "board/compared_run.h"
#include "usb_d/utils.h"

#include <QTest>

namespace {

const QStringList calibration{QStringLiteral("0.4"),  QStringLiteral("100"), QStringLiteral("0.4"),
                              QStringLiteral("100"),  QStringLiteral("0.5"), QStringLiteral("80"),
                              QStringLiteral("0.25"), QStringLiteral("150")};

// `count` rows in ohms, 0.5 s apart from 0; every channel's value tells its row's time:
// 100 + 10 t, so that a point of a curve shows which row it came from.
ComparedRun savedRun(int count, std::optional<QStringList> own = std::nullopt)
{
    DataFileContents contents{
        QStringLiteral("ohms"),
        {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")},
        {}};
    RunSummary summary;
    for (int r = 0; r < count; ++r) {
        const double t = 0.5 * r;
        const double v = 100.0 + 10.0 * t;
        contents.rows.push_back({0, t, {v, v, v, v}});
        summary.append({v, v, v, v});
    }
    return ComparedRun(std::move(contents), std::move(summary), std::move(own));
}

} // namespace

class TstComparedRun : public QObject
{
    Q_OBJECT

private slots:
    // The curve over a view holds the rows standing in it at their own time plus the offset, at
    // the full resolution and when columns hold many rows; the statistics take the same rows.
    void outline_and_statistics_follow_the_offset_data()
    {
        QTest::addColumn<double>("offset");
        QTest::addColumn<int>("columns");
        QTest::newRow("no shift, row by row") << 0.0 << 1000;
        QTest::newRow("later, row by row") << 12.5 << 1000;
        QTest::newRow("earlier, row by row") << -7.5 << 1000;
        QTest::newRow("later, many rows a column") << 12.5 << 20;
    }
    void outline_and_statistics_follow_the_offset()
    {
        QFETCH(double, offset);
        QFETCH(int, columns);
        ComparedRun run = savedRun(400); // 0 to 199.5 s
        run.set_offset(offset);
        const double lo = 20.0, hi = 60.0;
        OutlineCache cache;
        const std::optional<Outline> drawn = run.outline(cache, lo, hi, columns);
        QVERIFY(drawn);
        QCOMPARE(drawn->exact, columns == 1000);
        for (int c = 0; c < 4; ++c) {
            const QList<double> &keys = drawn->keys[c];
            QVERIFY(keys.size() > 1);
            // One row either side carries the curve to the view's edges.
            QVERIFY(keys.first() <= lo && keys.first() > lo - 0.5 - 1e-9);
            QVERIFY(keys.last() >= hi && keys.last() < hi + 0.5 + 1e-9);
            for (qsizetype i = 0; i < keys.size(); ++i) {
                const double own = (drawn->values[c][i] - 100.0) / 10.0;
                if (drawn->exact)
                    QCOMPARE(keys[i], own + offset);
                else // a column's extremes stand at its middle, less than a column away
                    QVERIFY(std::abs(keys[i] - (own + offset)) <= (hi - lo) / columns + 1e-9);
            }
        }
        QVERIFY(!run.outline(cache, lo, hi, columns)); // nothing new to draw

        // Rows 20 - offset .. 60 - offset of their own time: 81 rows 0.5 s apart.
        const RunSummary::Stats stats = run.stats(lo, hi);
        QCOMPARE(stats[0].count, 81);
        QCOMPARE(stats[2].min, 100.0 + 10.0 * (lo - offset));
        QCOMPARE(stats[2].max, 100.0 + 10.0 * (hi - offset));
        QCOMPARE(run.extremes(lo, hi)[3].max, stats[3].max);
        QCOMPARE(run.span(), std::pair(offset, 199.5 + offset));
    }

    // A click picks the row standing nearest; beyond the run's ends, its first or last row.
    void nearest_row_data()
    {
        QTest::addColumn<double>("offset");
        QTest::addColumn<double>("clicked");
        QTest::addColumn<double>("picked");
        QTest::newRow("between two rows, nearer the first") << 0.0 << 10.2 << 10.0;
        QTest::newRow("between two rows, nearer the second") << 0.0 << 10.3 << 10.5;
        QTest::newRow("shifted") << 3.1 << 10.2 << 10.1;
        QTest::newRow("before the first row") << 3.1 << -50.0 << 3.1;
        QTest::newRow("after the last row") << -1.0 << 500.0 << 198.5;
    }
    void nearest_row()
    {
        QFETCH(double, offset);
        QFETCH(double, clicked);
        QFETCH(double, picked);
        ComparedRun run = savedRun(400);
        run.set_offset(offset);
        QCOMPARE(run.nearest_time(clicked), picked);
        // The compared row at its own 7 s meets the shown run's 19.5 s.
        run.set_offset(aligned_offset(7.0, 19.5));
        QCOMPARE(run.nearest_time(19.5), 19.5);
        QCOMPARE(run.extremes(19.5, 19.5)[0].max, 170.0);
    }

    // A unit other than the saved one needs the run's own calibration; without one, or with one
    // that cannot convert, the run is not shown until the units match again.
    void units_data()
    {
        QTest::addColumn<std::optional<QStringList>>("own");
        QTest::addColumn<bool>("converts");
        QStringList zeroSlope = calibration;
        zeroSlope[4] = QStringLiteral("0");
        QTest::newRow("its own calibration") << std::optional(calibration) << true;
        QTest::newRow("none known") << std::optional<QStringList>() << false;
        QTest::newRow("a zero slope") << std::optional(zeroSlope) << false;
    }
    void units()
    {
        QFETCH(std::optional<QStringList>, own);
        QFETCH(bool, converts);
        ComparedRun run = savedRun(100, own);
        QVERIFY(run.show_in(false));
        const quint64 before = run.generation();
        QCOMPARE(run.show_in(true), converts);
        QCOMPARE(run.shown(), converts);
        QVERIFY(run.generation() != before);
        if (converts) {
            const usb_d::CalibrationPairs pairs = usb_d::parse_calibration(calibration);
            const RunSummary::Stats stats = run.stats(0.0, 49.5);
            for (int k = 1; k <= 4; ++k) {
                QCOMPARE(stats[k - 1].min, usb_d::resistance_to_temperature(100.0, pairs, k));
                QCOMPARE(stats[k - 1].max, usb_d::resistance_to_temperature(595.0, pairs, k));
            }
        }
        QVERIFY(run.show_in(false));
        QCOMPARE(run.stats(0.0, 49.5)[2].max, 595.0);
    }

    void lighter_colour_data()
    {
        QTest::addColumn<QString>("colour");
        QTest::addColumn<QString>("lighter");
        QTest::newRow("black") << "#000000"
                               << "#808080";
        QTest::newRow("white stays") << "#ffffff"
                                     << "#ffffff";
        QTest::newRow("a blue") << "#0072ce"
                                << "#80b9e7";
        QTest::newRow("not colour text") << "red"
                                         << "red";
    }
    void lighter_colour()
    {
        QFETCH(QString, colour);
        QFETCH(QString, lighter);
        QCOMPARE(::lighter_colour(colour), lighter);
    }
};

QTEST_GUILESS_MAIN(TstComparedRun)
#include "tst_compared_run.moc"
