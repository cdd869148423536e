// Finding the board from the window: search order, remembered port, reports and popups.
#include "common/app_fixture.h"
#include "common/stdout_capture.h"
#include "error_popup_window.h"
#include "usb_d/usb_demo_api.h"
#include "usb_d/utils.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>

#include <QElapsedTimer>

namespace {

sim::BoardConfig silentBoard()
{
    sim::BoardConfig config = fixed_counts();
    config.faults.silent = true;
    return config;
}

QList<ErrorPopupWindow *> popups(QMainWindow &window)
{
    return window.findChildren<ErrorPopupWindow *>();
}

} // namespace

class TestDiscovery : public QObject
{
    Q_OBJECT
private slots:
    void startupProbeSwitchesTheLedOnAndOff();
    void boardOnTheThirdPort();
    void portOrder_data();
    void portOrder();
    void discoveryReport_data();
    void discoveryReport();
    void firstOfTwoBoardsIsUsed();
    void acknowledgementOneCharacterOff();
    void noPortAtAll();
    void boardHeldByAnotherProgram();
    void openingAFileWithNoBoard();
    void calibrationFetch();
    void calibrationFetchWithoutBoard();
    void exitSequence();
    void exitSequenceWithoutBoardObject();
};

void TestDiscovery::startupProbeSwitchesTheLedOnAndOff()
{
    AppFixture app;
    QCOMPARE(app.board().receivedCommandTexts(), (QStringList{"LED ON", "LED OFF"}));
    QVERIFY(popups(app.window).isEmpty());
    QVERIFY(!app.demo->error);
}

void TestDiscovery::boardOnTheThirdPort()
{
    AppFixture app({silentBoard(), silentBoard(), fixed_counts()});
    // The start-up probe tried the ports in order, up to the board.
    QCOMPARE(app.board(0).receivedCommandTexts(), QStringList{"LED ON"});
    QCOMPARE(app.board(1).receivedCommandTexts(), QStringList{"LED ON"});
    QCOMPARE(app.board(2).receivedCommandTexts(), (QStringList{"LED ON", "LED OFF"}));
    for (int i = 0; i < 3; ++i)
        app.board(i).clearReceived();

    // From then on the port that answered is tried first: the others receive nothing.
    app.demo->celsius_cb->click();
    app.settle();
    QVERIFY(app.demo->celsius.get());
    QCOMPARE(app.demo->usb->device(), app.board(2).devicePath());
    QVERIFY(app.board(0).receivedCommandTexts().isEmpty());
    QVERIFY(app.board(1).receivedCommandTexts().isEmpty());
    QCOMPARE(app.board(2).receivedCommandTexts(),
             (QStringList{"LED ON", "GET CALIBRATION VALUES", "LED OFF"}));
}

void TestDiscovery::portOrder_data()
{
    // Ports: 0 and 1 are silent, 2 is the board. "gone" is a device that no longer exists; "~N" a
    // stable link to port N, as the platform gives a USB serial device; a bare "N" the
    // pseudo-terminal itself, as an older launch may have kept it.
    QTest::addColumn<QString>("remembered");
    QTest::addColumn<QList<int>>("given");
    QTest::addColumn<QList<int>>("probed"); // the ports that received LED ON
    QTest::newRow("remembered board") << "~2" << QList<int>{} << QList<int>{2};
    QTest::newRow("given before the remembered board") << "~2" << QList<int>{1} << QList<int>{1, 2};
    QTest::newRow("remembered port gone, given first")
        << "gone" << QList<int>{1, 2} << QList<int>{1, 2};
    QTest::newRow("remembered silent port") << "~0" << QList<int>{} << QList<int>{0, 1, 2};
    QTest::newRow("a remembered pseudo-terminal is not tried")
        << "0" << QList<int>{2} << QList<int>{2};
    QTest::newRow("nothing remembered, given last port first")
        << "" << QList<int>{2} << QList<int>{2};
}

void TestDiscovery::portOrder()
{
    QFETCH(QString, remembered);
    QFETCH(QList<int>, given);
    QFETCH(QList<int>, probed);
    const QList<sim::BoardConfig> boards{silentBoard(), silentBoard(), fixed_counts()};
    std::vector<std::unique_ptr<sim::SimulatedBoard>> running;
    for (const sim::BoardConfig &config : boards) {
        running.push_back(std::make_unique<sim::SimulatedBoard>(config));
        QVERIFY(running.back()->start());
    }
    QTemporaryDir dir;
    const auto device = [&](const QString &which) {
        if (which.isEmpty())
            return QString();
        if (which == QLatin1String("gone"))
            return QStringLiteral("/dev/velmara-gone");
        if (!which.startsWith(QLatin1Char('~')))
            return running[std::size_t(which.toInt())]->devicePath();
        const QString link = dir.filePath(QStringLiteral("by-id-") + which.mid(1));
        QFile::link(running[std::size_t(which.mid(1).toInt())]->devicePath(), link);
        return link;
    };
    auto settings =
        std::make_shared<QSettings>(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
    settings->setValue(QStringLiteral("board/port"), device(remembered));
    UsbDemo::Options options;
    options.screen_size = QSize(1920, 1080);
    options.settings = settings;
    options.dialogs = std::make_shared<ScriptedDialogs>();
    options.port_list = [&] {
        QStringList platform;
        for (const auto &board : running)
            platform << board->devicePath() + QStringLiteral(" - serial port");
        return platform;
    };
    for (const int i : given)
        options.given_ports << running[std::size_t(i)]->devicePath();
    QMainWindow window;
    UsbDemo demo(&window, options); // its start-up probe is the discovery looked at
    settle(demo);

    QList<int> received;
    for (int i = 0; i < 3; ++i)
        if (!running[std::size_t(i)]->receivedCommandTexts().isEmpty())
            received << i;
    QCOMPARE(received, probed);
    // The board answered on a pseudo-terminal: nothing new is remembered.
    QCOMPARE(settings->value(QStringLiteral("board/port")).toString(), device(remembered));
}

void TestDiscovery::discoveryReport_data()
{
    QTest::addColumn<int>("kind"); // 0 the board, 1 a silent port, 2 a port that cannot open
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("status");
    QTest::newRow("board") << 0 << ": board found"
                           << "Board on ";
    QTest::newRow("silent") << 1 << ": no answer in 0.25 s"
                            << "No board found";
    QTest::newRow("cannot open, the port named once")
        << 2 << ": cannot open: No such file or directory\n"
        << "No board found";
}

void TestDiscovery::discoveryReport()
{
    QFETCH(int, kind);
    QFETCH(QString, line);
    QFETCH(QString, status);
    AppFixture app(kind == 0   ? QList<sim::BoardConfig>{fixed_counts()}
                   : kind == 1 ? QList<sim::BoardConfig>{silentBoard()}
                               : QList<sim::BoardConfig>{});
    if (kind == 2)
        app.extraPorts << QStringLiteral("/dev/velmara-no-such-port");
    const QString port =
        kind == 2 ? QStringLiteral("/dev/velmara-no-such-port") : app.board().devicePath();
    StdoutCapture capture;
    app.demo->celsius_cb->click(); // the switch looks for the board to read its calibration
    app.settle();
    const QString printed = QString::fromLocal8Bit(capture.text());
    QVERIFY2(printed.contains(port + line), qPrintable(printed));
    // The start-up probe said what is being looked for; a later search does not say it again.
    QVERIFY2(!printed.contains(QStringLiteral("Looking for the board")), qPrintable(printed));
    QCOMPARE(app.demo->board_status_label->text(), kind == 0 ? status + port : status);
    QVERIFY(app.window.statusBar()->isVisible() || !app.window.isVisible());
}

void TestDiscovery::firstOfTwoBoardsIsUsed()
{
    AppFixture app({fixed_counts(), fixed_counts()});
    QVERIFY(popups(app.window).isEmpty());
    QCOMPARE(app.demo->usb->device(), app.board(0).devicePath());
    QVERIFY(app.board(1).receivedCommandTexts().isEmpty());
}

void TestDiscovery::acknowledgementOneCharacterOff()
{
    sim::BoardConfig almost = fixed_counts();
    almost.faults.ack_off_by_one = true;
    AppFixture app({almost});
    QCOMPARE(popups(app.window).size(), 1);
    QCOMPARE(popups(app.window).first()->windowTitle(), DEVICE_CONNECTION_ERROR);
    QVERIFY(app.demo->error);
    // The port that opened stays the board object: release sends LED OFF there.
    QCOMPARE(app.board().receivedCommandTexts(), (QStringList{"LED ON", "LED OFF"}));
}

void TestDiscovery::noPortAtAll()
{
    AppFixture app(QList<sim::BoardConfig>{});
    QVERIFY(!app.demo->usb);
    QCOMPARE(popups(app.window).size(), 1);

    // A start finds nothing either and says so again, in the window that still shows the same
    // message.
    app.demo->error = false;
    app.demo->sav_start_button->click();
    app.settle();
    QVERIFY(app.demo->error);
    QVERIFY(!app.demo->collecting);
    QCOMPARE(popups(app.window).size(), 1);
    QVERIFY(!app.demo->usb);

    const QList<ErrorPopupWindow *> shown = popups(app.window);
    QCOMPARE(shown.first()->messageArea()->toPlainText(), DEVICE_NOT_DETECTED.message);
}

// Another program holds the board's port: a start finds no board, and the popup and the
// status line say why; the other program's board hears nothing from this one.
void TestDiscovery::boardHeldByAnotherProgram()
{
    AppFixture app;
    usb_d::PortHandler other(app.board().devicePath(), 0.25);
    other.open();
    app.board().clearReceived();
    app.demo->sav_start_button->click();
    app.settle();
    QVERIFY(!app.demo->collecting);
    QCOMPARE(popup_titles(app.window), QStringList{DEVICE_CONNECTION_ERROR});
    QCOMPARE(popups(app.window).first()->messageArea()->toPlainText(),
             QStringLiteral("Cannot connect to device: in use by another program (%1).")
                 .arg(app.board().devicePath()));
    QCOMPARE(app.demo->board_status_label->text(),
             QStringLiteral("No board found (%1: in use by another program)")
                 .arg(app.board().devicePath()));
    QCOMPARE(app.board().receivedCommandTexts(), QStringList());
}

// Opened with a saved run ("Open with", or a file on the command line), the window shows the run
// and says on the status line only that no board is there.
void TestDiscovery::openingAFileWithNoBoard()
{
    UsbDemo::Options options;
    options.opening_file = true;
    AppFixture app(QList<sim::BoardConfig>{}, QSize(1920, 1080), options);
    QCOMPARE(popups(app.window).size(), 0);
    QVERIFY(!app.demo->error);
    QCOMPARE(app.demo->board_status_label->text(), QStringLiteral("No board found"));
}

void TestDiscovery::calibrationFetch()
{
    AppFixture app;
    app.board().clearReceived();
    app.demo->celsius_cb->click();
    app.settle();
    QVERIFY(app.demo->celsius.get());
    QCOMPARE(app.board().receivedCommandTexts(),
             (QStringList{"LED ON", "GET CALIBRATION VALUES", "LED OFF"}));
}

void TestDiscovery::calibrationFetchWithoutBoard()
{
    AppFixture app({silentBoard()});
    dismiss_popups(app.window);
    app.demo->error = false;
    app.demo->celsius_cb->click();
    app.settle();
    QVERIFY(!app.demo->celsius.get());
    QVERIFY(app.demo->ohms.get());
    QCOMPARE(popup_titles(app.window), QStringList{DEVICE_CONNECTION_ERROR});
}

void TestDiscovery::exitSequence()
{
    AppFixture app;
    app.board().clearReceived();
    QElapsedTimer timer;
    timer.start();
    app.demo->exit_sequence();
    QVERIFY(timer.elapsed() >= 1000);
    QCOMPARE(app.board().receivedCommandTexts(), (QStringList{"LED TOGGLE - FAST", "LED OFF"}));
    const QList<sim::ReceivedCommand> commands = app.board().receivedCommands();
    QVERIFY(commands[1].time_s - commands[0].time_s >= 0.99);
}

void TestDiscovery::exitSequenceWithoutBoardObject()
{
    AppFixture app(QList<sim::BoardConfig>{});
    QElapsedTimer timer;
    timer.start();
    app.demo->exit_sequence();
    QVERIFY(timer.elapsed() < 1000); // no blink: nothing to blink on
}

QTEST_MAIN(TestDiscovery)
#include "tst_discovery.moc"
