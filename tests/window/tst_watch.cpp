// The window watching a board that another program publishes, through a real broker: the
// recording's rows on the figure, the boards the dialog lists, and messages that are not the
// board's counted and left out.
#include "board_watching.h"
#include "common/app_fixture.h"
#include "common/mqtt_broker.h"
#include "common/published_rows.h"
#include "common/recorder_process.h"
#include "core/csv_text.h"
#include "core/data_files.h"
#include "run_markers.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace {

// A window that looks for no board of its own: it only watches.
struct WatchingWindow : AppFixture
{
    WatchingWindow()
        : AppFixture({}, QSize(1920, 1080), watching())
    {}
    static UsbDemo::Options watching()
    {
        UsbDemo::Options options;
        options.watching = true;
        return options;
    }
    QString status() const { return demo->board_status_label->text(); }
    bool statusSays(const QString &text)
    {
        return QTest::qWaitFor([&] { return status().contains(text); }, 20000);
    }
};

WatchTarget target(const QString &url)
{
    BrokerRequest request;
    request.url = url;
    request.option = QStringLiteral("watch");
    QString error;
    const std::optional<WatchTarget> target = watch_target(request, &error);
    if (!target)
        qFatal("%s", qPrintable(error));
    return *target;
}

// The window's rows as the log's rows are compared.
QList<RowKey> shown_rows(const UsbDemo &demo)
{
    QList<RowKey> rows;
    for (const SampleRow &row : demo.output()) {
        QStringList key{QString::number(utc_us_from_local(row.local_time_us) / 1000),
                        QString::number(row.elapsed, 'g', 17)};
        for (const double value : row.values)
            key << QString::number(value, 'g', 17);
        rows << key.join(QLatin1Char(' '));
    }
    return rows;
}

} // namespace

class TestWatch : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void recordingShownRowForRow();
    void dialogListsTheBoardsAndWatchesTheOneChosen();
};

void TestWatch::init()
{
    if (!MqttBroker::available())
        QSKIP("mosquitto is not installed (scripts/install-deps.sh installs it)");
}

void TestWatch::recordingShownRowForRow()
{
    MqttBroker broker;
    QString error;
    QVERIFY2(broker.start(&error), qPrintable(error));
    sim::SimulatedBoard board;
    QVERIFY(board.start());
    Recorder recorder;
    recorder.start(
        recorded(board, {"--rate", "0.1", "--mqtt", broker.url("/lab"), "--mqtt-board", "oven"}));
    QVERIFY(QTest::qWaitFor(
        [&] { return !recorder.log().isEmpty() && log_rows(recorder.log()).size() >= 5; }, 20000));

    WatchingWindow app;
    UsbDemo &d = *app.demo;
    QVERIFY2(d.watch_board(target(broker.url("/lab/oven")), &error), qPrintable(error));
    QVERIFY(
        app.statusSays(QStringLiteral("Watching oven on 127.0.0.1:%1: online").arg(broker.port())));
    QVERIFY(!d.sav_start_button->isEnabled());
    QVERIFY(d.sav_stop_button->isEnabled());
    QVERIFY(QTest::qWaitFor([&] { return d.output().size() >= 20; }, 20000));

    // A message cut short and one too large, on the board's own topic, change nothing.
    MqttSubscriber other(broker.plainPort(), QStringLiteral("lab/#"));
    QVERIFY(other.ready());
    QVERIFY(other.publish("lab/oven/reading", R"({"ts":17660448)"));
    QVERIFY(other.publish("lab/oven/reading", QByteArray(WATCHED_PAYLOAD_MAX + 1, ' ')));
    QVERIFY(app.statusSays(QStringLiteral("; 2 messages ignored")));
    QCOMPARE(d.board_status_label->toolTip(),
             QStringLiteral("Messages ignored: 1 too large, 1 malformed"));
    QVERIFY(QTest::qWaitFor([&] { return d.output().size() >= 30; }, 20000));

    recorder.process.terminate();
    QVERIFY(recorder.finish());
    QVERIFY(app.statusSays(QStringLiteral(": offline")));

    // Every row the log holds from the first one watched on, equal, in order, none twice.
    const QList<RowKey> logged = log_rows(recorder.log());
    const QList<RowKey> shown = shown_rows(d);
    const qsizetype first = logged.indexOf(shown.first());
    QVERIFY2(first >= 0, qPrintable(shown.first()));
    QCOMPARE(shown, logged.mid(first));

    // The figure draws them: channel 1's curve holds the newest rows' times and values.
    const QCPGraphDataContainer &curve = *d.fig->graph(0)->data();
    QVERIFY(curve.size() > 0);
    const std::size_t offset = d.output().size() - std::size_t(curve.size());
    for (int i = 0; i < curve.size(); ++i) {
        const SampleRow &row = d.output()[offset + std::size_t(i)];
        QCOMPARE(curve.at(i)->key, row.elapsed);
        QCOMPARE(curve.at(i)->value, row.values[0]);
    }

    // Save Data As keeps the watched rows in the board's unit.
    QTemporaryDir saved;
    const QString path = saved.filePath("watched.csv");
    app.dialogs->saveFiles.enqueue(path);
    d.save_data();
    const DataFileRead read = read_data_file(path);
    QVERIFY2(read.ok, qPrintable(read.error));
    QCOMPARE(read.contents.last_data, QString("ohms"));
    QCOMPARE(read.contents.rows.size(), d.output().size());
    QCOMPARE(read.contents.rows.back().elapsed, d.output().back().elapsed);

    d.stop_data();
    QVERIFY(!d.board_watching->watching());
    QVERIFY(d.sav_start_button->isEnabled());
}

void TestWatch::dialogListsTheBoardsAndWatchesTheOneChosen()
{
    MqttBroker broker;
    QString error;
    QVERIFY2(broker.start(&error), qPrintable(error));
    MqttSubscriber lab(broker.plainPort(), QStringLiteral("lab/#"));
    QVERIFY(lab.ready());
    const QByteArray second =
        R"({"board":"b","channels":[{"ch":2,"name":"Oven"},{"ch":3,"name":"Door"}],)"
        R"("unit":"degC","period":0.5,"start":1766044800000,"version":"1","log":""})";
    QVERIFY(lab.publish("lab/a/meta",
                        R"({"board":"a","channels":[{"ch":1,"name":"PTS 1"}],"unit":"ohm",)"
                        R"("period":1,"start":1766044000000,"version":"1","log":"a.csv"})",
                        true));
    QVERIFY(lab.publish("lab/a/status", "online", true));
    QVERIFY(lab.publish("lab/b/meta", second, true));
    QVERIFY(lab.publish("lab/b/status", "offline", true));

    WatchingWindow app;
    UsbDemo &d = *app.demo;
    d.menu_entry(WATCH_ENTRY)->trigger();
    QDialog *dialog = d.board_watching->dialog();
    QVERIFY(dialog);
    dialog->findChild<QLineEdit *>("url")->setText(broker.url("/lab"));
    dialog->findChild<QPushButton *>("list")->click();
    auto *boards = dialog->findChild<QListWidget *>("boards");
    QVERIFY(QTest::qWaitFor(
        [&] {
            return boards->count() == 2 && boards->item(0)->text().contains("(") &&
                   boards->item(1)->text().contains("(") && boards->item(0)->text().contains(":") &&
                   boards->item(1)->text().contains(":");
        },
        10000));
    QListWidgetItem *b = boards->findItems("b ", Qt::MatchStartsWith).value(0);
    QVERIFY(b);
    QCOMPARE(b->text(), QString("b (offline): Oven, Door; °C every 0.5 s"));
    boards->setCurrentItem(b);
    dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();

    // The board's run as it described it: its channels, names and unit.
    QVERIFY(
        app.statusSays(QStringLiteral("Watching b on 127.0.0.1:%1: offline").arg(broker.port())));
    QVERIFY(d.celsius.get());
    QCOMPARE(d.active_pixels_list, (QList<int>{2, 3}));
    QCOMPARE(d.pix_2_label->text(), QString("Oven"));
    QVERIFY(!d.menu_entry(WATCH_ENTRY)->isEnabled());

    QVERIFY(lab.publish("lab/b/status", "online", true));
    QVERIFY(
        lab.publish("lab/b/reading",
                    R"({"ts":1766044800500,"elapsed":0.5,"unit":"degC","ch2":21.25,"ch3":null})"));
    // Ohms on a board described in degrees: not this board's run.
    QVERIFY(lab.publish("lab/b/reading",
                        R"({"ts":1766044801000,"elapsed":1,"unit":"ohm","ch2":108,"ch3":109})"));
    QVERIFY(app.statusSays(QStringLiteral("online; 1 message ignored")));
    QCOMPARE(d.output().size(), std::size_t(1));
    QCOMPARE(d.output().front().values[1], 21.25);
    QVERIFY(std::isnan(d.output().front().values[2]));
    // The Y range's fields follow the unit: degrees have no start texts, and no ohms stay.
    QCOMPARE(d.min_y_entry->text(), QString());
    QCOMPARE(d.max_y_entry->text(), QString());
    // A marker on the watched run stays in the window: the run has no log here.
    app.dialogs->texts.enqueue(QStringLiteral("door opened"));
    QVERIFY(d.run_markers->add_marker());
    QCOMPARE(d.run_markers->markers().size(), std::size_t(1));
    QCOMPARE(d.run_markers->markers().front().elapsed, 0.5);

    // The board starts another run: the window shows that one from its first row.
    QByteArray next = second;
    next.replace("1766044800000", "1766044900000");
    QVERIFY(lab.publish("lab/b/meta", next, true));
    QVERIFY(lab.publish("lab/b/reading",
                        R"({"ts":1766044900100,"elapsed":0.1,"unit":"degC","ch2":30,"ch3":31})"));
    QVERIFY(QTest::qWaitFor(
        [&] { return d.output().size() == 1 && d.output().front().values[1] == 30.0; }, 10000));
}

QTEST_MAIN(TestWatch)
#include "tst_watch.moc"
