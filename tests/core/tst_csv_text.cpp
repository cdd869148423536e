// Text forms of the data files: numbers, timestamps, fields, rows, headers and log names.
#include "core/constants.h"
#include "core/csv_text.h"

#include <QDateTime>
#include <QDir>
#include <QTest>

#include <cmath>
#include <cstring>
#include <ctime>

// Checks how values become text in the data files and how such text is read back. A slot ending in
// _data fills a table, and Qt Test runs the slot of the same name without that ending once per
// row. Numbers and timestamps are written and read in one test, so a change to one side alone
// fails. Records come from CsvReader, one call per record, until the end or a fault. The last test
// changes TZ for the whole process and puts it back before it compares.
class TestCsvText : public QObject
{
    Q_OBJECT
private slots:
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
    void localTimeBackToInstant_data();
    void localTimeBackToInstant();
};

void TestCsvText::numberText_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("whole") << 150.0 << "150.0";
    QTest::newRow("tenth") << 0.1 << "0.1";
    QTest::newRow("1e-05") << 1e-05 << "1e-05";
    QTest::newRow("2.5e-07") << 2.5e-07 << "2.5e-07";
    QTest::newRow("1e+16") << 1e16 << "1e+16";
    // The spacing of doubles here is 2, so this is the last one below 1e16, where the exponent
    // form starts.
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

void TestCsvText::numberText()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(format_number(value)), text);
    // Read back, the text gives the same double again.
    const std::optional<double> back = parse_number(text.toStdString());
    QVERIFY(back);
    // NaN differs from itself and may carry other payload bits, so only its kind is checked. For
    // the rest the bytes are compared, since == would let 0.0 pass for -0.0.
    if (std::isnan(value))
        QVERIFY(std::isnan(*back));
    else
        QVERIFY(std::memcmp(&value, &*back, sizeof value) == 0);
}

void TestCsvText::timestampText_data()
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

void TestCsvText::timestampText()
{
    QFETCH(qint64, localUs);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(format_timestamp(localUs)), text);
    QCOMPARE(parse_timestamp(text.toStdString()), std::optional<qint64>(localUs));
}

void TestCsvText::timestampRead_data()
{
    QTest::addColumn<QString>("text");
    // -1 would also be the microsecond before 1970, so a row for a valid time must not expect it.
    QTest::addColumn<qint64>("localUs"); // -1: not a timestamp
    // 19857 is the day number of 2024-05-14 and the rest is 34212 seconds into that day. The LL
    // makes the product 64 bits wide, as microseconds overflow an int.
    const qint64 base = (19857LL * 86400 + 9 * 3600 + 30 * 60 + 12) * 1000000;
    // A short fraction counts from the left: .5 is 500000 microseconds, not 5.
    QTest::newRow("short fraction") << "2024-05-14T09:30:12.5" << base + 500000;
    QTest::newRow("last second of a year") << "1999-12-31T23:59:59" << 946684799LL * 1000000;
    QTest::newRow("blank for T") << "2024-05-14 09:30:12" << -1LL;
    QTest::newRow("month 13") << "2024-13-14T09:30:12" << -1LL;
    // 2100 divides by 100 but not by 400, so its February has 28 days.
    QTest::newRow("no leap day") << "2100-02-29T00:00:00" << -1LL;
    QTest::newRow("31 April") << "2024-04-31T00:00:00" << -1LL;
    QTest::newRow("hour 24") << "2024-05-14T24:00:00" << -1LL;
    QTest::newRow("second 60") << "2024-05-14T09:30:60" << -1LL;
    QTest::newRow("point without digits") << "2024-05-14T09:30:12." << -1LL;
    QTest::newRow("seven digits") << "2024-05-14T09:30:12.0702130" << -1LL;
    QTest::newRow("letter") << "2024-05-14T09:3O:12" << -1LL;
    QTest::newRow("time zone") << "2024-05-14T09:30:12Z" << -1LL;
    QTest::newRow("empty") << "" << -1LL;
}

void TestCsvText::timestampRead()
{
    QFETCH(QString, text);
    QFETCH(qint64, localUs);
    const std::optional<qint64> read = parse_timestamp(text.toStdString());
    QCOMPARE(read.value_or(-1), localUs);
}

void TestCsvText::csvFields_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::newRow("plain") << "PTS 1_res"
                           << "PTS 1_res";
    QTest::newRow("comma") << "A,B"
                           << "\"A,B\"";
    // Inner quotes are doubled and the whole field is wrapped: say "hi" becomes "say ""hi""".
    QTest::newRow("quote") << "say \"hi\""
                           << "\"say \"\"hi\"\"\"";
    QTest::newRow("line end") << "two\nlines"
                              << "\"two\nlines\"";
    QTest::newRow("unicode") << QString::fromUtf8("R\u2126") << QString::fromUtf8("R\u2126");
}

void TestCsvText::csvFields()
{
    QFETCH(QString, field);
    QTEST(csv_field(field), "text");
}

void TestCsvText::csvRecords_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("records"); // "line: field|field|..." and how reading ended
    QTest::newRow("CR LF") << QByteArray("a,b\r\nc,d\r\n")
                           << QStringList{"1: a|b", "2: c|d", "end"};
    QTest::newRow("LF, no last line end")
        << QByteArray("a,b\nc,d") << QStringList{"1: a|b", "2: c|d", "end"};
    // Separators count, not contents: two commas make three empty fields, one comma makes two.
    QTest::newRow("empty fields") << QByteArray(",,\r\n,\n") << QStringList{"1: ||", "2: |", "end"};
    QTest::newRow("empty lines") << QByteArray("\r\na\n\n\r\nb\r\n\n")
                                 << QStringList{"2: a", "5: b", "end"};
    QTest::newRow("quoted comma and quote") << QByteArray("\"A,B\",\"say \"\"hi\"\"\",\"\"\r\n")
                                            << QStringList{"1: A,B|say \"hi\"|", "end"};
    QTest::newRow("quoted line ends") << QByteArray("\"two\r\nlines\",x\r\ny,\"z\"\r\n")
                                      << QStringList{"1: two\r\nlines|x", "3: y|z", "end"};
    QTest::newRow("quote inside a plain field")
        << QByteArray("5\" disc,x\n") << QStringList{"1: 5\" disc|x", "end"};
    QTest::newRow("lone CR stays in the field")
        << QByteArray("a\rb\n") << QStringList{"1: a\rb", "end"};
    QTest::newRow("unclosed quote")
        << QByteArray("a\n\"b\nc\n") << QStringList{"1: a", "unclosed quote at 2"};
    QTest::newRow("text after the closing quote")
        << QByteArray("\"a\"b,c\n") << QStringList{"text after quote at 1"};
}

void TestCsvText::csvRecords()
{
    QFETCH(QByteArray, text);
    CsvReader reader(std::string_view(text.constData(), std::size_t(text.size())));
    std::vector<std::string_view> fields;
    QStringList records;
    for (;;) {
        const CsvReader::Status status = reader.next(fields);
        if (status == CsvReader::Status::Record) {
            QStringList shown;
            for (const std::string_view field : fields)
                shown << QString::fromUtf8(field.data(), qsizetype(field.size()));
            // The fields go in last, so a percent sign in them is not taken for a place marker.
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
        break;
    }
    QTEST(records, "records");
}

void TestCsvText::headersAndLogPath()
{
    const QStringList names{"PTS 1", "PTS 2", "PTS 3", "PTS 4"};
    QCOMPARE(csv_row(log_header(names, "ohms")),
             QStringLiteral("time,rel_time,PTS 1_res,PTS 2_res,PTS 3_res,PTS 4_res\r\n"));
    QCOMPARE(export_header(names, "celsius").last(), QStringLiteral("PTS 4 Temperature"));
    // The name takes the time rounded to a whole second: .4981 goes down to 1715679012, .5001 up
    // to 1715679013, and the exact half stays at 1715679012, the even neighbour.
    QCOMPARE(log_path("C:/Data", 1715679012.4981, "PTS_Data"),
             QStringLiteral("C:/Data/1715679012_PTS_Data.csv"));
    QCOMPARE(log_path("C:/Data", 1715679012.5001, "PTS_Data"),
             QStringLiteral("C:/Data/1715679013_PTS_Data.csv"));
    QCOMPARE(log_path("/d", 1715679012.5, "x"), QStringLiteral("/d/1715679012_x.csv"));

    std::string row;
    // Time 0 is expected as midnight of 1970-01-01 without TZ being set, so it stands for wall
    // time and is not converted from UTC.
    append_sample_row(row, {0, 0.017099857330322266, {150.65421484824967, 1.0, 2.5e-07, 1e16}});
    QCOMPARE(QString::fromStdString(row),
             QStringLiteral("1970-01-01T00:00:00,0.017099857330322266,150.65421484824967,1.0,"
                            "2.5e-07,1e+16\r\n"));
}

void TestCsvText::localTimeBackToInstant_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QString>("instant"); // UTC, to the millisecond
    QTest::addColumn<int>("micros");      // and the microseconds after it
    QTest::newRow("UTC") << QByteArray("UTC") << "2026-12-18T10:00:00.123Z" << 456;
    QTest::newRow("Berlin, winter")
        << QByteArray("Europe/Berlin") << "2026-01-15T23:30:00.500Z" << 0;
    QTest::newRow("Berlin, summer") << QByteArray("Europe/Berlin") << "2026-07-01T00:15:00Z" << 1;
    // Berlin goes from 02:00 to 03:00 at 01:00 UTC that day, so this instant is 03:30 local time.
    QTest::newRow("Berlin, the hour after spring forward")
        << QByteArray("Europe/Berlin") << "2026-03-29T01:30:00Z" << 0;
    QTest::newRow("New York, the second before")
        << QByteArray("America/New_York") << "2026-03-08T06:59:59.999Z" << 999;
    // 18:20 plus 5:45 is 00:05 on 1 July, so the local date differs too.
    QTest::newRow("Kathmandu, +5:45")
        << QByteArray("Asia/Kathmandu") << "2026-06-30T18:20:00Z" << 0;
    QTest::newRow("Chatham, +13:45 across the date line")
        << QByteArray("Pacific/Chatham") << "2026-12-31T11:30:00Z" << 0;
}

// A row's local wall time read back as the instant it was, in any zone, outside the hour the
// clocks went back.
void TestCsvText::localTimeBackToInstant()
{
    QFETCH(QByteArray, zone);
    QFETCH(QString, instant);
    QFETCH(int, micros);
    const QByteArray before = qgetenv("TZ");
    qputenv("TZ", zone);
    // The C library takes up the new TZ here; without the call it could go on with the former
    // zone.
    tzset();
    const qint64 utc =
        QDateTime::fromString(instant, Qt::ISODateWithMs).toMSecsSinceEpoch() * 1000 + micros;
    const qint64 back = utc_us_from_local(local_time_us(utc));
    // TZ is restored before the comparison, because a failing QCOMPARE returns at once and would
    // leave the zone to later rows. Null means that TZ was not set, which differs from an empty
    // value.
    if (before.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", before);
    tzset();
    QCOMPARE(back, utc);
}

QTEST_GUILESS_MAIN(TestCsvText)
#include "tst_csv_text.moc"
