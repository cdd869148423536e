// The time axis: its ticks and label for each X range, unchanged under 10 minutes, and in a
// window showing a long run, with View › Clock Time and the toolbar's read-out.
#include "common/app_fixture.h"
#include "core/csv_text.h"
#include "core/data_files.h"
#include "custom_toolbar.h"
#include "time_ticker.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QRegularExpression>

#include <cmath>

namespace {

// One call's output from a ticker. The labels run parallel to the main ticks in at, while the sub
// ticks in sub have no text.
struct Ticks
{
    QVector<double> at, sub;
    QVector<QString> labels;
};

// What `ticker` gives an axis over lo..hi with the axis's own number format.
Ticks ticksOf(QCPAxisTicker &ticker, double lo, double hi)
{
    Ticks t;
    // The C locale keeps the decimal point the same on every machine. Both tickers under
    // comparison get the same format and precision, so a difference can only come from the ticker.
    ticker.generate(QCPRange(lo, hi), QLocale::c(), QLatin1Char('g'), 6, t.at, &t.sub, &t.labels);
    return t;
}

// Seconds of "[-]h:mm:ss" or "m:ss".
double secondsOf(const QString &text)
{
    double seconds = 0;
    // Each part moves the sum up one place in base 60: "1:15:00" goes 1, 75, 4500. The same loop
    // therefore serves two parts or three.
    for (const QString &part : text.split(QLatin1Char(':')))
        seconds = 60 * seconds + part.toDouble();
    return seconds;
}

} // namespace

// Checks the ticker alone first, then inside the program. Short ranges are compared with a plain
// QCPAxisTicker, long ones and clock times with tables of labels, and the last test opens a
// two-hour file to see that axis, read-out, zoom, menu and stacked axes agree. TimeTicker asks a
// callable for the clock offset, and an empty optional means elapsed time.
class TestTimeTicker : public QObject
{
    Q_OBJECT
private slots:
    void asAnyAxisUnderTenMinutes_data();
    void asAnyAxisUnderTenMinutes();
    void ticksOfLongRanges_data();
    void ticksOfLongRanges();
    void longRunInTheWindow();
};

void TestTimeTicker::asAnyAxisUnderTenMinutes_data()
{
    QTest::addColumn<double>("lo");
    QTest::addColumn<double>("hi");
    QTest::newRow("empty axes") << 0.0 << 5.0;
    QTest::newRow("a minute with margins") << -3.0 << 63.0;
    QTest::newRow("fractions") << 0.12 << 0.37;
    // The limit itself still counts as short: a span of 600 s is labelled in plain seconds.
    QTest::newRow("10 min exactly") << 0.0 << 600.0;
    // It is the span that decides, 600 s here, not how far into the run the range lies.
    QTest::newRow("late in a long run") << 5000.0 << 5600.0;
}

void TestTimeTicker::asAnyAxisUnderTenMinutes()
{
    QFETCH(double, lo);
    QFETCH(double, hi);
    QCPAxisTicker plain;
    TimeTicker time([] { return std::nullopt; });
    const Ticks expected = ticksOf(plain, lo, hi);
    const Ticks shown = ticksOf(time, lo, hi);
    QCOMPARE(shown.at, expected.at);
    QCOMPARE(shown.sub, expected.sub);
    QCOMPARE(shown.labels, expected.labels);
    // The axis label is derived from the form chosen for the range, so it has to be checked apart
    // from the ticks.
    QCOMPARE(time_axis_label(time.form(QCPRange(lo, hi))), QStringLiteral("Time (s)"));
}

void TestTimeTicker::ticksOfLongRanges_data()
{
    QTest::addColumn<double>("lo");
    QTest::addColumn<double>("hi");
    QTest::addColumn<double>("clock"); // seconds since midnight at elapsed 0; NaN: off
    QTest::addColumn<QString>("label");
    QTest::addColumn<QStringList>("labels");
    const double off = qQNaN();
    QTest::newRow("25 min") << 0.0 << 1500.0 << off << "Time (min:s)"
                            << QStringList{"0:00", "5:00", "10:00", "15:00", "20:00", "25:00"};
    // The span is 735 s, so minutes are used. With a step of 120 s the first multiple inside the
    // range is 0 and the last is 600, which leaves the margin without a label.
    QTest::newRow("margin before the start")
        << -35.0 << 700.0 << off << "Time (min:s)"
        << QStringList{"0:00", "2:00", "4:00", "6:00", "8:00", "10:00"};
    QTest::newRow("two hours") << 0.0 << 7200.0 << off << "Time (h:min:s)"
                               << QStringList{"0:00:00", "0:30:00", "1:00:00", "1:30:00",
                                              "2:00:00"};
    // Elapsed hours run on to 24, whereas the clock rows below wrap at midnight.
    QTest::newRow("a day") << 0.0 << 86400.0 << off << "Time (h:min:s)"
                           << QStringList{"0:00:00", "6:00:00", "12:00:00", "18:00:00", "24:00:00"};
    // 33300 s is 9 h 15 min. With the clock on, even a one-minute span leaves plain seconds
    // behind.
    QTest::newRow("clock, a minute") << 0.0 << 60.0 << 33300.0 << "Time of day (h:min:s)"
                                     << QStringList{"09:15:00", "09:15:10", "09:15:20", "09:15:30",
                                                    "09:15:40", "09:15:50", "09:16:00"};
    // The run starts at 09:15:07.5, so the first tick, 09:20:00, lies at 292.5 s elapsed. Ticks
    // are placed on round clock times, not on round elapsed times.
    QTest::newRow("clock, on round times")
        << 0.0 << 3600.0 << 33307.5 << "Time of day (h:min:s)"
        << QStringList{"09:20:00", "09:30:00", "09:40:00", "09:50:00", "10:00:00", "10:10:00"};
    // 86000 s is 23:53:20. The tick at 100 s reads 23:55:00, and the one at 400 s has reached
    // 86400 and reads 00:00:00.
    QTest::newRow("clock, past midnight")
        << 0.0 << 1200.0 << 86000.0 << "Time of day (h:min:s)"
        << QStringList{"23:55:00", "00:00:00", "00:05:00", "00:10:00"};
}

void TestTimeTicker::ticksOfLongRanges()
{
    QFETCH(double, lo);
    QFETCH(double, hi);
    QFETCH(double, clock);
    // The table column is a plain double, so NaN carries "off" and becomes the empty optional
    // here.
    TimeTicker ticker([clock] { return std::isnan(clock) ? std::nullopt : std::optional(clock); });
    QTEST(time_axis_label(ticker.form(QCPRange(lo, hi))), "label");
    QTEST(QStringList(ticksOf(ticker, lo, hi).labels), "labels");
}

void TestTimeTicker::longRunInTheWindow()
{
    AppFixture app;
    UsbDemo &d = *app.demo;
    QVERIFY(show_window(app.window, QSize(1600, 900)));
    // Two hours of rows 5 s apart from 09:15:00.
    std::deque<SampleRow> rows;
    // 1441 rows, the last at 7200 s. Wall time is in microseconds: 20000 whole days plus 33300 s,
    // which is 09:15:00. The LL makes the product 64 bits wide, as it would overflow an int.
    for (int i = 0; i <= 1440; ++i)
        rows.push_back(
            {(20000LL * 86400 + 33300 + 5 * i) * 1'000'000, 5.0 * i, {100, 101, 102, 103}});
    const QString path = app.settingsDir.filePath(QStringLiteral("two_hours.csv"));
    QVERIFY(write_export(path, export_header(DEFAULT_NAMES, QStringLiteral("ohms")), rows).ok);
    QVERIFY(open_and_wait(d, path));
    // A click toggles, so it is made only when the whole run is not yet shown.
    if (!d.whole_x_range.get())
        d.whole_x_range_cb->click();
    // Tick labels are worked out during a replot; without it the list read below could be out of
    // date.
    d.fig->replot();
    QCPAxis *time = d.sub_fig->axis(QCPAxis::atBottom);
    QCOMPARE(time->label(), QStringLiteral("Time (h:min:s)"));
    QVERIFY2(time->tickVectorLabels().contains(QStringLiteral("1:00:00")),
             qPrintable(time->tickVectorLabels().toList().join(' ')));

    // The read-out writes x as the ticks do, to within a pixel.
    auto *message = d.toolbar->findChild<QLabel *>(QStringLiteral("message"));
    QVERIFY(message);
    const QRegularExpression readout(QStringLiteral("x=(\\d+:\\d\\d:\\d\\d)\\s"));
    const auto readsAt = [&](double seconds, double offset) {
        const int pixel = qRound(time->coordToPixel(seconds));
        QTest::mouseMove(d.fig, QPoint(pixel, d.sub_fig->rect().center().y()));
        const QRegularExpressionMatch match = readout.match(message->text());
        // Rounding to a pixel and to a whole second both shift the reading, hence a tolerance in
        // pixels. If a pixel spans 7 s, a reading up to 10.5 s away passes.
        const double pixelWidth =
            std::abs(time->pixelToCoord(pixel + 1) - time->pixelToCoord(pixel));
        return match.hasMatch() &&
               std::abs(secondsOf(match.captured(1)) - offset - seconds) <= 1.5 * pixelWidth;
    };
    // 4500 s should read 1:15:00, with no clock offset to take away.
    QVERIFY2(readsAt(4500, 0), qPrintable(message->text()));

    // Zoomed in, minutes and seconds, then seconds as before.
    time->setRange(600, 1500);
    d.fig->replot();
    QCOMPARE(time->label(), QStringLiteral("Time (min:s)"));
    QVERIFY2(time->tickVectorLabels().contains(QStringLiteral("20:00")),
             qPrintable(time->tickVectorLabels().toList().join(' ')));
    // Back at a span of 600 s. The label is read without a replot, so it has to follow the change
    // of range itself.
    time->setRange(600, 1200);
    QCOMPARE(time->label(), QStringLiteral("Time (s)"));

    // Clock Time: the time of day of the rows, on each view, in the read-out too.
    d.toolbar->tool(QStringLiteral("Home"))->click();
    QAction *clock = d.menu_entry(CLOCK_TIME_ENTRY);
    QVERIFY(clock->isCheckable() && !clock->isChecked());
    clock->trigger();
    QCOMPARE(time->label(), QStringLiteral("Time of day (h:min:s)"));
    QVERIFY2(time->tickVectorLabels().contains(QStringLiteral("10:00:00")),
             qPrintable(time->tickVectorLabels().toList().join(' ')));
    // 5400 + 33300 is 38700 s, or 10:45:00; the offset is taken off again before comparing.
    QVERIFY2(readsAt(5400, 33300), qPrintable(message->text()));
    time->setRange(600, 1200);
    QCOMPARE(time->label(), QStringLiteral("Time of day (h:min:s)"));

    // Stacked axes: only the lowest shows the label; off again, elapsed time again.
    click_box(d.split_cb);
    settle(d);
    QStringList labels;
    for (QCPAxisRect *rect : d.fig->axisRects())
        labels << rect->axis(QCPAxis::atBottom)->label();
    QCOMPARE(labels, QStringList({"", "", "", "Time of day (h:min:s)"}));
    clock->trigger();
    // A range of 600 to 1200 would be labelled in seconds, so this label also shows that splitting
    // the plot brought back a longer range.
    QCOMPARE(d.fig->axisRects().last()->axis(QCPAxis::atBottom)->label(),
             QStringLiteral("Time (h:min:s)"));
}

QTEST_MAIN(TestTimeTicker)
#include "tst_time_ticker.moc"
