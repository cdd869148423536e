// The real program recording to a real broker: every row of its log arrives, in order, also
// across a broker that goes away; its status says "offline" when it ends and when it dies; a
// password and TLS, right and wrong.
#include "common/mqtt_broker.h"
#include "common/published_rows.h"
#include "common/recorder_process.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <csignal>

namespace {

// This name goes both into the topics the tests look up and into --mqtt-board in Lab::args(). The
// two uses must agree, or the subscriber's filters would find nothing.
const QString BOARD = QStringLiteral("oven-1");

// topic("reading") gives "lab/oven-1/reading". The leading "lab" has to match the path "/lab" that
// Lab::args() puts into the broker's URL.
QString topic(const QString &leaf)
{
    return QStringLiteral("lab/") + BOARD + QLatin1Char('/') + leaf;
}

// Built during static initialisation from BOARD, so BOARD must stay defined above these two:
// within one source file, such objects are constructed in order of definition.
const QString READING = topic(QStringLiteral("reading"));
const QString STATUS = topic(QStringLiteral("status"));

// A broker of the case's own, a subscriber to everything under "lab/" (persistent with an id),
// and a simulated board.
struct Lab
{
    explicit Lab(MqttBroker::Options options = {}, const QString &subscriber_id = QString())
        : broker(std::move(options))
        , id(subscriber_id)
    {}
    // The order matters: the subscriber needs the port of a running broker, and it must be
    // listening before a test starts a recorder, so that it sees the first "online" as it is sent.
    // The first step that fails ends the sequence.
    bool start()
    {
        if (!broker.start(&error))
            return false;
        subscriber =
            std::make_unique<MqttSubscriber>(broker.plainPort(), QStringLiteral("lab/#"), id);
        return subscriber->ready() && board.start();
    }
    // A recording of the board every 0.1 s, published to the broker as BOARD.
    QStringList args(const QStringList &more) const
    {
        return recorded(board,
                        QStringList{"--rate", "0.1", "--mqtt", broker.url(QStringLiteral("/lab")),
                                    "--mqtt-board", BOARD} +
                            more);
    }
    QList<RowKey> rows(int *repeats = nullptr) const
    {
        return received_rows(*subscriber, READING, repeats);
    }
    // Waits for at least this many rows, so more may be there on return; callers that need
    // exactness compare rows() with the log afterwards. The predicate ignores the list it is
    // handed and goes through rows(), which picks out READING itself.
    bool received(qsizetype count, int timeout_ms = 10000)
    {
        return subscriber->waitFor(
            [&](const QList<MqttSubscriber::Message> &) { return rows().size() >= count; },
            timeout_ms);
    }
    // Compares the whole sequence received so far on STATUS, not just the latest value. A second
    // "online" in between would therefore keep {"online", "offline"} from ever matching.
    bool statuses(const QStringList &wanted)
    {
        return subscriber->waitFor(
            [&](const QList<MqttSubscriber::Message> &) {
                return payloads(*subscriber, STATUS) == wanted;
            },
            10000);
    }

    // Members are destroyed in reverse order, so with the broker declared first, the board and the
    // subscriber are gone before it is.
    MqttBroker broker;
    QString id;
    QString error;
    // Null until start() has the broker running, because the port is needed to construct it.
    // rows(), received() and statuses() dereference it unchecked, so call them only after start()
    // has succeeded.
    std::unique_ptr<MqttSubscriber> subscriber;
    sim::SimulatedBoard board;
};

} // namespace

// Qt Test runs initTestCase() first and feeds each row of a _data() slot to the slot of the same
// name. Each case builds its own Lab and Recorder, so no broker, log or session carries over
// between them.
class TestRecordBroker : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void everyRowOnceInOrder();
    void brokerAwayMidRun();
    void statusWhenTheProgramDies();
    void password_data();
    void password();
    void tls_data();
    void tls();
};

void TestRecordBroker::initTestCase()
{
    // A skip in initTestCase() skips the whole class, so the cases need no such check of their
    // own.
    if (!MqttBroker::available())
        QSKIP("mosquitto is not installed (scripts/install-deps.sh installs it)");
}

void TestRecordBroker::everyRowOnceInOrder()
{
    Lab lab;
    QVERIFY2(lab.start(), qPrintable(lab.error));
    Recorder recorder;
    // PTS 1 is always above 1 ohm: its alarm is raised with the first row, and ends with the run.
    recorder.start(lab.args({"--duration", "2", "--high", "1=1", "--mqtt-discovery"}));
    QVERIFY(recorder.finish());
    QCOMPARE(recorder.process.exitCode(), 0);
    const QList<RowKey> logged = log_rows(recorder.log());
    // Two seconds at 0.1 s a row make about 20 rows; 15 leaves room for a slow machine. The lower
    // bound also keeps an empty log from matching an empty list of received rows below.
    QVERIFY(logged.size() >= 15);
    // Waiting for the closing "offline" comes first, because the rows are then compared without
    // any wait of their own.
    QVERIFY2(lab.statuses({"online", "offline"}), qPrintable(recorder.err));
    // Starts at -1 so that the check for 0 fails if the count is never written.
    int repeats = -1;
    QCOMPARE(lab.rows(&repeats), logged);
    QCOMPARE(repeats, 0); // the broker never went away
    // value(0) gives a default message when none has arrived; its empty payload parses to an empty
    // object, and the comparisons below fail instead of the test crashing.
    const QJsonObject meta =
        QJsonDocument::fromJson(
            lab.subscriber->messages(topic(QStringLiteral("meta"))).value(0).payload)
            .object();
    QCOMPARE(meta.value(QStringLiteral("log")).toString(), QFileInfo(recorder.log()).fileName());
    QCOMPARE(meta.value(QStringLiteral("unit")).toString(), QStringLiteral("ohm"));
    QCOMPARE(meta.value(QStringLiteral("period")).toDouble(), 0.1);
    QStringList alarms;
    for (const QString &payload : payloads(*lab.subscriber, topic(QStringLiteral("alarm")))) {
        const QJsonObject alarm = QJsonDocument::fromJson(payload.toUtf8()).object();
        alarms << QStringLiteral("%1 %2 %3")
                      .arg(alarm.value(QStringLiteral("name")).toString(),
                           alarm.value(QStringLiteral("event")).toString())
                      .arg(alarm.value(QStringLiteral("limit")).toDouble());
    }
    QCOMPARE(alarms, (QStringList{"PTS 1 high 1", "PTS 1 end 1"}));
    // Home Assistant, started later, finds the four sensors: the broker keeps them for it.
    MqttSubscriber homeAssistant(lab.broker.plainPort(), QStringLiteral("homeassistant/#"));
    QVERIFY(homeAssistant.ready());
    QVERIFY(homeAssistant.waitFor(
        [](const QList<MqttSubscriber::Message> &all) { return all.size() == 4; }, 5000));
    const QList<MqttSubscriber::Message> sensors =
        homeAssistant.messages(QStringLiteral("homeassistant/sensor/velmara_oven-1_ch2/config"));
    QCOMPARE(sensors.size(), 1);
    const MqttSubscriber::Message &sensor = sensors.first();
    QVERIFY(sensor.retained);
    const QJsonObject config = QJsonDocument::fromJson(sensor.payload).object();
    QCOMPARE(config.value(QStringLiteral("state_topic")).toString(), READING);
    QCOMPARE(config.value(QStringLiteral("availability_topic")).toString(), STATUS);
    QVERIFY2(recorder.err.contains(
                 QStringLiteral("Broker 127.0.0.1:%1: connected\n").arg(lab.broker.port())),
             qPrintable(recorder.err));
}

void TestRecordBroker::brokerAwayMidRun()
{
    MqttBroker::Options options;
    options.persistent = true; // the subscriber's session and what waits for it survive
    // The broker finds a stored session by its client id, so the subscriber needs a fixed one to
    // be given, after the restart, what was kept for it.
    Lab lab(options, QStringLiteral("test-subscriber"));
    QVERIFY2(lab.start(), qPrintable(lab.error));
    Recorder recorder;
    // Ten rows take about 1 s and the outage 2.5 s, which leaves roughly 3.5 s of the run for
    // reconnecting and sending the backlog.
    recorder.start(lab.args({"--duration", "7"}));
    QVERIFY(lab.received(10));
    lab.broker.stop();
    QTest::qWait(2500); // rows go on into the log meanwhile
    QString error;
    // The recorder was given the broker's URL once, at its start, so the broker has to come back
    // at the same address.
    QVERIFY2(lab.broker.restart(&error), qPrintable(error));
    QVERIFY(recorder.finish());
    QCOMPARE(recorder.process.exitCode(), 0);

    const QList<RowKey> logged = log_rows(recorder.log());
    QVERIFY(lab.received(logged.size(), 15000));
    // The count of repeats is not asked for here, unlike in everyRowOnceInOrder(): after an
    // outage, only the rows and their order are checked.
    QCOMPARE(lab.rows(), logged);
    QVERIFY2(recorder.err.contains(QStringLiteral("rows waiting")), qPrintable(recorder.err));
    QVERIFY2(recorder.err.contains(QStringLiteral(": caught up\n")), qPrintable(recorder.err));
}

void TestRecordBroker::statusWhenTheProgramDies()
{
    Lab lab;
    QVERIFY2(lab.start(), qPrintable(lab.error));
    Recorder recorder;
    // Without --duration, so that the run is still going when it is killed.
    recorder.start(lab.args({}));
    QVERIFY(lab.statuses({"online"}));
    QVERIFY(lab.received(3));
    ::kill(static_cast<pid_t>(recorder.process.processId()), SIGKILL);
    // SIGKILL cannot be caught, so the program gets no chance to publish "offline" itself.
    recorder.process.waitForFinished(5000);
    // The broker says it for the program, with the will the program left.
    QVERIFY(lab.statuses({"online", "offline"}));
    // And a subscriber that comes later finds it retained.
    MqttSubscriber later(lab.broker.plainPort(), STATUS);
    QVERIFY(later.ready());
    QVERIFY(later.waitFor(
        [](const QList<MqttSubscriber::Message> &all) {
            // A broker retains one message per topic, so a late subscriber gets the last status
            // alone, without the earlier "online".
            return all.size() == 1 && all[0].payload == "offline" && all[0].retained;
        },
        5000));
}

void TestRecordBroker::password_data()
{
    QTest::addColumn<QString>("secret"); // what the program is given
    QTest::addColumn<bool>("inEnvironment");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("right, from a file") << "s3cret word" << false << true;
    QTest::newRow("right, from the environment") << "s3cret word" << true << true;
    QTest::newRow("wrong") << "guess" << false << false;
}

void TestRecordBroker::password()
{
    QFETCH(QString, secret);
    QFETCH(bool, inEnvironment);
    QFETCH(bool, accepted);
    MqttBroker::Options options;
    options.password = true;
    Lab lab(options);
    QVERIFY2(lab.start(), qPrintable(lab.error));
    Recorder recorder;
    QStringList more{"--duration", "1.5"};
    // Either way the secret must be in place before start(): a process gets its environment and
    // arguments when it is launched.
    if (inEnvironment)
        recorder.variables.append({QStringLiteral("VELMARA_MQTT_PASSWORD"), secret});
    else
        more << "--mqtt-password-file" << lab.broker.passwordFile(secret);
    recorder.start(lab.args(more));
    QVERIFY(recorder.finish());
    QCOMPARE(recorder.process.exitCode(), 0);
    // Never in what other users can see.
    QVERIFY(!recorder.process.arguments().join(QLatin1Char(' ')).contains(secret));

    const QList<RowKey> logged = log_rows(recorder.log());
    QVERIFY(logged.size() >= 10); // the run went on either way
    if (accepted) {
        QVERIFY(lab.received(logged.size()));
        QCOMPARE(lab.rows(), logged);
        return;
    }
    // Matched as a whole and counted: the message announces further tries, yet it may appear only
    // once, so repeated refusals must not fill the output.
    const QString refused = QStringLiteral("Broker 127.0.0.1:%1: cannot connect (the broker "
                                           "refused: not authorised); the run goes on, and "
                                           "publishing is tried again\n")
                                .arg(lab.broker.port());
    QVERIFY2(recorder.err.count(refused) == 1, qPrintable(recorder.err));
    QVERIFY2(recorder.err.contains(QStringLiteral(" not published; the log holds them.")),
             qPrintable(recorder.err));
    // No wait is needed, since the recorder has already ended and can send nothing more.
    QVERIFY(lab.subscriber->messages(READING).isEmpty());
}

void TestRecordBroker::tls_data()
{
    QTest::addColumn<QString>("authority"); // --mqtt-ca, or "store": none, the system's store
    QTest::addColumn<bool>("accepted");
    QTest::newRow("the broker's authority") << "broker" << true;
    QTest::newRow("another authority") << "other" << false;
    QTest::newRow("the system's store, holding the broker's") << "store" << true;
}

void TestRecordBroker::tls()
{
    QFETCH(QString, authority);
    QFETCH(bool, accepted);
    MqttBroker::Options options;
    options.tls = true;
    Lab lab(options);
    QVERIFY2(lab.start(), qPrintable(lab.error));
    Recorder recorder;
    QStringList more{"--duration", "1.5"};
    // No --mqtt-ca is passed in this case, so acceptance depends on the variable alone.
    if (authority == QLatin1String("store")) // what OpenSSL takes for the system's store
        recorder.variables.append({QStringLiteral("SSL_CERT_FILE"), lab.broker.caFile()});
    else
        more << "--mqtt-ca"
             << (authority == QLatin1String("broker") ? lab.broker.caFile()
                                                      : lab.broker.otherCaFile());
    recorder.start(lab.args(more));
    QVERIFY(recorder.finish());
    QCOMPARE(recorder.process.exitCode(), 0);
    const QList<RowKey> logged = log_rows(recorder.log());
    if (accepted) {
        QVERIFY2(lab.received(logged.size()), qPrintable(recorder.err));
        QCOMPARE(lab.rows(), logged);
        return;
    }
    // Two fragments are checked instead of the full line, because the text between them comes from
    // the TLS library and may differ between its releases.
    QVERIFY2(recorder.err.contains(QStringLiteral("cannot connect (TLS failed: ")) &&
                 recorder.err.contains(QStringLiteral("certificate verify failed")),
             qPrintable(recorder.err));
    QVERIFY(lab.subscriber->messages(READING).isEmpty());
}

// Runs the tests under a QCoreApplication, so no display is needed. The .moc include has to
// follow, because a Q_OBJECT class defined in a .cpp file needs its generated code compiled in
// here.
QTEST_GUILESS_MAIN(TestRecordBroker)
#include "tst_record_broker.moc"
