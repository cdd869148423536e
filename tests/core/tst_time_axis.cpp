// The time axis: its form and label from the X range, its round steps and its texts.
#include "core/time_axis.h"

#include <QTest>

// Lets a test column hold a TimeForm and QFETCH read it back.
Q_DECLARE_METATYPE(TimeForm)

class TestTimeAxis : public QObject
{
    Q_OBJECT
private slots:
    void labelOfRange_data();
    void labelOfRange();
    void roundSteps_data();
    void roundSteps();
    void texts_data();
    void texts();
    void clockOrigin_data();
    void clockOrigin();
};

void TestTimeAxis::labelOfRange_data()
{
    QTest::addColumn<double>("lo");
    QTest::addColumn<double>("hi");
    QTest::addColumn<QString>("label");
    // The width of the range is looked at first: up to and including 600 s the axis stays in
    // seconds.
    QTest::newRow("a minute") << 0.0 << 60.0 << "Time (s)";
    QTest::newRow("10 min exactly") << 0.0 << 600.0 << "Time (s)";
    // Both ends lie past the hour, yet the range is 600 s wide, so it still counts in seconds.
    QTest::newRow("10 min late in a run") << 5000.0 << 5600.0 << "Time (s)";
    QTest::newRow("just over 10 min") << 0.0 << 600.5 << "Time (min:s)";
    QTest::newRow("just short of an hour") << 0.0 << 3599.9 << "Time (min:s)";
    QTest::newRow("an hour") << 0.0 << 3600.0 << "Time (h:min:s)";
    // Once the range is wider than 600 s, an end that is 3600 s or more from zero brings in the
    // hours. Here 3700 does it although the range spans 700 s; below, -3600 does it on the
    // negative side.
    QTest::newRow("across the hour") << 3000.0 << 3700.0 << "Time (h:min:s)";
    QTest::newRow("margin before the start") << -40.0 << 900.0 << "Time (min:s)";
    QTest::newRow("an hour before the start") << -3600.0 << -2000.0 << "Time (h:min:s)";
    QTest::newRow("a day") << 0.0 << 86400.0 << "Time (h:min:s)";
}

void TestTimeAxis::labelOfRange()
{
    QFETCH(double, lo);
    QFETCH(double, hi);
    QTEST(time_axis_label(time_form(lo, hi)), "label");
}

void TestTimeAxis::roundSteps_data()
{
    QTest::addColumn<double>("approx");
    QTest::addColumn<double>("step");
    QTest::addColumn<int>("subTicks");
    // The round step can lie on either side of the wanted one: 0.13 goes down to 0.1, 0.4 goes up
    // to 0.5.
    QTest::newRow("0.13 s") << 0.13 << 0.1 << 4;
    QTest::newRow("0.4 s") << 0.4 << 0.5 << 4;
    QTest::newRow("1.3 s") << 1.3 << 1.0 << 4;
    // The small ticks cut a step into round parts: 2 of them split 15 s into three parts of 5 s,
    // as 3 split 120 s into four of 30 s.
    QTest::newRow("13 s") << 13.0 << 15.0 << 2;
    QTest::newRow("25 s") << 25.0 << 30.0 << 2;
    QTest::newRow("140 s") << 140.0 << 120.0 << 3;
    QTest::newRow("4 min") << 240.0 << 300.0 << 4;
    QTest::newRow("12 min") << 720.0 << 600.0 << 1;
    QTest::newRow("20 min") << 1200.0 << 900.0 << 2;
    QTest::newRow("50 min") << 3000.0 << 3600.0 << 3;
    QTest::newRow("4 h") << 14400.0 << 10800.0 << 2;
    QTest::newRow("5 h") << 18000.0 << 21600.0 << 5;
    QTest::newRow("20 h") << 72000.0 << 86400.0 << 3;
    QTest::newRow("4 days") << 345600.0 << 432000.0 << 4;
    // A wanted step of zero falls back to 1 s, so the axis never gets a step of zero from it.
    QTest::newRow("none") << 0.0 << 1.0 << 4;
}

void TestTimeAxis::roundSteps()
{
    QFETCH(double, approx);
    const TimeStep step = time_step(approx);
    QTEST(step.seconds, "step");
    QTEST(step.sub_ticks, "subTicks");
}

void TestTimeAxis::texts_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<TimeForm>("form");
    QTest::addColumn<double>("resolution");
    QTest::addColumn<QString>("text");
    // The resolution sets the number of decimals: 0.01 gives two, 0.5 gives one, and 1 or more
    // gives none.
    QTest::newRow("seconds to the pixel") << 12.3456 << TimeForm::Seconds << 0.01 << "12.35";
    QTest::newRow("seconds, whole") << 750.0 << TimeForm::Seconds << 2.0 << "750";
    QTest::newRow("12:30") << 750.0 << TimeForm::MinSec << 30.0 << "12:30";
    QTest::newRow("0:05") << 5.0 << TimeForm::MinSec << 5.0 << "0:05";
    // Minutes do not carry into hours in this form, just as hours do not carry into days in the
    // 25:00:00 row.
    QTest::newRow("minutes past the hour") << 4200.0 << TimeForm::MinSec << 60.0 << "70:00";
    QTest::newRow("half a second") << 750.5 << TimeForm::MinSec << 0.5 << "12:30.5";
    // Rounding comes before the split into minutes and seconds: 59.96 becomes 60.0 and then
    // 1:00.0. The other order would print 0:60.0.
    QTest::newRow("rounds into the next minute") << 59.96 << TimeForm::MinSec << 0.1 << "1:00.0";
    QTest::newRow("before the start") << -30.0 << TimeForm::MinSec << 30.0 << "-0:30";
    // The sign is decided after rounding, so -0.2 loses it.
    QTest::newRow("no minus zero") << -0.2 << TimeForm::MinSec << 1.0 << "0:00";
    QTest::newRow("5:12:30") << 18750.0 << TimeForm::HourMinSec << 30.0 << "5:12:30";
    QTest::newRow("hour zero") << 750.0 << TimeForm::HourMinSec << 30.0 << "0:12:30";
    QTest::newRow("a day on") << 90000.0 << TimeForm::HourMinSec << 3600.0 << "25:00:00";
    QTest::newRow("an hour before") << -3600.0 << TimeForm::HourMinSec << 900.0 << "-1:00:00";
    QTest::newRow("morning") << 33300.0 << TimeForm::Clock << 60.0 << "09:15:00";
    // Clock texts wrap at 24 hours in both directions: 86490 s reads as 90 s, and -30 s in the
    // next row as 86370 s.
    QTest::newRow("past midnight") << 86400.0 + 90.0 << TimeForm::Clock << 30.0 << "00:01:30";
    QTest::newRow("before midnight") << -30.0 << TimeForm::Clock << 30.0 << "23:59:30";
    // The tie at 0.25 goes up to 0.3 here, not to the even digit.
    QTest::newRow("clock, tenths") << 33300.25 << TimeForm::Clock << 0.2 << "09:15:00.3";
}

void TestTimeAxis::texts()
{
    QFETCH(double, seconds);
    QFETCH(TimeForm, form);
    QFETCH(double, resolution);
    QTEST(time_text(seconds, form, resolution), "text");
}

void TestTimeAxis::clockOrigin_data()
{
    QTest::addColumn<qint64>("localTimeUs");
    QTest::addColumn<double>("elapsed");
    QTest::addColumn<double>("origin");
    const qint64 day = 86400LL * 1'000'000;
    const qint64 morning = 20000 * day + 33300LL * 1'000'000; // 09:15:00
    QTest::newRow("first row at 0") << morning << 0.0 << 33300.0;
    QTest::newRow("first row late") << morning << 0.25 << 33299.75;
    // The origin is the row's time of day less its elapsed seconds, brought back into one day: 60
    // - 120 = -60, and -60 + 86400 = 86340, which is 23:59:00.
    QTest::newRow("run began the day before") << 20000 * day + 60'000'000 << 120.0 << 86340.0;
}

void TestTimeAxis::clockOrigin()
{
    QFETCH(qint64, localTimeUs);
    QFETCH(double, elapsed);
    QTEST(clock_origin(localTimeUs, elapsed), "origin");
}

QTEST_GUILESS_MAIN(TestTimeAxis)
#include "tst_time_axis.moc"
