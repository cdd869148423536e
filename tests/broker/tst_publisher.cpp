// The publisher against a real broker that goes away: rows logged are published again from the
// log, rows not logged from memory, at most BrokerLink::MEMORY_ROWS of them; and the readings'
// payloads.
#include "broker/broker_link.h"
#include "broker/publisher.h"
#include "common/mqtt_broker.h"
#include "common/published_rows.h"
#include "core/csv_text.h"
#include "core/data_files.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>

// Checks the text of reading payloads, then takes Publisher through an outage of a mosquitto
// broker. In both outage tests AwayBroker starts the broker, lets a subscriber register its
// session and stops the broker again. Rows from row_at then go to Publisher, and the test waits
// until its `said` signal counts them as waiting. After the restart, the subscriber's messages
// show which rows arrived and in what order. Rows are told apart by `elapsed`, which differs from
// row to row.
Q_DECLARE_METATYPE(SampleRow)

namespace {

// Row `i` of a jittering run at 0.1 s that started at `start_us` (local wall time).
SampleRow row_at(long long i, qint64 start_us)
{
    // Steps through multiples of 1/32 from 0 to 0.375, which a double holds exactly. 7919 leaves 2
    // when divided by 13, so row 1 gets 0.0625, row 7 wraps to 0.03125 and row 13 is back at 0.
    const double jitter = double((i * 7919) % 13) * 0.03125;
    return SampleRow{start_us + i * 100'000,
                     0.1 * double(i),
                     {108.0 + jitter, 110.5 - jitter, 109.25, 111.0 + jitter}};
}

// The period has to match the 100,000 us between row_at's rows.
PublishedRun description(const QString &board)
{
    PublishedRun run;
    run.board = board;
    run.names = {"PTS 1", "PTS 2", "PTS 3", "PTS 4"};
    run.channels = {1, 2, 3, 4};
    run.period = 0.1;
    return run;
}

// Call it once the broker has been started: the port is 0 until start() chooses one. A restart
// keeps that port, so options made while the broker is away still lead to it. The path /t matches
// the subscriber's filter t/#.
BrokerOptions options_for(const MqttBroker &broker)
{
    QString error;
    const std::optional<BrokerUrl> url = parse_broker_url(broker.url(QStringLiteral("/t")), &error);
    return BrokerOptions{url.value_or(BrokerUrl{}), {}, {}, {}, false};
}

// A broker that is away from the start, and a subscriber whose session waits for the rows in
// the broker's store until it is back.
struct AwayBroker
{
    AwayBroker()
        : broker([] {
            MqttBroker::Options options;
            options.persistent = true;
            return options;
        }())
    {}
    bool start(const QString &subscriber_id)
    {
        if (!broker.start(&error))
            return false;
        // The id makes the session persistent, and ready() waits for the subscription to be
        // acknowledged. Stopping the broker earlier could leave it with no session to queue rows
        // for.
        subscriber = std::make_unique<MqttSubscriber>(broker.plainPort(), QStringLiteral("t/#"),
                                                      subscriber_id);
        if (!subscriber->ready())
            return false;
        // Sends SIGTERM, on which mosquitto saves its sessions to disk. The subscriber object
        // lives on and reconnects by itself after the restart.
        broker.stop();
        return true;
    }
    MqttBroker broker;
    QString error;
    std::unique_ptr<MqttSubscriber> subscriber;
};

// The elapsed times of the readings received, in the order they came.
QList<double> received_elapsed(const MqttSubscriber &subscriber, const QString &topic)
{
    // A payload without a numeric `elapsed` counts as 0, so the list keeps one entry per message.
    QList<double> elapsed;
    for (const MqttSubscriber::Message &message : subscriber.messages(topic))
        elapsed << QJsonDocument::fromJson(message.payload)
                       .object()
                       .value(QStringLiteral("elapsed"))
                       .toDouble();
    return elapsed;
}

} // namespace

class TestPublisher : public QObject
{
    Q_OBJECT
private slots:
    void readingPayloads_data();
    void readingPayloads();
    void catchUpFromLogAndMemory();
    void memoryKeepsTheLatestRows();
};

// `ts` depends on the machine's time zone, so readingPayloads works it out and the table holds
// just the fixed rest, from the comma on.
void TestPublisher::readingPayloads_data()
{
    QTest::addColumn<SampleRow>("row");
    QTest::addColumn<QList<int>>("channels");
    QTest::addColumn<bool>("celsius");
    QTest::addColumn<QString>("after"); // the payload after its "ts" field
    const qint64 noon = 1'797'000'000'000'000LL;
    QTest::newRow("all four, ohms")
        << SampleRow{noon, 3.0009, {108.4097, 110.8237, 108.289, 110.0995}}
        << QList<int>{1, 2, 3, 4} << false
        << ",\"elapsed\":3.0009,\"unit\":\"ohm\",\"ch1\":108.4097,\"ch2\":110.8237,\"ch3\":108.289,"
           "\"ch4\":110.0995}";
    // The 456 us beyond the millisecond must not show in `ts`, and channels 1 and 3 must leave no
    // key although the row holds values for them.
    QTest::newRow("active ones only, degrees")
        << SampleRow{noon + 123'456, 0.1, {21.5, 22.0, 23.25, -0.5}} << QList<int>{2, 4} << true
        << ",\"elapsed\":0.1,\"unit\":\"degC\",\"ch2\":22.0,\"ch4\":-0.5}";
    // JSON has no spelling for NaN or infinity. The keys stay with null, while channel 4 has no
    // key because it is not in the list.
    QTest::newRow("not a number is null")
        << SampleRow{noon,
                     1.0,
                     {std::numeric_limits<double>::quiet_NaN(),
                      std::numeric_limits<double>::infinity(), 1e-05, 1.0}}
        << QList<int>{1, 2, 3} << false
        << ",\"elapsed\":1.0,\"unit\":\"ohm\",\"ch1\":null,\"ch2\":null,\"ch3\":1e-05}";
}

void TestPublisher::readingPayloads()
{
    QFETCH(SampleRow, row);
    QFETCH(QList<int>, channels);
    QFETCH(bool, celsius);
    QFETCH(QString, after);
    const QByteArray payload = reading_payload(row, channels, celsius);
    QVERIFY2(QJsonDocument::fromJson(payload).isObject(), payload.constData());
    // ts: the local wall time the row holds, as the instant it was, in whole milliseconds.
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(row.local_time_us / 1000, Qt::UTC);
    // Reading the microseconds as UTC merely recovers the date and clock fields; the same fields
    // taken as local time give the instant. In a zone one hour ahead of UTC, a row holding 12:00
    // becomes 11:00 UTC.
    const qint64 ts = QDateTime(local.date(), local.time(), Qt::LocalTime).toMSecsSinceEpoch();
    // Compared as text, because parsing would hide the order of the keys and the spelling of
    // numbers, such as 22.0 against 22.
    QCOMPARE(QString::fromUtf8(payload), QStringLiteral("{\"ts\":%1").arg(ts) + after);
}

void TestPublisher::catchUpFromLogAndMemory()
{
    if (!MqttBroker::available())
        QSKIP("mosquitto is not installed (scripts/install-deps.sh installs it)");
    AwayBroker away;
    QVERIFY2(away.start(QStringLiteral("tp-sub")), qPrintable(away.error));

    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("run.csv"));
    QVERIFY(create_log(log, log_header({"PTS 1", "PTS 2", "PTS 3", "PTS 4"}, "ohms")).ok);
    Publisher publisher(options_for(away.broker));
    QSignalSpy said(&publisher, &Publisher::said);
    // The size passed is that of the file with its header alone, so the rows appended below lie
    // beyond it.
    publisher.start(description(QStringLiteral("b")), log, QFileInfo(log).size());
    const qint64 start = local_time_now_us();
    // Logged, then not (Auto Save off for a while), then logged again.
    QList<double> sent;
    for (long long i = 0; i < 90; ++i) {
        const SampleRow row = row_at(i, start);
        // Rows 0 to 39 and 70 to 89 are in the log, rows 40 to 69 in memory alone. A logged row is
        // appended before add_row says so.
        const bool logged = i < 40 || i >= 70;
        if (logged)
            QVERIFY(append_log_row(log, row).ok);
        publisher.add_row(row, logged);
        sent << row.elapsed;
    }
    // Restarting before the 90 rows are counted would let late ones go straight out, without the
    // catch-up under test.
    QVERIFY(QTest::qWaitFor(
        [&] {
            return !said.isEmpty() &&
                   said.last().first().toString().contains(QStringLiteral("90 rows waiting"));
        },
        10000));
    QVERIFY2(away.broker.restart(&away.error), qPrintable(away.error));
    const QString reading = QStringLiteral("t/b/reading");
    QVERIFY(away.subscriber->waitFor(
        [&](const QList<MqttSubscriber::Message> &) {
            return away.subscriber->messages(reading).size() >= sent.size();
        },
        20000));
    // Comparing whole lists checks the seams too: row 40 from memory must follow row 39 from the
    // log, and row 70 must follow row 69.
    QCOMPARE(received_elapsed(*away.subscriber, reading), sent);
    // The rows can reach the subscriber before the publisher reports the end, so this has a wait
    // of its own.
    QVERIFY(QTest::qWaitFor(
        [&] { return said.last().first().toString().endsWith(QStringLiteral(": caught up")); },
        5000));
}

void TestPublisher::memoryKeepsTheLatestRows()
{
    if (!MqttBroker::available())
        QSKIP("mosquitto is not installed (scripts/install-deps.sh installs it)");
    AwayBroker away;
    QVERIFY2(away.start(QStringLiteral("tm-sub")), qPrintable(away.error));

    // No log: what waits is held in memory, the newest rows kept.
    Publisher publisher(options_for(away.broker));
    QSignalSpy said(&publisher, &Publisher::said);
    publisher.start(description(QStringLiteral("m")), QString(), 0);
    // Seven rows more than memory holds, so rows 0 to 6 must be dropped and counted.
    const long long extra = 7;
    const long long total = static_cast<long long>(BrokerLink::MEMORY_ROWS) + extra;
    const qint64 start = local_time_now_us();
    for (long long i = 0; i < total; ++i)
        publisher.add_row(row_at(i, start), false);
    QVERIFY(QTest::qWaitFor(
        [&] {
            return !said.isEmpty() && said.last().first().toString().contains(
                                          QStringLiteral("%1 rows waiting, %2 dropped")
                                              .arg(BrokerLink::MEMORY_ROWS)
                                              .arg(extra));
        },
        15000));
    QVERIFY2(away.broker.restart(&away.error), qPrintable(away.error));
    const QString reading = QStringLiteral("t/m/reading");
    QVERIFY(away.subscriber->waitFor(
        [&](const QList<MqttSubscriber::Message> &) {
            return away.subscriber->messages(reading).size() >= qsizetype(BrokerLink::MEMORY_ROWS);
        },
        120000));
    const QList<double> elapsed = received_elapsed(*away.subscriber, reading);
    QCOMPARE(elapsed.size(), qsizetype(BrokerLink::MEMORY_ROWS));
    // The first row to arrive is row 7, at 0.7 s. With the exact count above and the last row
    // below, this shows that the oldest rows were the ones given up.
    QCOMPARE(elapsed.first(), row_at(extra, start).elapsed);
    QCOMPARE(elapsed.last(), row_at(total - 1, start).elapsed);
}

// Runs without a display but still with an application object, whose event loop the waits above
// turn.
QTEST_GUILESS_MAIN(TestPublisher)
#include "tst_publisher.moc"
