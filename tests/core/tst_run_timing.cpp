// A run's timing: the period from the rate text, the display rows and the tick grid.
#include "core/run_timing.h"

#include <QTest>

#include <cmath>

class TestRunTiming : public QObject
{
    Q_OBJECT
private slots:
    void runTiming_data();
    void runTiming();
    void samplingPeriod_data();
    void samplingPeriod();
    void tickScheduleSkipsMissedSlots();
};

// QtTest calls this first and then runs runTiming once per row. From 0.25 to 60 s the rows times
// the period make 300 s, as in 600 x 0.5; at 0.1 s the count stays at 1200, which covers 120 s.
// The change from 2 rows to 1 lies between 202.78 and 202.79 s.
void TestRunTiming::runTiming_data()
{
    QTest::addColumn<double>("period");
    QTest::addColumn<int>("maxGraph");
    QTest::newRow("0.1") << 0.1 << 1200;
    QTest::newRow("0.25") << 0.25 << 1200;
    QTest::newRow("0.5") << 0.5 << 600;
    QTest::newRow("1") << 1.0 << 300;
    QTest::newRow("10") << 10.0 << 30;
    QTest::newRow("60") << 60.0 << 5;
    QTest::newRow("200") << 200.0 << 2;
    QTest::newRow("202.78") << 202.78 << 2;
    QTest::newRow("202.79") << 202.79 << 1;
    QTest::newRow("300") << 300.0 << 1;
}

void TestRunTiming::runTiming()
{
    QFETCH(double, period);
    QTEST(run_timing(period).max_graph, "maxGraph");
}

void TestRunTiming::samplingPeriod_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("period"); // NaN: no period, the start ends
    QTest::addColumn<QString>("rewritten");
    // Empty text means the default of 0.25 s, which is also handed back as text.
    QTest::newRow("empty") << "" << 0.25 << "0.25";
    // A value outside 0.1 to 300 s is clamped and the new text handed back; "inf" below takes the
    // same way.
    QTest::newRow("500") << "500" << 300.0 << "300";
    QTest::newRow("0.05") << "0.05" << 0.1 << "0.1";
    // A text accepted as it stands leaves `rewritten` empty.
    QTest::newRow("5.") << "5." << 5.0 << "";
    QTest::newRow("inf") << "inf" << 300.0 << "300";
    QTest::newRow("point") << "." << qQNaN() << "";
    QTest::newRow("minus") << "-" << qQNaN() << "";
    QTest::newRow("nan") << "nan" << qQNaN() << "";
}

void TestRunTiming::samplingPeriod()
{
    QFETCH(QString, text);
    QFETCH(double, period);
    QString rewritten;
    const std::optional<double> p = sampling_period(text, &rewritten);
    QCOMPARE(p.has_value(), !std::isnan(period));
    if (p) {
        QCOMPARE(*p, period);
        QTEST(rewritten, "rewritten");
    }
}

void TestRunTiming::tickScheduleSkipsMissedSlots()
{
    TickSchedule schedule{100.0, 0.25, 0};
    // On time: the next slot.
    QCOMPARE(schedule.next_after(100.01), std::make_pair(1LL, 100.25));
    // A tick that ended 0.6 s late: slots 1 and 2 are gone, no burst of catch-up ticks.
    QCOMPARE(schedule.next_after(100.6), std::make_pair(3LL, 100.75));
    // Slot 4 is at 101.0 and slot 5 at 101.25, but 5 is already used, so the answer is slot 6: 100
    // + 6 x 0.25 = 101.5.
    schedule.last_index = 5;
    QCOMPARE(schedule.next_after(101.0), std::make_pair(6LL, 101.5));
}

QTEST_GUILESS_MAIN(TestRunTiming)
#include "tst_run_timing.moc"
