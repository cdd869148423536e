#include "core/constants.h"
#include "core/csv_text.h"
#include "core/data_files.h"
#include "core/display_buffer.h"
#include "core/observable.h"
#include "core/run_timing.h"
#include "core/screen_scale.h"

#include <cmath>

#include <QSignalSpy>
#include <QTest>

class TestGuiCore : public QObject
{
    Q_OBJECT
private slots:
    void screenScale_data();
    void screenScale();
    void pads_data();
    void pads();
    void padPair();
    void constants();
    void observableEmitsOnlyOnChange();
    void runTiming_data();
    void runTiming();
    void samplingPeriod_data();
    void samplingPeriod();
    void tickScheduleSkipsMissedSlots();
    void displayBufferRolls();
    void numberText_data();
    void numberText();
    void timestampText_data();
    void timestampText();
    void csvFields_data();
    void csvFields();
    void headersAndLogPath();
    void logFailureKinds_data();
    void logFailureKinds();
};

void TestGuiCore::screenScale_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<double>("xScale");
    QTest::addColumn<double>("yScale");
    QTest::addColumn<QSize>("minimum");
    QTest::addColumn<QSize>("logo");

    QTest::newRow("1920x1080") << 1920 << 1080 << 1.0 << 1.0 << QSize(1536, 860) << QSize(215, 55);
    QTest::newRow("1366x768") << 1366 << 768 << 0.7114583333333333 << 0.7111111111111111
                              << QSize(1093, 612) << QSize(153, 39);
    QTest::newRow("960x540") << 960 << 540 << 0.5 << 0.5 << QSize(768, 430) << QSize(108, 27);
}

void TestGuiCore::screenScale()
{
    QFETCH(int, width);
    QFETCH(int, height);
    const ScreenScale s = ScreenScale::forScreen(width, height);
    QTEST(s.x_scale, "xScale");
    QTEST(s.y_scale, "yScale");
    QTEST(QSize(s.min_width, s.min_height), "minimum");
    QTEST(s.logoSize(), "logo");
}

void TestGuiCore::pads_data()
{
    QTest::addColumn<bool>("horizontal");
    QTest::addColumn<int>("pad");
    QTest::addColumn<int>("scaled");
    // 960 x 540: both factors 0.5, so halves round to the even neighbour.
    QTest::newRow("padx 5") << true << 5 << 2;
    QTest::newRow("padx 15") << true << 15 << 8;
    QTest::newRow("padx 17") << true << 17 << 8;
    QTest::newRow("padx 65") << true << 65 << 32;
    QTest::newRow("pady 7") << false << 7 << 4;
}

void TestGuiCore::pads()
{
    QFETCH(bool, horizontal);
    QFETCH(int, pad);
    const ScreenScale s = ScreenScale::forScreen(960, 540);
    QTEST(horizontal ? s.scale_padx(pad) : s.scale_pady(pad), "scaled");
}

void TestGuiCore::padPair()
{
    const ScreenScale s = ScreenScale::forScreen(1920, 1080);
    QCOMPARE(s.scale_padx(5, 0), std::make_pair(5, 0));
    QCOMPARE(round_half_even(107.5), 108);
    QCOMPARE(round_half_even(2.5), 2);
}

void TestGuiCore::constants()
{
    QCOMPARE(OHM, QString(QChar(0x2126)));
    QCOMPARE(DEGREE, QString(QChar(0x00b0)) + QLatin1Char('C'));
    QCOMPARE(MAX_GRAPH, 1200);
    QCOMPARE(SKIP_INDEX, 0);
    QCOMPARE(LED_ON_RET.size(), 22);
    QCOMPARE(APP_TITLE, QString::fromUtf8("Velmara\u00ae Sensor USB Interface"));
    const QStringList colours{PANTONE541, LIGHT_BLUE, DARK_GRAY, MAGENTA, YELLOW};
    QCOMPARE(colours, (QStringList{"#003f72", "#ced9e7", "#58585A", "#880058", "#E7B24C"}));
    QCOMPARE(markers.size(), 7);
    QCOMPARE(linestyles.first(), QStringLiteral("Solid"));
}

void TestGuiCore::observableEmitsOnlyOnChange()
{
    ObservableFlag flag(1);
    QSignalSpy spy(&flag, &ObservableFlag::changed);
    flag.set(1);
    flag.set(5); // any non-zero value is a tick
    QCOMPARE(spy.count(), 0);
    flag.set(0);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(flag.get(), 0);
}

void TestGuiCore::runTiming_data()
{
    QTest::addColumn<double>("period");
    QTest::addColumn<int>("timerMs");
    QTest::addColumn<int>("maxGraph");
    QTest::newRow("0.1") << 0.1 << 33 << 1200;
    QTest::newRow("0.25") << 0.25 << 180 << 1200;
    QTest::newRow("0.5") << 0.5 << 425 << 600;
    QTest::newRow("1") << 1.0 << 915 << 300;
    QTest::newRow("10") << 10.0 << 9732 << 30;
    QTest::newRow("60") << 60.0 << 58717 << 5;
    QTest::newRow("200") << 200.0 << 195875 << 2;
    QTest::newRow("202.78") << 202.78 << 198599 << 2;
    QTest::newRow("202.79") << 202.79 << 198609 << 1;
    QTest::newRow("300") << 300.0 << 293845 << 1;
}

void TestGuiCore::runTiming()
{
    QFETCH(double, period);
    const RunTiming timing = run_timing(period);
    QTEST(modelled_timer_period_ms(timing), "timerMs");
    QTEST(timing.max_graph, "maxGraph");
}

void TestGuiCore::samplingPeriod_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("period"); // NaN: no period, the start ends
    QTest::addColumn<QString>("rewritten");
    QTest::newRow("empty") << "" << 0.25 << "0.25";
    QTest::newRow("500") << "500" << 300.0 << "300";
    QTest::newRow("0.05") << "0.05" << 0.1 << "0.1";
    QTest::newRow("5.") << "5." << 5.0 << "";
    QTest::newRow("inf") << "inf" << 300.0 << "300";
    QTest::newRow("point") << "." << qQNaN() << "";
    QTest::newRow("minus") << "-" << qQNaN() << "";
    QTest::newRow("nan") << "nan" << qQNaN() << "";
}

void TestGuiCore::samplingPeriod()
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

void TestGuiCore::tickScheduleSkipsMissedSlots()
{
    TickSchedule schedule{100.0, 0.25, 0};
    // On time: the next slot.
    QCOMPARE(schedule.next_after(100.01), std::make_pair(1LL, 100.25));
    // A tick that ended 0.6 s late: slots 1 and 2 are gone, no burst of catch-up ticks.
    QCOMPARE(schedule.next_after(100.6), std::make_pair(3LL, 100.75));
    schedule.last_index = 5;
    QCOMPARE(schedule.next_after(101.0), std::make_pair(6LL, 101.5));
}

void TestGuiCore::displayBufferRolls()
{
    QList<double> t;
    QList<QList<double>> columns;
    seed_display_buffer(t, columns, 2);
    QCOMPARE(t, QList<double>{0.0});
    for (int i = 1; i < 300; ++i)
        push_display_row(t, columns, i, {double(i), -double(i)}, 300);
    QCOMPARE(t.size(), 300);
    QCOMPARE(t.first(), 0.0); // the seed row is still first with 299 samples
    push_display_row(t, columns, 300, {300.0, -300.0}, 300);
    QCOMPARE(t.size(), 300);
    QCOMPARE(t.first(), 1.0); // the 300th sample dropped it
    QCOMPARE(columns[1].last(), -300.0);
    QCOMPARE(columns[0].size(), 300);

    seed_display_buffer(t, columns, 1);
    push_display_row(t, columns, 0.5, {7.0}, 1); // one row only: each sample replaces it
    push_display_row(t, columns, 1.0, {8.0}, 1);
    QCOMPARE(t, QList<double>{1.0});
    QCOMPARE(columns[0], QList<double>{8.0});
}

void TestGuiCore::numberText_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("whole") << 150.0 << "150.0";
    QTest::newRow("tenth") << 0.1 << "0.1";
    QTest::newRow("1e-05") << 1e-05 << "1e-05";
    QTest::newRow("2.5e-07") << 2.5e-07 << "2.5e-07";
    QTest::newRow("1e+16") << 1e16 << "1e+16";
    QTest::newRow("below 1e16") << 9999999999999998.0 << "9999999999999998.0";
    QTest::newRow("0.0001") << 0.0001 << "0.0001";
    QTest::newRow("negative") << -224.23555355880418 << "-224.23555355880418";
    QTest::newRow("resistance") << 150.65421484824967 << "150.65421484824967";
    QTest::newRow("elapsed") << 0.017099857330322266 << "0.017099857330322266";
    QTest::newRow("zero") << 0.0 << "0.0";
    QTest::newRow("negative zero") << -0.0 << "-0.0";
    QTest::newRow("big") << 1.5e300 << "1.5e+300";
    QTest::newRow("tiny") << 5e-324 << "5e-324";
    QTest::newRow("inf") << qInf() << "inf";
    QTest::newRow("nan") << qQNaN() << "nan";
}

void TestGuiCore::numberText()
{
    QFETCH(double, value);
    QTEST(QString::fromStdString(format_number(value)), "text");
}

void TestGuiCore::timestampText_data()
{
    QTest::addColumn<qint64>("localUs");
    QTest::addColumn<QString>("text");
    // 2024-05-14T09:30:12 as local wall time, counted from 1970-01-01T00:00.
    const qint64 base = (19857LL * 86400 + 9 * 3600 + 30 * 60 + 12) * 1000000;
    QTest::newRow("micros") << base + 70213 << "2024-05-14T09:30:12.070213";
    QTest::newRow("whole second") << base << "2024-05-14T09:30:12";
    QTest::newRow("one micro") << base + 1 << "2024-05-14T09:30:12.000001";
    QTest::newRow("leap day") << qint64(19782LL * 86400) * 1000000 << "2024-02-29T00:00:00";
}

void TestGuiCore::timestampText()
{
    QFETCH(qint64, localUs);
    QTEST(QString::fromStdString(format_timestamp(localUs)), "text");
}

void TestGuiCore::csvFields_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::newRow("plain") << "PTS 1_res"
                           << "PTS 1_res";
    QTest::newRow("comma") << "A,B"
                           << "\"A,B\"";
    QTest::newRow("quote") << "say \"hi\""
                           << "\"say \"\"hi\"\"\"";
    QTest::newRow("line end") << "two\nlines"
                              << "\"two\nlines\"";
    QTest::newRow("unicode") << QString::fromUtf8("R\u2126") << QString::fromUtf8("R\u2126");
}

void TestGuiCore::csvFields()
{
    QFETCH(QString, field);
    QTEST(csv_field(field), "text");
}

void TestGuiCore::headersAndLogPath()
{
    const QStringList names{"PTS 1", "PTS 2", "PTS 3", "PTS 4"};
    QCOMPARE(csv_row(log_header(names, "ohms")),
             QStringLiteral("time,rel_time,PTS 1_res,PTS 2_res,PTS 3_res,PTS 4_res\r\n"));
    QCOMPARE(export_header(names, "celsius").last(), QStringLiteral("PTS 4 Temperature"));
    QCOMPARE(log_path("C:/Data", 1715679012.4981, "PTS_Data"),
             QStringLiteral("C:/Data/1715679012_PTS_Data.csv"));
    QCOMPARE(log_path("C:/Data", 1715679012.5001, "PTS_Data"),
             QStringLiteral("C:/Data/1715679013_PTS_Data.csv"));
    QCOMPARE(log_path("/d", 1715679012.5, "x"), QStringLiteral("/d/1715679012_x.csv"));

    std::string row;
    append_sample_row(row, {0, 0.017099857330322266, {150.65421484824967, 1.0, 2.5e-07, 1e16}});
    QCOMPARE(QString::fromStdString(row),
             QStringLiteral("1970-01-01T00:00:00,0.017099857330322266,150.65421484824967,1.0,"
                            "2.5e-07,1e+16\r\n"));
}

void TestGuiCore::logFailureKinds_data()
{
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("kind");
    QTest::newRow("access denied") << "Permission denied" << int(LogFailure::PermissionDenied);
    QTest::newRow("bad character (Windows)") << "Invalid argument" << int(LogFailure::BadFileName);
    QTest::newRow("no directory") << "No such file or directory" << int(LogFailure::BadFileName);
    QTest::newRow("name too long") << "File name too long" << int(LogFailure::Other);
    QTest::newRow("read-only file system") << "Read-only file system" << int(LogFailure::Other);
}

void TestGuiCore::logFailureKinds()
{
    QFETCH(QString, error);
    QTEST(int(classify_log_failure(error)), "kind");
}

QTEST_GUILESS_MAIN(TestGuiCore)
#include "tst_gui_core.moc"
