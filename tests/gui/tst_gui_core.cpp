// The widget-free rules of the window.
#include "board/port_order.h"
#include "board/tick_reading.h"
#include "core/constants.h"
#include "core/csv_text.h"
#include "core/data_files.h"
#include "core/display_buffer.h"
#include "core/observable.h"
#include "core/run_timing.h"
#include "core/screen_scale.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

// Calls the window's rules directly, with no widget and no board: scaling, timing, display buffer,
// number and time texts, CSV files, tick results and port order. A slot whose name ends in _data
// fills a table first, and its partner then runs once per row. The file tests work in temporary
// directories of their own, so the slots do not depend on one another.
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
    void timestampRead_data();
    void timestampRead();
    void csvFields_data();
    void csvFields();
    void csvRecords_data();
    void csvRecords();
    void headersAndLogPath();
    void logFailureKinds_data();
    void logFailureKinds();
    void logFailureCodesFromRealPaths_data();
    void logFailureCodesFromRealPaths();
    void failedAppendIsCutBackToWholeRows();
    void failedExportKeepsTheOlderFile();
    void tickReadings_data();
    void tickReadings();
    void discoveryOrder_data();
    void discoveryOrder();
};

void TestGuiCore::screenScale_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<double>("xScale");
    QTest::addColumn<double>("yScale");
    QTest::addColumn<QSize>("minimum");
    QTest::addColumn<QSize>("logo");

    // The factors are relative to this screen. The row below shows both at work: 1366 / 1920 =
    // 0.71146 and 1536 x 0.71146 = 1092.8, so the minimum width is 1093.
    QTest::newRow("1920x1080") << 1920 << 1080 << 1.0 << 1.0 << QSize(1536, 860) << QSize(215, 55);
    QTest::newRow("1366x768") << 1366 << 768 << 0.7114583333333333 << 0.7111111111111111
                              << QSize(1093, 612) << QSize(153, 39);
    // Half of 215 is 107.5 and becomes 108, while half of 55 is 27.5 and becomes 27; the logo's
    // height is not rounded half to even.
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
    // 7.5 rounds up to 8, and 8.5 in the next row rounds down to 8. Together they rule out both
    // plain truncation and rounding halves up.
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
    // Two arguments stand for the two sides of a pad, and the result is a pair; at factor 1 both
    // come back unchanged.
    QCOMPARE(s.scale_padx(5, 0), std::make_pair(5, 0));
    QCOMPARE(round_half_even(107.5), 108);
    QCOMPARE(round_half_even(2.5), 2);
}

void TestGuiCore::constants()
{
    // This is the ohm sign U+2126, not the Greek capital omega U+03A9, which looks the same but
    // compares as different.
    QCOMPARE(OHM, QString(QChar(0x2126)));
    QCOMPARE(DEGREE, QString(QChar(0x00b0)) + QLatin1Char('C'));
    // Pins the length of the acknowledgement text, so a lost or added character shows up here.
    QCOMPARE(LED_ON_RET.size(), 22);
    QCOMPARE(APP_TITLE, QString::fromUtf8("Velmara\u00ae Sensor USB Interface"));
    const QStringList colours{PANTONE541, LIGHT_BLUE, DARK_GRAY, MAGENTA, YELLOW};
    QCOMPARE(colours, (QStringList{"#003f72", "#ced9e7", "#58585A", "#880058", "#E7B24C"}));
}

void TestGuiCore::observableEmitsOnlyOnChange()
{
    ObservableFlag flag(1);
    QSignalSpy spy(&flag, &ObservableFlag::changed);
    // The flag compares truth values, not numbers: 1 and then 5 both count as set, so neither call
    // is a change.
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
    QTest::addColumn<int>("maxGraph");
    // At 0.1 s the count is held at 1200 rows, which is 120 s of data. From 0.25 to 60 s the
    // product is 300 s, for example 30 x 10.
    QTest::newRow("0.1") << 0.1 << 1200;
    QTest::newRow("0.25") << 0.25 << 1200;
    QTest::newRow("0.5") << 0.5 << 600;
    QTest::newRow("1") << 1.0 << 300;
    QTest::newRow("10") << 10.0 << 30;
    QTest::newRow("60") << 60.0 << 5;
    QTest::newRow("200") << 200.0 << 2;
    // This pair marks where two rows become one.
    QTest::newRow("202.78") << 202.78 << 2;
    QTest::newRow("202.79") << 202.79 << 1;
    QTest::newRow("300") << 300.0 << 1;
}

void TestGuiCore::runTiming()
{
    QFETCH(double, period);
    QTEST(run_timing(period).max_graph, "maxGraph");
}

void TestGuiCore::samplingPeriod_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("period"); // NaN: no period, the start ends
    QTest::addColumn<QString>("rewritten");
    // An empty field is not an error: it stands for 0.25 s, and the text to show is handed back.
    QTest::newRow("empty") << "" << 0.25 << "0.25";
    // Out-of-range input is clamped to 0.1 to 300 s, and the caller gets the clamped text;
    // infinity counts as too large.
    QTest::newRow("500") << "500" << 300.0 << "300";
    QTest::newRow("0.05") << "0.05" << 0.1 << "0.1";
    // The value is in range, so `rewritten` stays empty although the text ends in a point.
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
    // The table marks "no period" with NaN, so the optional is checked against that before its
    // value is used.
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
    // At 101.0 the grid's next slot would be 5, at 101.25. As 5 is already used, the result moves
    // to slot 6: 100 + 6 x 0.25 = 101.5.
    schedule.last_index = 5;
    QCOMPARE(schedule.next_after(101.0), std::make_pair(6LL, 101.5));
}

void TestGuiCore::displayBufferRolls()
{
    QList<double> t;
    QList<QList<double>> columns;
    // Seeding leaves one row at time 0 and makes the given number of columns, here two.
    seed_display_buffer(t, columns, 2);
    QCOMPARE(t, QList<double>{0.0});
    // The 299 samples and the seed row make exactly 300, so no push reports a dropped row yet.
    for (int i = 1; i < 300; ++i)
        QVERIFY(!push_display_row(t, columns, i, {double(i), -double(i)}, 300));
    QCOMPARE(t.size(), 300);
    QCOMPARE(t.first(), 0.0); // the seed row is still first with 299 samples
    // The result is true when the push had to drop the oldest row. Times and columns must roll
    // together, or a value would be drawn at another row's time.
    QVERIFY(push_display_row(t, columns, 300, {300.0, -300.0}, 300));
    QCOMPARE(t.size(), 300);
    QCOMPARE(t.first(), 1.0); // the 300th sample dropped it
    QCOMPARE(columns[1].last(), -300.0);
    QCOMPARE(columns[0].size(), 300);

    // Seeding again discards the 300 old rows and changes the column count from two to one.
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
    // Whole numbers keep a ".0", so the text still reads as a floating-point number.
    QTest::newRow("whole") << 150.0 << "150.0";
    QTest::newRow("tenth") << 0.1 << "0.1";
    // Small values switch to an exponent of at least two digits: 0.0001 is still written out,
    // 1e-05 is not.
    QTest::newRow("1e-05") << 1e-05 << "1e-05";
    QTest::newRow("2.5e-07") << 2.5e-07 << "2.5e-07";
    QTest::newRow("1e+16") << 1e16 << "1e+16";
    // The largest double below 1e16 is written in full; at 1e16 the exponent form begins.
    QTest::newRow("below 1e16") << 9999999999999998.0 << "9999999999999998.0";
    QTest::newRow("0.0001") << 0.0001 << "0.0001";
    QTest::newRow("negative") << -224.23555355880418 << "-224.23555355880418";
    QTest::newRow("resistance") << 150.65421484824967 << "150.65421484824967";
    QTest::newRow("elapsed") << 0.017099857330322266 << "0.017099857330322266";
    QTest::newRow("zero") << 0.0 << "0.0";
    QTest::newRow("negative zero") << -0.0 << "-0.0";
    QTest::newRow("big") << 1.5e300 << "1.5e+300";
    // This is the smallest positive double, and one digit is enough to read it back.
    QTest::newRow("tiny") << 5e-324 << "5e-324";
    QTest::newRow("inf") << qInf() << "inf";
    QTest::newRow("nan") << qQNaN() << "nan";
}

void TestGuiCore::numberText()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(format_number(value)), text);
    // Read back, the text gives the same double again.
    const std::optional<double> back = parse_number(text.toStdString());
    QVERIFY(back);
    // NaN is unequal to itself and its bits may differ, so it has its own check. Other values are
    // compared byte by byte, because == would take -0.0 for 0.0.
    if (std::isnan(value))
        QVERIFY(std::isnan(*back));
    else
        QVERIFY(std::memcmp(&value, &*back, sizeof value) == 0);
}

void TestGuiCore::timestampText_data()
{
    QTest::addColumn<qint64>("localUs");
    QTest::addColumn<QString>("text");
    // 2024-05-14T09:30:12 as local wall time, counted from 1970-01-01T00:00.
    const qint64 base = (19857LL * 86400 + 9 * 3600 + 30 * 60 + 12) * 1000000;
    // The fraction has six digits with leading zeros: 70213 microseconds become .070213. The next
    // row shows that a zero fraction is left out together with its point.
    QTest::newRow("micros") << base + 70213 << "2024-05-14T09:30:12.070213";
    QTest::newRow("whole second") << base << "2024-05-14T09:30:12";
    QTest::newRow("one micro") << base + 1 << "2024-05-14T09:30:12.000001";
    QTest::newRow("leap day") << qint64(19782LL * 86400) * 1000000 << "2024-02-29T00:00:00";
}

void TestGuiCore::timestampText()
{
    QFETCH(qint64, localUs);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(format_timestamp(localUs)), text);
    // The same table serves both directions: reading the text must give back the exact
    // microsecond.
    QCOMPARE(parse_timestamp(text.toStdString()), std::optional<qint64>(localUs));
}

void TestGuiCore::timestampRead_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("localUs"); // -1: not a timestamp
    const qint64 base = (19857LL * 86400 + 9 * 3600 + 30 * 60 + 12) * 1000000;
    // A fraction is scaled by its digits: .5 is 500000 microseconds, not 5.
    QTest::newRow("short fraction") << "2024-05-14T09:30:12.5" << base + 500000;
    QTest::newRow("last second of a year") << "1999-12-31T23:59:59" << 946684799LL * 1000000;
    QTest::newRow("blank for T") << "2024-05-14 09:30:12" << -1LL;
    QTest::newRow("month 13") << "2024-13-14T09:30:12" << -1LL;
    // 2100 is divisible by 100 but not by 400, so it has no 29 February; 2024 has one.
    QTest::newRow("no leap day") << "2100-02-29T00:00:00" << -1LL;
    QTest::newRow("31 April") << "2024-04-31T00:00:00" << -1LL;
    QTest::newRow("hour 24") << "2024-05-14T24:00:00" << -1LL;
    QTest::newRow("second 60") << "2024-05-14T09:30:60" << -1LL;
    QTest::newRow("point without digits") << "2024-05-14T09:30:12." << -1LL;
    // Six digits are the limit. A seventh is refused, not cut off, even when it is a zero.
    QTest::newRow("seven digits") << "2024-05-14T09:30:12.0702130" << -1LL;
    // The minutes hold the letter O in place of a zero.
    QTest::newRow("letter") << "2024-05-14T09:3O:12" << -1LL;
    QTest::newRow("time zone") << "2024-05-14T09:30:12Z" << -1LL;
    QTest::newRow("empty") << "" << -1LL;
}

void TestGuiCore::timestampRead()
{
    QFETCH(QString, text);
    QFETCH(qint64, localUs);
    const std::optional<qint64> read = parse_timestamp(text.toStdString());
    // A refused text becomes -1 to fit the column. As a time, -1 would be one microsecond before
    // 1970, which no row uses.
    QCOMPARE(read.value_or(-1), localUs);
}

void TestGuiCore::csvFields_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    // A blank alone does not call for quotes; a comma, a quote or a line end does.
    QTest::newRow("plain") << "PTS 1_res"
                           << "PTS 1_res";
    QTest::newRow("comma") << "A,B"
                           << "\"A,B\"";
    // A quote inside the field is doubled and the whole field is then quoted.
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

void TestGuiCore::csvRecords_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("records"); // "line: field|field|..." and how reading ended
    QTest::newRow("CR LF") << QByteArray("a,b\r\nc,d\r\n")
                           << QStringList{"1: a|b", "2: c|d", "end"};
    QTest::newRow("LF, no last line end")
        << QByteArray("a,b\nc,d") << QStringList{"1: a|b", "2: c|d", "end"};
    // Separators alone still make fields: two commas give three empty fields, one comma gives two.
    QTest::newRow("empty fields") << QByteArray(",,\r\n,\n") << QStringList{"1: ||", "2: |", "end"};
    QTest::newRow("empty lines") << QByteArray("\r\na\n\n\r\nb\r\n\n")
                                 << QStringList{"2: a", "5: b", "end"};
    QTest::newRow("quoted comma and quote") << QByteArray("\"A,B\",\"say \"\"hi\"\"\",\"\"\r\n")
                                            << QStringList{"1: A,B|say \"hi\"|", "end"};
    QTest::newRow("quoted line ends") << QByteArray("\"two\r\nlines\",x\r\ny,\"z\"\r\n")
                                      << QStringList{"1: two\r\nlines|x", "3: y|z", "end"};
    // A quote opens a quoted field only at the field's start; later in a plain field it is an
    // ordinary character.
    QTest::newRow("quote inside a plain field")
        << QByteArray("5\" disc,x\n") << QStringList{"1: 5\" disc|x", "end"};
    QTest::newRow("lone CR stays in the field")
        << QByteArray("a\rb\n") << QStringList{"1: a\rb", "end"};
    QTest::newRow("unclosed quote")
        << QByteArray("a\n\"b\nc\n") << QStringList{"1: a", "unclosed quote at 2"};
    QTest::newRow("text after the closing quote")
        << QByteArray("\"a\"b,c\n") << QStringList{"text after quote at 1"};
}

void TestGuiCore::csvRecords()
{
    QFETCH(QByteArray, text);
    // The reader gets a view, not a copy, so `text` must stay alive and unchanged while records
    // are read.
    CsvReader reader(std::string_view(text.constData(), std::size_t(text.size())));
    std::vector<std::string_view> fields;
    QStringList records;
    for (;;) {
        // The same vector goes into each call and comes back with the fields of one record. They
        // are views, so they are turned into QStrings before the next call.
        const CsvReader::Status status = reader.next(fields);
        if (status == CsvReader::Status::Record) {
            QStringList shown;
            for (const std::string_view field : fields)
                shown << QString::fromUtf8(field.data(), qsizetype(field.size()));
            // The line number goes in first and the field text last, so a percent sign followed by
            // a digit in a field is not taken for a placeholder.
            records << QStringLiteral("%1: %2").arg(reader.line()).arg(shown.join('|'));
            continue;
        }
        if (status == CsvReader::Status::End)
            records << QStringLiteral("end");
        else
            records << QStringLiteral("%1 at %2")
                           .arg(status == CsvReader::Status::UnclosedQuote
                                    ? QStringLiteral("unclosed quote")
                                    : QStringLiteral("text after quote"))
                           .arg(reader.line());
        // Both the end and an error stop the loop; nothing is read after a malformed record.
        break;
    }
    QTEST(records, "records");
}

void TestGuiCore::headersAndLogPath()
{
    const QStringList names{"PTS 1", "PTS 2", "PTS 3", "PTS 4"};
    // The unit picks the column suffix: "ohms" gives _res in the log, while "celsius" gives
    // Temperature in the export's headings.
    QCOMPARE(csv_row(log_header(names, "ohms")),
             QStringLiteral("time,rel_time,PTS 1_res,PTS 2_res,PTS 3_res,PTS 4_res\r\n"));
    QCOMPARE(export_header(names, "celsius").last(), QStringLiteral("PTS 4 Temperature"));
    // The file name carries the start time rounded to whole seconds: .4981 goes down, .5001 goes
    // up to ...013.
    QCOMPARE(log_path("C:/Data", 1715679012.4981, "PTS_Data"),
             QStringLiteral("C:/Data/1715679012_PTS_Data.csv"));
    QCOMPARE(log_path("C:/Data", 1715679012.5001, "PTS_Data"),
             QStringLiteral("C:/Data/1715679013_PTS_Data.csv"));
    // An exact half goes to the even second, here ...012.
    QCOMPARE(log_path("/d", 1715679012.5, "x"), QStringLiteral("/d/1715679012_x.csv"));

    std::string row;
    // The row is appended to the string, with its numbers in the same form that format_number
    // gives: 1.0, 2.5e-07, 1e+16.
    append_sample_row(row, {0, 0.017099857330322266, {150.65421484824967, 1.0, 2.5e-07, 1e16}});
    QCOMPARE(QString::fromStdString(row),
             QStringLiteral("1970-01-01T00:00:00,0.017099857330322266,150.65421484824967,1.0,"
                            "2.5e-07,1e+16\r\n"));
}

void TestGuiCore::logFailureKinds_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("kind");
    QTest::newRow("EACCES") << EACCES << int(LogFailure::PermissionDenied);
    QTest::newRow("EPERM") << EPERM << int(LogFailure::PermissionDenied);
    QTest::newRow("ENOENT") << ENOENT << int(LogFailure::BadFileName);
    QTest::newRow("ENOTDIR") << ENOTDIR << int(LogFailure::BadFileName);
    QTest::newRow("EINVAL") << EINVAL << int(LogFailure::BadFileName);
    QTest::newRow("ENAMETOOLONG") << ENAMETOOLONG << int(LogFailure::BadFileName);
    // A read-only file system is not counted as a missing permission; it goes to Other with the
    // full disk.
    QTest::newRow("EROFS") << EROFS << int(LogFailure::Other);
    QTest::newRow("ENOSPC") << ENOSPC << int(LogFailure::Other);
    QTest::newRow("EISDIR") << EISDIR << int(LogFailure::Other);
}

void TestGuiCore::logFailureKinds()
{
    QFETCH(int, code);
    // The enum is compared as an int because the column holds one.
    QTEST(int(classify_log_failure(code)), "kind");
}

void TestGuiCore::logFailureCodesFromRealPaths_data()
{
    QTest::addColumn<QString>("name"); // inside a fresh temporary directory
    QTest::addColumn<int>("code");
    QTest::newRow("missing directory") << "no/such/dir/log.csv" << ENOENT;
    // file.txt exists as a plain file, so a path that treats it as a directory fails with ENOTDIR
    // and not ENOENT.
    QTest::newRow("below a file") << "file.txt/log.csv" << ENOTDIR;
    // 300 characters exceed the usual limit of 255 bytes for one name.
    QTest::newRow("name too long") << QString(300, QLatin1Char('n')) + ".csv" << ENAMETOOLONG;
    QTest::newRow("a directory") << "dir" << EISDIR;
}

void TestGuiCore::logFailureCodesFromRealPaths()
{
    QFETCH(QString, name);
    QTemporaryDir dir;
    // The "dir" and "file.txt" entries are made for each row, since two of the paths depend on
    // them.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("dir")));
    QFile plain(dir.filePath(QStringLiteral("file.txt")));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    // The message is whatever the system's language makes of it; the code decides.
    const FileResult created = create_log(dir.filePath(name), {"time", "rel_time"});
    QVERIFY(!created.ok);
    QTEST(created.code, "code");
    QVERIFY(!created.error.isEmpty());
}

namespace {

#ifdef Q_OS_UNIX
// While it lives, files of this process may grow to `bytes` only: a write that crosses the
// limit stops short there, as on a file system that fills up mid-write.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        // By default this signal ends the process. When it is ignored, the write fails with EFBIG
        // instead, which is the error under test. The destructor leaves the signal ignored.
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &saved_);
        // The hard limit is copied and stays as it was; only the soft limit is lowered, so the
        // process may raise it again without special rights.
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The limit holds for the whole process, so the object should live just around the write under
    // test.
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved_); }
    // A copy would put the old limit back when it ended, while the first object still relied on
    // the low one.
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit saved_{};
};
#endif

// A file that cannot be opened also gives an empty result, so callers compare with content that is
// not empty.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

void TestGuiCore::failedAppendIsCutBackToWholeRows()
{
#ifdef Q_OS_UNIX
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.csv"));
    QVERIFY(create_log(path, {"time", "rel_time", "a", "b", "c", "d"}).ok);
    const SampleRow row{0, 0.017099857330322266, {150.65421484824967, 1.0, 2.0, 3.0}};
    QVERIFY(append_log_row(path, row).ok);
    // The header and one complete row are the state that the failed append must restore.
    const QByteArray whole = fileBytes(path);
    FileResult appended;
    {
        // A row is longer than 20 bytes, so part of it reaches the file before the limit stops the
        // write. The scope ends the limit before the file is checked and appended to again.
        const FileSizeLimit limit(static_cast<rlim_t>(whole.size() + 20));
        appended = append_log_row(path, row);
    }
    QVERIFY(!appended.ok);
    QCOMPARE(appended.code, EFBIG);
    QCOMPARE(fileBytes(path), whole); // the 20 bytes that got in are gone again
    // A remainder of the failed row would run into this one; the count below is the header and two
    // rows.
    QVERIFY(append_log_row(path, row).ok);
    QVERIFY(fileBytes(path).endsWith("\r\n"));
    QCOMPARE(fileBytes(path).count("\r\n"), 3);
#else
    QSKIP("needs a file-size limit");
#endif
}

void TestGuiCore::failedExportKeepsTheOlderFile()
{
#ifdef Q_OS_UNIX
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("export.csv"));
    QFile older(path);
    QVERIFY(older.open(QIODevice::WriteOnly));
    older.write("an older export\r\n");
    older.close();
    // The four values, their commas and the line end take 17 bytes per row, so 1000 rows are more
    // than 17000 bytes and cannot fit in 4096.
    const std::deque<SampleRow> rows(1000, SampleRow{0, 0.5, {1.5, 2.5, 3.5, 4.5}});
    FileResult written;
    {
        const FileSizeLimit limit(4096);
        written = write_export(path, export_header({"A", "B", "C", "D"}, "ohms"), rows);
    }
    QVERIFY(!written.ok);
    QVERIFY(!written.error.isEmpty());
    // The old export must survive a write that fails partway, so the target may be replaced only
    // once the new content is complete.
    QCOMPARE(fileBytes(path), QByteArray("an older export\r\n"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"export.csv"}); // no leftovers

    // The same call without the limit replaces the old file: 1000 rows and the header make 1001
    // line ends.
    QVERIFY(write_export(path, export_header({"A", "B", "C", "D"}, "ohms"), rows).ok);
    QCOMPARE(fileBytes(path).count("\r\n"), 1001);
#else
    QSKIP("needs a file-size limit");
#endif
}

void TestGuiCore::tickReadings_data()
{
    using Kind = TickReading::Kind;
    QTest::addColumn<int>("outcome"); // 0 counts, 1 nothing, 2 a std exception, 3 another throw
    QTest::addColumn<QList<qint64>>("counts");
    QTest::addColumn<int>("kind");
    QTest::newRow("four counts") << 0 << QList<qint64>{512, 500, 520, 530} << int(Kind::Counts);
    // No answer and an empty list both mean Lost; a list of the wrong length or an exception means
    // Failed.
    QTest::newRow("no answer") << 1 << QList<qint64>{} << int(Kind::Lost);
    QTest::newRow("empty list") << 0 << QList<qint64>{} << int(Kind::Lost);
    // A partial reading is refused as a whole, so no channel is shown with a value while others
    // lack one.
    QTest::newRow("one count") << 0 << QList<qint64>{512} << int(Kind::Failed);
    QTest::newRow("three counts") << 0 << QList<qint64>{512, 500, 520} << int(Kind::Failed);
    QTest::newRow("read throws") << 2 << QList<qint64>{} << int(Kind::Failed);
    QTest::newRow("read throws a non-exception") << 3 << QList<qint64>{} << int(Kind::Failed);
}

void TestGuiCore::tickReadings()
{
    QFETCH(int, outcome);
    QFETCH(QList<qint64>, counts);
    // The lambda stands in for the board's read. Its return type is spelled out because nullopt
    // and a list would not deduce to one type.
    const TickReading reading = take_reading([&]() -> std::optional<QList<qint64>> {
        if (outcome == 2)
            throw std::runtime_error("read failed");
        // An int is not a std::exception, so only a catch for every type keeps it from leaving
        // take_reading.
        if (outcome == 3)
            throw 42;
        if (outcome == 1)
            return std::nullopt;
        return counts;
    });
    QTEST(int(reading.kind), "kind");
    // Only a whole reading carries counts: no failure invents any.
    QCOMPARE(reading.counts, reading.kind == TickReading::Kind::Counts ? counts : QList<qint64>{});
}

void TestGuiCore::discoveryOrder_data()
{
    QTest::addColumn<QString>("remembered");
    QTest::addColumn<QStringList>("given");
    QTest::addColumn<QStringList>("platform");
    QTest::addColumn<QStringList>("usb");
    QTest::addColumn<QStringList>("order");
    // A port entry may carry a description after " - "; the result holds the bare name, and an
    // entry without one works too.
    const QStringList platform{"ttyS0 - serial", "ttyS1 - serial", "ttyACM0 - demo board",
                               "ttyUSB0 - adapter"};
    const QStringList usb{"ttyACM0", "ttyUSB0"};
    // USB ports move ahead of the others, and within both groups the platform's order is kept. An
    // empty remembered name adds no entry.
    QTest::newRow("nothing remembered") << "" << QStringList{} << platform << usb
                                        << QStringList{"ttyACM0", "ttyUSB0", "ttyS0", "ttyS1"};
    QTest::newRow("remembered first, once") << "ttyUSB0" << QStringList{} << platform << usb
                                            << QStringList{"ttyUSB0", "ttyACM0", "ttyS0", "ttyS1"};
    QTest::newRow("given before the platform's, in their order")
        << "" << QStringList{"/tmp/b - given", "/tmp/a - given"} << platform << usb
        << QStringList{"/tmp/b", "/tmp/a", "ttyACM0", "ttyUSB0", "ttyS0", "ttyS1"};
    // The remembered port is still tried first, although no list has it. ttyS1 is both given and
    // listed but appears once, at its earlier place; with no USB names the rest keep the
    // platform's order.
    QTest::newRow("remembered port no longer listed")
        << "ttyUSB7" << QStringList{"ttyS1"} << platform << QStringList{}
        << QStringList{"ttyUSB7", "ttyS1", "ttyS0", "ttyACM0", "ttyUSB0"};
}

void TestGuiCore::discoveryOrder()
{
    QFETCH(QString, remembered);
    QFETCH(QStringList, given);
    QFETCH(QStringList, platform);
    QFETCH(QStringList, usb);
    // The USB names go in as a set, which has no order, so the order in the result has to come
    // from the lists.
    QTEST(discovery_order(remembered, given, platform, QSet<QString>(usb.begin(), usb.end())),
          "order");
}

QTEST_GUILESS_MAIN(TestGuiCore)
#include "tst_gui_core.moc"
