// The window publishing its runs to a real broker, and "Publish to Broker..." keeping its
// choice.
#include "broker_publishing.h"
#include "common/app_fixture.h"
#include "common/mqtt_broker.h"
#include "common/published_rows.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// The window on a simulated board, logging into a folder of its own, every 0.1 s.
struct PublishingWindow : AppFixture
{
    // The log folder is the fixture's own, so the tests can expect exactly one CSV file in it
    // after a run.
    PublishingWindow()
    {
        demo->sav_directory.set(logs.path());
        demo->rate.set(QStringLiteral("0.1"));
    }
    // A run started while publishing as `choice` says.
    bool start(const BrokerChoice &choice)
    {
        // The choice goes in before Start is clicked, so the run begins with it.
        demo->broker_publishing->set_choice(choice);
        demo->sav_start_button->click();
        settle();
        // False when the start was refused, so callers wrap this in QVERIFY.
        return demo->collecting;
    }
    // The count is the run's total so far, not rows still to come: rows(10) after rows(5) waits
    // for about five more. Events are handled meanwhile, and the wait gives up after 20 s.
    bool rows(std::size_t count)
    {
        return QTest::qWaitFor([&] { return demo->output().size() >= count; }, 20000);
    }
    void stop()
    {
        demo->stop_data();
        settle();
    }
    QTemporaryDir logs;
};

} // namespace

// The first three tests need a mosquitto on the machine and skip without one; the dialog test
// contacts no broker. Each test builds its own window, broker or settings, so none depends on
// another having run.
class TestPublish : public QObject
{
    Q_OBJECT
private slots:
    void runPublishedAsLogged();
    void logMadeMidRunWhileTheBrokerIsAway();
    void refusalStaysInView();
    void dialogKeepsItsChoice();
};

// One run is followed by two routes, the messages a subscriber receives and the rows of the CSV
// log, and both must give the same rows.
void TestPublish::runPublishedAsLogged()
{
    if (!MqttBroker::available())
        QSKIP("mosquitto is not installed (scripts/install-deps.sh installs it)");
    MqttBroker broker;
    QString error;
    QVERIFY2(broker.start(&error), qPrintable(error));
    // The subscriber is ready before the run starts, so it is there for the "online" status and
    // the first reading.
    MqttSubscriber subscriber(broker.plainPort(), QStringLiteral("bench/#"));
    QVERIFY(subscriber.ready());

    PublishingWindow app;
    UsbDemo &d = *app.demo;
    d.pixel_flags()[2]->set(0); // channel 3 off: not in the readings
    // The URL's path and the board name make up the topics: /bench and desk-2 give
    // bench/desk-2/status and bench/desk-2/reading.
    QVERIFY(app.start(
        {true, broker.url(QStringLiteral("/bench")), QStringLiteral("desk-2"), {}, {}, false}));
    QVERIFY(app.rows(15));
    app.stop();

    const QString status = QStringLiteral("bench/desk-2/status");
    // "offline" follows the stop, so waiting for it gives the last rows time to arrive before they
    // are compared. A repeated status message would fail the test, as the list must match exactly.
    QVERIFY(subscriber.waitFor(
        [&](const QList<MqttSubscriber::Message> &) {
            return payloads(subscriber, status) == QStringList{"online", "offline"};
        },
        10000));
    const QStringList logsMade = csv_files(app.logs.path());
    QCOMPARE(logsMade.size(), 1);
    const QString reading = QStringLiteral("bench/desk-2/reading");
    QList<RowKey> logged;
    for (const RowKey &row : log_rows(app.logs.filePath(logsMade.first()))) {
        QStringList fields = row.split(QLatin1Char(' '));
        fields[4] = QStringLiteral("0"); // channel 3 is in the log, not in the readings
        logged << fields.join(QLatin1Char(' '));
    }
    // The lists are compared whole, so a missing, repeated or reordered row fails.
    QCOMPARE(received_rows(subscriber, reading), logged);
    // A "0" in the row comparison cannot tell a channel left out from one that read zero, so the
    // payload itself is checked for the key.
    QVERIFY(!subscriber.messages(reading).first().payload.contains("\"ch3\""));
    QTRY_COMPARE(d.broker_status_label->text(),
                 QStringLiteral("Broker 127.0.0.1:%1: every row published").arg(broker.port()));
}

// Auto Save turned on mid-run makes the run's log then; the rows the broker missed meanwhile still
// all arrive, in order.
void TestPublish::logMadeMidRunWhileTheBrokerIsAway()
{
    if (!MqttBroker::available())
        QSKIP("mosquitto is not installed (scripts/install-deps.sh installs it)");
    MqttBroker::Options options;
    options.persistent = true;
    MqttBroker broker(options);
    QString error;
    QVERIFY2(broker.start(&error), qPrintable(error));
    MqttSubscriber subscriber(broker.plainPort(), QStringLiteral("bench/#"),
                              QStringLiteral("window-subscriber"));
    QVERIFY(subscriber.ready());

    PublishingWindow app;
    UsbDemo &d = *app.demo;
    d.auto_save_cb->click(); // off: the run starts without a log
    QVERIFY(app.start(
        {true, broker.url(QStringLiteral("/bench")), QStringLiteral("desk-3"), {}, {}, false}));
    // The counts set the timeline: about five rows go out, five more come with the broker away and
    // no log, ten more with the broker away and the log on, then five after the restart. The rows
    // to catch up on thus lie on both sides of the log's beginning.
    QVERIFY(app.rows(5));
    broker.stop();
    QVERIFY(app.rows(10));
    d.auto_save_cb->click(); // on: this run gets its own log now
    QVERIFY(app.rows(20));
    QVERIFY2(broker.restart(&error), qPrintable(error));
    QVERIFY(app.rows(25));
    app.stop();
    QCOMPARE(csv_files(app.logs.path()).size(), 1);

    QList<double> shown;
    for (const SampleRow &row : d.output())
        shown << row.elapsed;
    const QString reading = QStringLiteral("bench/desk-3/reading");
    QList<double> received;
    QVERIFY(subscriber.waitFor(
        [&](const QList<MqttSubscriber::Message> &) {
            // Every check goes through all messages so far and keeps the first arrival of each
            // elapsed time, so 0.1, 0.2, 0.1, 0.3 becomes 0.1, 0.2, 0.3.
            received.clear();
            for (const MqttSubscriber::Message &message : subscriber.messages(reading)) {
                const double elapsed = QJsonDocument::fromJson(message.payload)
                                           .object()
                                           .value(QStringLiteral("elapsed"))
                                           .toDouble();
                if (!received.contains(elapsed)) // a repeat after the reconnection
                    received << elapsed;
            }
            // With "at least" instead of "equal", a surplus row ends the wait at once and then
            // fails the comparison below.
            return received.size() >= shown.size();
        },
        20000));
    QCOMPARE(received, shown);
}

// A broker that refuses says why on the status bar, and keeps saying it while it is tried again.
void TestPublish::refusalStaysInView()
{
    if (!MqttBroker::available())
        QSKIP("mosquitto is not installed (scripts/install-deps.sh installs it)");
    MqttBroker::Options options;
    options.password = true;
    MqttBroker broker(options);
    QString error;
    QVERIFY2(broker.start(&error), qPrintable(error));
    PublishingWindow app;
    UsbDemo &d = *app.demo;
    // A refusing broker must not keep the run from starting: start() still has to return true.
    QVERIFY(app.start({true,
                       broker.url(QStringLiteral("/bench")),
                       {},
                       {},
                       broker.passwordFile(QStringLiteral("wrong")),
                       false}));
    // The first try says why; each later one says it again after the rows waiting.
    const QString reason = QStringLiteral(" (the broker refused: not authorised)");
    // Only the beginning and end of the text are matched, because the number of rows waiting
    // between them changes as the run goes on.
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     return d.broker_status_label->text().startsWith(
                                QStringLiteral("Broker 127.0.0.1:%1: reconnecting, ")
                                    .arg(broker.port())) &&
                            d.broker_status_label->text().endsWith(QStringLiteral(" waiting") +
                                                                   reason);
                 },
                 10000),
             qPrintable(d.broker_status_label->text()));
    app.stop();
}

void TestPublish::dialogKeepsItsChoice()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.ini"));
    auto settings = std::make_shared<QSettings>(path, QSettings::IniFormat);
    QWidget window;
    BrokerPublishing publishing(settings, &window);
    // edit() returns with the dialog still open, which lets the test fill it in from here.
    publishing.edit();
    QDialog *dialog = publishing.dialog();
    QVERIFY(dialog && dialog->isVisible());
    const auto field = [dialog](const char *name) {
        return dialog->findChild<QLineEdit *>(QLatin1String(name));
    };
    QPushButton *ok = dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);

    // On, with a URL that cannot be used: said in the dialog, which stays, and nothing kept.
    dialog->findChild<QCheckBox *>(QStringLiteral("publish"))->setChecked(true);
    field("url")->setText(QStringLiteral("broker.lab"));
    ok->click();
    QVERIFY(dialog->isVisible());
    QLabel *problem = dialog->findChild<QLabel *>(QStringLiteral("problem"));
    QVERIFY(problem->isVisibleTo(dialog));
    QCOMPARE(problem->text(), QStringLiteral("--mqtt 'broker.lab': a broker's URL starts with "
                                             "mqtt:// or mqtts://."));
    // Not even the tick on "publish" was taken over from the refused dialog.
    QCOMPARE(publishing.choice(), BrokerChoice());

    // The spaces around the URL are there to be trimmed; the expected choice has none. "publish"
    // is still ticked from the first attempt.
    field("url")->setText(QStringLiteral(" mqtt://ann@broker.lab/ovens "));
    field("board")->setText(QStringLiteral("oven-3"));
    field("password_file")->setText(dir.filePath(QStringLiteral("secret")));
    QFile secret(dir.filePath(QStringLiteral("secret")));
    QVERIFY(secret.open(QIODevice::WriteOnly));
    secret.write("hunter2\n");
    secret.close();
    dialog->findChild<QCheckBox *>(QStringLiteral("discovery"))->setChecked(true);
    ok->click();
    // The dialog goes away while events are handled, hence the wait. The pointers into it, and the
    // field helper, must not be used after this.
    QVERIFY(QTest::qWaitFor([&] { return !publishing.dialog(); }, 5000)); // closed and gone
    const BrokerChoice expected{
        true, QStringLiteral("mqtt://ann@broker.lab/ovens"), QStringLiteral("oven-3"),
        {},   dir.filePath(QStringLiteral("secret")),        true};
    QCOMPARE(publishing.choice(), expected);
    QString why;
    // The choice holds just the password file's path; the password is read from that file here,
    // without its line end.
    const std::optional<BrokerOptions> options = publishing.options(&why);
    QVERIFY2(options, qPrintable(why));
    QCOMPARE(options->password.value_or(QString()), QStringLiteral("hunter2"));

    // The next launch finds it; the password itself was never written down.
    settings->sync();
    BrokerPublishing next(std::make_shared<QSettings>(path, QSettings::IniFormat), &window);
    QCOMPARE(next.choice(), expected);
    QFile stored(path);
    QVERIFY(stored.open(QIODevice::ReadOnly));
    QVERIFY(!stored.readAll().contains("hunter2"));
}

QTEST_MAIN(TestPublish)
#include "tst_publish.moc"
