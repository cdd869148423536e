// A watched board's messages read back: what this program publishes comes back equal, and
// anything else from the network is refused with its reason.
#include "broker/payloads.h"
#include "broker/watched_payloads.h"
#include "core/csv_text.h"

#include <QTest>

#include <cmath>
#include <limits>

// Sends readings, run descriptions and alarms through the program's own payload writers and back
// through the parse_watched_* functions, comparing the result with what went in. A second,
// table-driven test feeds those parsers and the status parser payloads they must refuse, and
// checks the IgnoredPayload reason written through their second argument. Nothing here touches a
// network: bytes pass straight from writer or table to parser. The macro lets a test table carry
// the reason as a column.
Q_DECLARE_METATYPE(IgnoredPayload)

class TestWatchedPayloads : public QObject
{
    Q_OBJECT
private slots:
    void publishedReadingComesBackEqual_data();
    void publishedReadingComesBackEqual();
    void publishedMetaAndAlarmComeBackEqual();
    void refused_data();
    void refused();
};

void TestWatchedPayloads::publishedReadingComesBackEqual_data()
{
    QTest::addColumn<QList<int>>("channels");
    QTest::addColumn<bool>("celsius");
    // The value of channel 3. In the second case that channel is off, so its 21.5 must not come
    // back; in the last it is on but holds no number.
    QTest::addColumn<double>("third");
    QTest::newRow("all four, ohms") << QList<int>{1, 2, 3, 4} << false << 109.125;
    QTest::newRow("two, degrees") << QList<int>{2, 4} << true << 21.5;
    QTest::newRow("a value that is not a number")
        << QList<int>{1, 3} << false << std::numeric_limits<double>::quiet_NaN();
}

void TestWatchedPayloads::publishedReadingComesBackEqual()
{
    QFETCH(QList<int>, channels);
    QFETCH(bool, celsius);
    QFETCH(double, third);
    // A whole millisecond: what `ts` carries of the row's time.
    const SampleRow row{local_time_us(1'766'044'800'123'000),
                        4321.2999999999993,
                        {108.0625, 110.5, third, 111.0000001}};
    IgnoredPayload why{};
    const std::optional<WatchedReading> back =
        parse_watched_reading(reading_payload(row, channels, celsius), &why);
    // Ends the test here on a refusal, before the empty optional is read below.
    QVERIFY(back);
    QCOMPARE(back->celsius, celsius);
    QCOMPARE(back->row.local_time_us, row.local_time_us);
    QCOMPARE(back->row.elapsed, row.elapsed);
    for (int k = 1; k <= 4; ++k) {
        // Channels count from 1 and the arrays from 0: channel 3 is in values[2].
        const std::size_t c = std::size_t(k - 1);
        // `present` separates two cases that both read as NaN: a channel that is off, and one that
        // is on without a number.
        QCOMPARE(back->present[c], channels.contains(k));
        const double expected =
            channels.contains(k) ? row.values[c] : std::numeric_limits<double>::quiet_NaN();
        // NaN is not equal to itself under ==, hence the separate check.
        if (std::isnan(expected))
            QVERIFY(std::isnan(back->row.values[c]));
        else
            QCOMPARE(back->row.values[c], expected);
    }
}

void TestWatchedPayloads::publishedMetaAndAlarmComeBackEqual()
{
    PublishedRun run;
    run.board = "lab-1";
    // The quotes, the comma and the line break must survive JSON escaping. Channels 2 and 3 are
    // not in the run, and their names are empty.
    run.names = {"Oven, \"door\"", "", "", "Bench\nleft"};
    run.channels = {1, 4};
    run.celsius = true;
    run.period = 0.1;
    run.start_utc_ms = 1'766'044'800'000;
    run.log_file = "1766044800_PTS_Data.csv";
    run.version = "2.1.0";
    IgnoredPayload why{};
    // An empty optional is unequal to a run, so a refusal fails here as well.
    QCOMPARE(parse_watched_meta(meta_payload(run), &why), run);

    const AlarmEvent event{
        4, AlarmEvent::Kind::Low, 12.25, 15.0, local_time_us(1'766'044'801'000'000), 1.5};
    const std::optional<WatchedAlarm> alarm =
        parse_watched_alarm(alarm_payload(event, "Bench", true), &why);
    QVERIFY(alarm);
    QCOMPARE(alarm->event, event);
    // The name and the unit are not part of AlarmEvent; they go to alarm_payload beside it, so
    // comparing the events does not cover them.
    QCOMPARE(alarm->name, QString("Bench"));
    QVERIFY(alarm->celsius);
}

// TooLarge is about size, Malformed about bytes that do not parse as JSON, and Foreign about
// content that is readable but not in the expected form.
void TestWatchedPayloads::refused_data()
{
    QTest::addColumn<QString>("leaf");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<IgnoredPayload>("why");
    const QByteArray reading = R"({"ts":1766044800123,"elapsed":1.5,"unit":"ohm","ch1":108.2})";
    QByteArray padded = reading;
    // Spaces after the opening brace are legal JSON, so the padded reading says the same as the
    // good one and its length is the sole ground for refusing it.
    padded.insert(1, QByteArray(" ").repeated(WATCHED_PAYLOAD_MAX));
    QTest::newRow("over 64 KiB") << "reading" << padded << IgnoredPayload::TooLarge;
    // Thirty bytes end right after the colon of "elapsed", where a value must follow.
    QTest::newRow("cut short") << "reading" << reading.left(30) << IgnoredPayload::Malformed;
    // The length is given because the zero byte would otherwise end the array after two bytes.
    QTest::newRow("not JSON") << "reading" << QByteArray("\xff\xfe\x00garbage", 10)
                              << IgnoredPayload::Malformed;
    QTest::newRow("an array") << "reading" << QByteArray("[1,2]") << IgnoredPayload::Foreign;
    QTest::newRow("another program's reading")
        << "reading" << QByteArray(R"({"temperature":21.5,"time":"12:00"})")
        << IgnoredPayload::Foreign;
    QTest::newRow("ts as a text")
        << "reading" << QByteArray(R"({"ts":"1766044800123","elapsed":1,"unit":"ohm","ch1":1})")
        << IgnoredPayload::Foreign;
    // A valid JSON number, but far beyond a 64-bit integer's limit of about 9.2e18. Its range has
    // to be checked before a conversion, which C++ leaves undefined for such a value.
    QTest::newRow("ts beyond any clock")
        << "reading" << QByteArray(R"({"ts":1e300,"elapsed":1,"unit":"ohm","ch1":1})")
        << IgnoredPayload::Foreign;
    QTest::newRow("another unit") << "reading"
                                  << QByteArray(R"({"ts":1,"elapsed":1,"unit":"K","ch1":1})")
                                  << IgnoredPayload::Foreign;
    QTest::newRow("no channel") << "reading" << QByteArray(R"({"ts":1,"elapsed":1,"unit":"ohm"})")
                                << IgnoredPayload::Foreign;
    QTest::newRow("a channel as a text")
        << "reading" << QByteArray(R"({"ts":1,"elapsed":1,"unit":"ohm","ch2":"hot"})")
        << IgnoredPayload::Foreign;
    QTest::newRow("meta with channel 5")
        << "meta"
        << QByteArray(R"({"board":"b","channels":[{"ch":5,"name":"x"}],"unit":"ohm",)"
                      R"("period":1,"start":0})")
        << IgnoredPayload::Foreign;
    // Channel 1 is valid by itself; it is the repetition that must be refused.
    QTest::newRow("meta with a channel twice")
        << "meta"
        << QByteArray(R"({"board":"b","channels":[{"ch":1},{"ch":1}],"unit":"ohm",)"
                      R"("period":1,"start":0})")
        << IgnoredPayload::Foreign;
    QTest::newRow("meta with no period")
        << "meta" << QByteArray(R"({"board":"b","channels":[{"ch":1}],"unit":"ohm","start":0})")
        << IgnoredPayload::Foreign;
    // A status is a bare word rather than JSON, so a wrong one is Foreign, not Malformed.
    QTest::newRow("status in capitals")
        << "status" << QByteArray("ONLINE") << IgnoredPayload::Foreign;
    // Channels start at 1; a 0 let through would become index -1 in arrays that count from 0.
    QTest::newRow("alarm of channel 0")
        << "alarm" << QByteArray(R"({"ts":1,"elapsed":1,"channel":0,"event":"high","unit":"ohm"})")
        << IgnoredPayload::Foreign;
    QTest::newRow("alarm of an unknown kind")
        << "alarm" << QByteArray(R"({"ts":1,"elapsed":1,"channel":1,"event":"boom","unit":"ohm"})")
        << IgnoredPayload::Foreign;
}

void TestWatchedPayloads::refused()
{
    QFETCH(QString, leaf);
    QFETCH(QByteArray, payload);
    QFETCH(IgnoredPayload, why);
    IgnoredPayload given = IgnoredPayload::Malformed;
    bool taken = false;
    // The parsers return different types, so each result is reduced to whether there is one. A
    // leaf not named here goes to the alarm parser: a new kind of message needs its own branch.
    if (leaf == "reading")
        taken = parse_watched_reading(payload, &given).has_value();
    else if (leaf == "meta")
        taken = parse_watched_meta(payload, &given).has_value();
    else if (leaf == "status")
        taken = parse_watched_status(payload, &given).has_value();
    else
        taken = parse_watched_alarm(payload, &given).has_value();
    QVERIFY(!taken);
    QCOMPARE(given, why);
}

QTEST_GUILESS_MAIN(TestWatchedPayloads)
#include "tst_watched_payloads.moc"
